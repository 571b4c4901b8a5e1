// The main window's request pages (built from the request schema, arranged in columns) and the
// composer that turns the active page into the request text.

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <memory>
#include <vector>

#include "app/MainForm.h"
#include "core/Error.h"
#include "request/PageLayout.h"
#include "request/RequestDocument.h"
#include "toolkit/Components.h"
#include "toolkit/Controls.h"
#include "toolkit/ErrorDialog.h"
#include "toolkit/FileDialog.h"

using namespace qpt;
using qpt::request::FieldInput;
using qpt::request::FieldKind;
using qpt::schema::SchemaElement;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const QString NoSelection = QStringLiteral("( no selection )");

// Shows the page set again however the build ends. It stays hidden meanwhile so that removing and
// adding pages does not re-lay out its tab row once per page.
class ShowAgain {
public:
    explicit ShowAgain(QWidget* widget) : widget_(widget) { widget_->hide(); }
    ~ShowAgain() { widget_->show(); }
    ShowAgain(const ShowAgain&) = delete;
    ShowAgain& operator=(const ShowAgain&) = delete;

private:
    QWidget* widget_;
};

// The input control of a field on a page, found by name ignoring case. The generated controls
// are owned by the page they are placed on, so the owner's hashed name index answers in constant
// time and composing stays linear in the number of fields.
template <typename Kind>
Kind* fieldControl(const QWidget* page, const QString& name) {
    auto* control = qobject_cast<Kind*>(findComponent(page, name));
    if (!control || control->parentWidget() != page)
        raise("The page %s has no %s named %s", page->objectName().toStdString(),
              Kind::staticMetaObject.className(), name.toStdString());
    return control;
}

// Finds a page's input controls for the fields in schema order. The build gives every page its
// controls label, input, label, input, ... in that order, so the next input normally stands two
// places after the last one found; the name index answers whenever the order differs.
class FieldControls {
public:
    explicit FieldControls(const QWidget* page) : page_(page), owned_(ownedComponents(page)) {}

    template <typename Kind>
    Kind* find(const QString& name) {
        const qsizetype guess = next_ + 1;
        if (guess < owned_.size()) {
            auto* control = qobject_cast<Kind*>(owned_[guess]);
            if (control && control->parentWidget() == page_ &&
                control->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                next_ = guess + 1;
                return control;
            }
        }
        return fieldControl<Kind>(page_, name);
    }

private:
    const QWidget* page_;
    QList<QObject*> owned_;
    qsizetype next_ = 0;
};

QString fieldControlName(const char* prefix, const SchemaElement& operation,
                         const SchemaElement& field) {
    return QLatin1String(prefix) + qs(operation.Name()) + QLatin1Char('_') + qs(field.Name());
}

}  // namespace

std::string TfrmMain::ElementDocumentation(const SchemaElement& element) const {
    return schema::ElementDocumentation(element);
}

template <typename Kind>
Kind* TfrmMain::CreateFieldControl(TTabSheet* page, const SchemaElement& operation,
                                   const SchemaElement& field, const char* prefix) {
    // The page is the control's Qt parent and deletes it with itself.
    auto* control = new Kind(page);
    setOwner(control, page);
    setComponentName(control, fieldControlName(prefix, operation, field));
    control->setToolTip(qs(ElementDocumentation(field)));
    return control;
}

namespace {

void createInputControl(TfrmMain& form, TTabSheet* page, const SchemaElement& operation,
                        const SchemaElement& field) {
    switch (request::fieldKindOf(field)) {
        case FieldKind::ComboBox: {
            auto* combo = form.CreateFieldControl<TComboBox>(page, operation, field, "edt");
            QStringList items;
            if (field.IsOptional()) items.append(NoSelection);
            for (const std::string& value : field.EnumValues()) items.append(qs(value));
            combo->addItems(items);
            combo->setCurrentIndex(items.isEmpty() ? -1 : 0);
            break;
        }
        case FieldKind::DatePicker: {
            auto* picker = form.CreateFieldControl<TDateTimePicker>(page, operation, field, "edt");
            if (field.IsOptional()) {
                picker->setShowCheckbox(true);
                picker->setChecked(false);
                picker->setChecked(true);
                picker->setChecked(false);
            }
            break;
        }
        case FieldKind::Edit:
            form.CreateFieldControl<TEdit>(page, operation, field, "edt")->setText(QString());
            break;
        case FieldKind::Memo:
            form.CreateFieldControl<TMemo>(page, operation, field, "edt")->setPlainText(QString());
            break;
    }
}

}  // namespace

void TfrmMain::BuildRequestPages() {
    const QString schemaFile = odSchema->fileName();
    setWindowTitle(QStringLiteral("Quarn Portal Tester --> ") + QFileInfo(schemaFile).fileName());
    btnRequest->setEnabled(false);

    ShowAgain showAgain(pcRequest);
    while (pcRequest->count() > 1) delete pcRequest->widget(1);

    FRequestSchema = schema::LoadSchema(schemaFile.toStdString());
    btnRequest->setEnabled(true);

    // New pages start at the size of the page area, so the first arrangement already fits.
    const QSize pageSize = pcRequest->widget(0)->size();
    const SchemaElement& request = FRequestSchema->GlobalElements().item(0);
    for (const SchemaElement* operation : request.Children()) {
        // Until it is attached the page belongs to nobody who would delete it: an error in its
        // naming or caption discards it, so its name never blocks a later build.
        auto newPage = std::make_unique<TTabSheet>();
        setOwner(newPage.get(), pcRequest);
        setComponentName(newPage.get(), QStringLiteral("ts") + qs(operation->Name()));
        const std::string documentation = ElementDocumentation(*operation);
        newPage->setCaption(qs(documentation.empty() ? operation->Name() : documentation));
        newPage->resize(pageSize);

        TTabSheet* page = newPage.get();
        attachPage(pcRequest, page);
        newPage.release();  // the page set's stack is its parent now
        connect(page, &TTabSheet::resized, this,
                [this, page] { guarded([this, page] { RequestPageResize(page); }); });

        for (const SchemaElement* field : operation->Children()) {
            CreateFieldControl<TLabel>(page, *operation, *field, "lbl")->setText(qs(field->Name()));
            createInputControl(*this, page, *operation, *field);
        }
    }

    for (int i = 1; i < pcRequest->count(); ++i)
        if (auto* page = qobject_cast<TTabSheet*>(pcRequest->widget(i))) ArrangePageControls(page);
}

void TfrmMain::ArrangePageControls(TTabSheet* page) {
    const QList<QObject*> components = ownedComponents(page);
    std::vector<request::LayoutItem> items;
    items.reserve(static_cast<std::size_t>(components.size()));
    for (QObject* component : components) {
        request::LayoutItem item;
        auto* control = qobject_cast<QWidget*>(component);
        item.isControl = control != nullptr;
        item.isLabel = qobject_cast<TLabel*>(component) != nullptr;
        if (control) {
            item.width = control->width();
            item.height = control->height();
        }
        items.push_back(item);
    }
    request::arrangePage(items, page->height());
    for (qsizetype i = 0; i < components.size(); ++i) {
        const request::LayoutItem& item = items[static_cast<std::size_t>(i)];
        if (item.isControl) static_cast<QWidget*>(components[i])->move(item.left, item.top);
    }
}

void TfrmMain::RequestPageResize(TTabSheet* sender) {
    ArrangePageControls(sender);
}

std::string TfrmMain::ComposeRequest() {
    const int index = pcRequest->currentIndex();
    if (index < 0) return {};
    if (index == 0) return memoText(mCustom);

    const QWidget* page = pcRequest->widget(index);
    // Generated pages exist only while a request schema is loaded.
    if (!FRequestSchema) return {};
    const SchemaElement& request = FRequestSchema->GlobalElements().item(0);

    xdRequest = request::newRequestDocument();
    xmlNode* root = xml::setRootElement(xdRequest.get(), request.Name());

    const std::string pageName = page->objectName().toStdString();
    const SchemaElement* operation = nullptr;
    for (const SchemaElement* candidate : request.Children()) {
        if (pageName.size() == candidate->Name().size() + 2 && pageName.starts_with("ts") &&
            pageName.compare(2, std::string::npos, candidate->Name()) == 0) {
            operation = candidate;
            break;
        }
    }
    if (!operation) return {};
    xmlNode* operationNode = xml::appendElement(root, operation->Name());

    const QString namePrefix = QStringLiteral("edt") + qs(operation->Name()) + QLatin1Char('_');
    FieldControls controls(page);
    for (const SchemaElement* field : operation->Children()) {
        FieldInput input;
        input.name = field->Name();
        input.kind = request::fieldKindOf(*field);
        const QString name = namePrefix + qs(input.name);
        switch (input.kind) {
            case FieldKind::ComboBox: {
                const auto* combo = controls.find<TComboBox>(name);
                input.text = combo->currentText().toStdString();
                input.itemIndex = combo->currentIndex();
                break;
            }
            case FieldKind::Memo:
                input.text = memoText(controls.find<TMemo>(name));
                break;
            case FieldKind::DatePicker: {
                const auto* picker = controls.find<TDateTimePicker>(name);
                input.checked = picker->checked();
                const QDate date = picker->date();
                input.year = date.year();
                input.month = date.month();
                input.day = date.day();
                break;
            }
            case FieldKind::Edit:
                input.text = controls.find<TEdit>(name)->text().toStdString();
                break;
        }
        input.required = field->IsRequired();
        request::appendField(operationNode, input);
    }

    std::string text = request::requestText(xdRequest.get());
    // One undoable edit: Ctrl+Z in "Poljubno" brings back what the copy replaced.
    if (cbCopyRequest->isChecked()) replaceMemoText(mCustom, request::indentedCopy(text));
    return text;
}
