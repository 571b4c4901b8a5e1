/*
 * Asks for a login in a modal dialog built afresh for each call, or answers from a queue that
 * tests fill beforehand. The queue and the recorded explanations live in one static object shared
 * by all callers, so a test that leaves answers behind changes what the next ask returns. ask
 * looks at the queue before it creates any widget.
 */
#include "gui/toolkit/CredentialsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <deque>

namespace qpt {

namespace {

struct TestAnswers {
    // An element without a value is a queued cancel, which is different from an empty queue: the
    // empty queue brings up the real dialog.
    std::deque<std::optional<LoginAnswer>> queue;
    QStringList explanations;
};

TestAnswers& testAnswers() {
    static TestAnswers answers;
    return answers;
}

}  // namespace

std::optional<LoginAnswer> CredentialsDialog::ask(QWidget* parent, const QString& explanation) {
    TestAnswers& test = testAnswers();
    if (!test.queue.empty()) {
        // The answer is moved out before pop_front destroys its element.
        std::optional<LoginAnswer> answer = std::move(test.queue.front());
        test.queue.pop_front();
        test.explanations << explanation;
        return answer;
    }

    QDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("QuarnPortalTester"));
    dialog.setModal(true);
    auto* rows = new QVBoxLayout(&dialog);
    // The explanation quotes what the server sent; it must not be taken for markup.
    auto* text = new QLabel(explanation, &dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    rows->addWidget(text);
    // The form layout starts without a parent; addLayout below hands it to rows, and so to the
    // dialog.
    auto* fields = new QFormLayout;
    auto* user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("eUserName"));
    auto* password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("ePassword"));
    password->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("User name:"), user);
    fields->addRow(QStringLiteral("Password:"), password);
    rows->addLayout(fields);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    rows->addWidget(buttons);
    user->setFocus();

    std::optional<LoginAnswer> answer;
    // exec blocks in its own event loop until a button closes the dialog. Both texts are copied
    // into the answer here, so this must come before the password field is cleared. Cancel leaves
    // the answer empty.
    if (dialog.exec() == QDialog::Accepted)
        answer = LoginAnswer{user->text().toStdString(), password->text().toStdString()};
    // Do not leave the typed password in the widget while the dialog is torn down.
    password->clear();
    return answer;
}

void CredentialsDialog::queueAnswerForTesting(std::optional<LoginAnswer> answer) {
    testAnswers().queue.push_back(std::move(answer));
}

void CredentialsDialog::clearAnswersForTesting() {
    // Explanations go together with the answers, so the next test starts counting from none.
    testAnswers().queue.clear();
    testAnswers().explanations.clear();
}

int CredentialsDialog::queuedAnswersForTesting() {
    return static_cast<int>(testAnswers().queue.size());
}

QStringList CredentialsDialog::explanationsForTesting() {
    return testAnswers().explanations;
}

}  // namespace qpt
