// The main window's request pages (built from the request schema, arranged in columns) and the
// composer that turns the active page into the request text.

#include <QCheckBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <vector>

#include "gui/request/FieldControls.h"
#include "gui/settings/ControlValues.h"
#include "gui/toolkit/Accessibility.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "request/PageLayout.h"
#include "request/RequestDocument.h"
#include "request/RequestPages.h"

using namespace qpt;
using qpt::schema::SchemaElement;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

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

// Puts the generated controls into the tab order however the build ends: the pages finished
// before an error are reached by the keyboard too.
class OrderTabsAgain {
public:
    explicit OrderTabsAgain(TfrmMain* form) : form_(form) {}
    ~OrderTabsAgain() { form_->updateTabOrder(); }
    OrderTabsAgain(const OrderTabsAgain&) = delete;
    OrderTabsAgain& operator=(const OrderTabsAgain&) = delete;

private:
    TfrmMain* form_;
};

}  // namespace

bool TfrmMain::pagesWaitAtStart_ = true;

void TfrmMain::setPagesWaitAtStartForTesting(bool wait) {
    pagesWaitAtStart_ = wait;
}

void TfrmMain::connectRequestPages() {
    // A page is made when it is about to be seen.
    connect(pcRequest, &QTabWidget::currentChanged, this, [this](int index) {
        guarded([this, index] {
            if (index >= 0) buildPageControls(pcRequest->widget(index));
        });
    });
    // One page per turn of the event loop, so that input never waits longer than one page takes.
    pageBuilder_ = new QTimer(this);
    pageBuilder_->setObjectName(QStringLiteral("tmPageBuilder"));
    pageBuilder_->setInterval(0);
    connect(pageBuilder_, &QTimer::timeout, this,
            [this] { guarded([this] { buildNextWaitingPage(); }); });
}

void TfrmMain::buildNextWaitingPage() {
    for (int i = 1; i < pcRequest->count(); ++i) {
        QWidget* page = pcRequest->widget(i);
        if (!pageControlsPending(page)) continue;
        buildPageControls(page);
        return;
    }
    pageBuilder_->stop();
}

void TfrmMain::forgetWaitingPages() {
    for (int i = 1; i < pcRequest->count(); ++i) setComponentsOnDemand(pcRequest->widget(i), {});
    pendingPages_.clear();
    pageBuilder_->stop();
}

std::string TfrmMain::ElementDocumentation(const SchemaElement& element) const {
    return schema::ElementDocumentation(element);
}

template <typename Kind>
Kind* TfrmMain::CreateFieldControl(TTabSheet* page, const std::string& name) {
    return createComponent<Kind>(page, qs(name));
}

void TfrmMain::BuildRequestPages() {
    const std::string schemaFile = odSchema->fileName().toStdString();
    setWindowTitle(qs(request::schemaWindowCaption(schemaFile)));
    btnRequest->setEnabled(false);

    OrderTabsAgain orderTabsAgain(this);
    ShowAgain showAgain(pcRequest);
    forgetWaitingPages();
    pagesArranged_ = false;
    while (pcRequest->count() > 1) delete pcRequest->widget(1);

    FRequestSchema = schema::LoadSchema(schemaFile);
    btnRequest->setEnabled(true);

    // New pages start at the size of the page area, so the first arrangement already fits.
    const QSize pageSize = pcRequest->widget(0)->size();
    const DateTimeParts today = todayParts();
    const SchemaElement& request = FRequestSchema->GlobalElements().item(0);
    for (const SchemaElement* operation : request.Children()) {
        // Until it is attached the page belongs to nobody who would delete it: an error in its
        // naming or caption discards it, so its name never blocks a later build.
        auto newPage = std::make_unique<TTabSheet>();
        setOwner(newPage.get(), pcRequest);
        setComponentName(newPage.get(), qs(request::pageName(*operation)));
        newPage->setCaption(qs(request::pageCaption(*operation)));
        newPage->resize(pageSize);

        attachPage(pcRequest, newPage.get());
        TTabSheet* page = newPage.release();  // the page set's stack is its parent now
        connect(page, &TTabSheet::resized, this,
                [this, page] { guarded([this, page] { RequestPageResize(page); }); });

        if (pagesWait_) {
            // The fields are described and their names checked now, so a schema whose pages
            // cannot be built fails while loading, at the same field as a full build.
            request::PageModel& model = pendingPages_[page];
            setComponentsOnDemand(page, [this, page] { buildPageControls(page); });
            request::describeFields(model, *operation, today);
            continue;
        }
        for (const SchemaElement* field : operation->Children()) {
            // The label is named before the field is looked at, so a refused name is the first
            // error a field can give.
            auto* label =
                CreateFieldControl<TLabel>(page, request::fieldLabelName(*operation, *field));
            const request::FieldSpec described = request::describeField(*operation, *field);
            label->setToolTip(qs(described.hint));
            label->setText(qs(described.caption));
            nameFromLabel(request::createInputControl(page, described), label);
        }
    }

    pagesArranged_ = true;
    for (int i = 1; i < pcRequest->count(); ++i)
        if (auto* page = qobject_cast<TTabSheet*>(pcRequest->widget(i))) ArrangePageControls(page);
}

void TfrmMain::buildPageControls(QWidget* widget) {
    const auto waiting = pendingPages_.find(widget);
    if (waiting == pendingPages_.end()) return;
    const request::PageModel model = std::move(waiting->second);
    pendingPages_.erase(waiting);
    setComponentsOnDemand(widget, {});
    auto* page = static_cast<TTabSheet*>(widget);

    {
        // Controls made on a hidden page appear with it; on a shown one each would need showing
        // and would be laid out one by one.
        const bool shown = page->isVisible();
        if (shown) page->hide();
        const auto showAgain = qScopeGuard([page, shown] {
            if (shown) page->show();
        });
        for (const request::FieldModel& field : model.fields) {
            auto* label = CreateFieldControl<TLabel>(page, field.labelName);
            if (!field.description) continue;
            label->setToolTip(qs(field.description->hint));
            label->setText(qs(field.description->caption));
            QWidget* control = request::createInputControl(page, *field.description);
            setControlValue(control, request::storedKind(field.description->kind), field.value,
                            field.ticked);
            nameFromLabel(control, label);
        }
    }
    // A page is arranged when the build reached the arrangement, and at every resize, the first
    // showing included (which passed while it waited).
    if (pagesArranged_ || page->isVisible()) ArrangePageControls(page);
    updateTabOrder();
}

void TfrmMain::ArrangePageControls(TTabSheet* page) {
    // A waiting page has nothing to arrange yet; it is arranged once made.
    if (pageControlsPending(page)) return;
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

    QWidget* page = pcRequest->widget(index);
    buildPageControls(page);
    // Generated pages exist only while a request schema is loaded.
    if (!FRequestSchema) return {};
    const SchemaElement& request = FRequestSchema->GlobalElements().item(0);

    xdRequest = request::newRequestDocument();
    xmlNode* root = xml::setRootElement(xdRequest.get(), request.Name());

    const SchemaElement* operation =
        request::operationOfPage(request, page->objectName().toStdString());
    if (!operation) return {};
    xmlNode* operationNode = xml::appendElement(root, operation->Name());

    request::FieldControls controls(page);
    for (const SchemaElement* field : operation->Children())
        request::appendField(operationNode, controls.read(*operation, *field));

    std::string text = request::requestText(xdRequest.get());
    // One undoable edit: Ctrl+Z in "Poljubno" brings back what the copy replaced.
    if (cbCopyRequest->isChecked()) replaceMemoText(mCustom, request::indentedCopy(text));
    return text;
}
