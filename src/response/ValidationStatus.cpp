#include "response/ValidationStatus.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolTip>
#include <atomic>
#include <utility>

#include "app/MainForm.h"
#include "response/SendValidation.h"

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

// Numbers the checks, so that a slow check of an earlier send never overwrites a later one.
std::atomic<unsigned> latestCheck{0};

}  // namespace

QLabel* validationLabel(TfrmMain& form) {
    if (auto* label = form.StatusBar1->findChild<QLabel*>(QStringLiteral("lblValidation")))
        return label;
    auto* label = new VerdictLabel(form.StatusBar1);
    label->setObjectName(QStringLiteral("lblValidation"));
    label->hide();
    form.StatusBar1->addPermanentWidget(label);
    return label;
}

void showValidation(TfrmMain& form, const std::string& verdict, const std::string& details) {
    QLabel* label = validationLabel(form);
    label->setText(QString::fromStdString(verdict));
    label->setToolTip(QString::fromStdString(details));
    label->setVisible(!verdict.empty());
}

void validateInBackground(TfrmMain& form, std::string requestText,
                          std::optional<std::string> answerText) {
    const unsigned check = ++latestCheck;
    const std::string schema = form.FRequestSchema ? form.FRequestSchema->path() : std::string();
    // The previous verdict belongs to the previous send.
    showValidation(form, {}, {});
    if (schema.empty()) return;

    QPointer<TfrmMain> window(&form);
    QThreadPool::globalInstance()->start([window, check, schema, request = std::move(requestText),
                                          answer = std::move(answerText)] {
        std::string verdict, details;
        try {
            const SendValidation validation = validateExchange(
                schema, request, answer ? std::optional<std::string_view>(*answer) : std::nullopt);
            verdict = validation.verdict();
            details = validation.details();
        } catch (const std::exception& e) {
            verdict = "validation unavailable";
            details = std::string("validation unavailable: ") + e.what();
        }
        QMetaObject::invokeMethod(
            qApp,
            [window, check, verdict, details] {
                if (window && check == latestCheck) showValidation(*window, verdict, details);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qpt::response
