#include "gui/send/ValidationStatus.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace qpt::response {

namespace {

// A click lists the errors behind the verdict in a window of their own, each with its line, where
// they can be selected and copied; the tool tip shows the same for a pointer that rests on it.
class VerdictLabel : public QLabel {
public:
    explicit VerdictLabel(QWidget* parent) : QLabel(parent) {}

    // The verdict is short; a long one must still not widen the window.
    QSize minimumSizeHint() const override {
        return {std::min(QLabel::minimumSizeHint().width(), 20 * fontMetrics().averageCharWidth()),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && !toolTip().isEmpty())
            showValidationErrors(this, text(), toolTip());
    }
};

}  // namespace

QDialog* showValidationErrors(QWidget* parent, const QString& verdict, const QString& details) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("dlgValidationErrors"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(verdict);
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QPlainTextEdit(dialog);
    list->setObjectName(QStringLiteral("mValidationErrors"));
    list->setAccessibleName(QStringLiteral("Validation errors"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(details);
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("btnCopyValidationErrors"));
    QObject::connect(copy, &QPushButton::clicked, dialog,
                     [details] { QGuiApplication::clipboard()->setText(details); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(700, 320);
    dialog->open();
    return dialog;
}

QLabel* validationLabel(QStatusBar& statusBar) {
    if (auto* label = statusBar.findChild<QLabel*>(QStringLiteral("lblValidation"))) return label;
    auto* label = new VerdictLabel(&statusBar);
    label->setObjectName(QStringLiteral("lblValidation"));
    label->hide();
    statusBar.addPermanentWidget(label);
    return label;
}

void showValidation(QStatusBar& statusBar, const std::string& verdict, const std::string& details) {
    QLabel* label = validationLabel(statusBar);
    label->setText(QString::fromStdString(verdict));
    label->setToolTip(QString::fromStdString(details));
    label->setVisible(!verdict.empty());
}

}  // namespace qpt::response
