#include "gui/send/ValidationStatus.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolTip>

namespace qpt::response {

namespace {

// A click shows the same errors the hover does, for those who do not wait for tool tips. The
// tip opens as the button comes up: a tip shown on the press would close again at the release.
class VerdictLabel : public QLabel {
public:
    explicit VerdictLabel(QWidget* parent) : QLabel(parent) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (!toolTip().isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this);
    }
};

}  // namespace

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
