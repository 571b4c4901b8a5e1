/*
 * Turns field descriptions into input widgets and later reads those widgets back into plain
 * FieldInput values. createInputControl() picks the widget by the field's kind and names it;
 * FieldControls::read() derives the name again from the schema and looks the widget up by it, so
 * the two names and the two switches over the kind must agree. A FieldControls object remembers
 * its position on the page between reads, which makes reading in schema order cheap, but other
 * orders work too.
 */
#include "gui/request/FieldControls.h"

#include <QDate>
#include <QStringList>

#include "core/Error.h"
#include "gui/toolkit/Controls.h"
#include "schema/Schema.h"

namespace qpt::request {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QWidget* createInputControl(TTabSheet* page, const FieldSpec& described) {
    QWidget* control = nullptr;
    const QString name = qs(described.controlName);
    switch (described.kind) {
        case FieldKind::ComboBox: {
            auto* combo = createComponent<TComboBox>(page, name);
            QStringList items;
            for (const std::string& item : described.items) items.append(qs(item));
            combo->addItems(items);
            combo->setCurrentIndex(described.selectedItem);
            control = combo;
            break;
        }
        case FieldKind::DatePicker: {
            auto* picker = createComponent<TDateTimePicker>(page, name);
            if (described.showCheckbox) {
                picker->setShowCheckbox(true);
                // Whatever happens in between, the last call leaves the box unticked, so an
                // optional date starts as not given.
                picker->setChecked(false);
                picker->setChecked(true);
                picker->setChecked(false);
            }
            control = picker;
            break;
        }
        case FieldKind::Edit: {
            auto* edit = createComponent<TEdit>(page, name);
            edit->setText(QString());
            control = edit;
            break;
        }
        case FieldKind::Memo: {
            auto* memo = createComponent<TMemo>(page, name);
            memo->setPlainText(QString());
            control = memo;
            break;
        }
    }
    // Each case has to set control, as it is used here without a check. A new kind needs a case
    // both here and in read().
    control->setToolTip(qs(described.hint));
    return control;
}

// The list of components is taken once, here, so the page's controls must already exist when this
// object is made.
FieldControls::FieldControls(const QWidget* page) : page_(page), owned_(ownedComponents(page)) {}

template <typename Kind>
Kind* FieldControls::find(const QString& name) {
    // Position 0 holds the first label, so the first guess is 1. A hit there sets next_ to 2, the
    // second label, and the next guess is 3. A miss leaves next_ alone, so the following call
    // tries the same place again.
    const qsizetype guess = next_ + 1;
    if (guess < owned_.size()) {
        auto* control = qobject_cast<Kind*>(owned_[guess]);
        if (control && control->parentWidget() == page_ &&
            control->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            next_ = guess + 1;
            return control;
        }
    }
    // The generated controls are owned by the page they are placed on, so the owner's hashed
    // name index answers in constant time and composing stays linear in the number of fields.
    auto* control = qobject_cast<Kind*>(findComponent(page_, name));
    // A control of the right name that sits inside another container of the page counts as
    // missing. read() uses the result unchecked, so a failure must end in the error.
    if (!control || control->parentWidget() != page_)
        raise("The page %s has no %s named %s", page_->objectName().toStdString(),
              Kind::staticMetaObject.className(), name.toStdString());
    return control;
}

FieldInput FieldControls::read(const schema::SchemaElement& operation,
                               const schema::SchemaElement& field) {
    FieldInput input;
    input.name = field.Name();
    input.kind = fieldKindOf(field);
    const QString name = qs(fieldControlName(operation, field));
    switch (input.kind) {
        case FieldKind::ComboBox: {
            const auto* combo = find<TComboBox>(name);
            input.text = combo->currentText().toStdString();
            input.itemIndex = combo->currentIndex();
            break;
        }
        case FieldKind::Memo:
            input.text = memoText(find<TMemo>(name));
            break;
        case FieldKind::DatePicker: {
            const auto* picker = find<TDateTimePicker>(name);
            input.checked = picker->checked();
            // The date is read even when the box is clear; checked goes along with it to tell the
            // two cases apart.
            const QDate date = picker->date();
            input.year = date.year();
            input.month = date.month();
            input.day = date.day();
            break;
        }
        case FieldKind::Edit:
            input.text = find<TEdit>(name)->text().toStdString();
            break;
    }
    input.required = field.IsRequired();
    return input;
}

}  // namespace qpt::request
