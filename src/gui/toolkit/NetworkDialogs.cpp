/*
 * Asks the user for a passphrase or for proxy settings in a small modal form. Both ask() functions
 * first take a queued answer if there is one; otherwise they build a FormDialog, add their fields,
 * run it and turn the result into an optional, where nullopt means cancel. The queues are
 * function-local statics shared by the whole process and have no lock, so tests must fill them
 * before the dialog is asked for, on the same thread.
 */
#include "gui/toolkit/NetworkDialogs.h"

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

template <typename Answer>
struct TestAnswers {
    // An empty optional in the queue is a cancel, which keeps it distinct from an empty queue,
    // where the real dialog is shown.
    std::deque<std::optional<Answer>> queue;
    // Filled by the passphrase dialog alone; the proxy dialog records nothing here.
    QStringList explanations;
};

TestAnswers<std::string>& passphraseAnswers() {
    static TestAnswers<std::string> answers;
    return answers;
}

TestAnswers<ProxyAnswer>& proxyAnswers() {
    static TestAnswers<ProxyAnswer> answers;
    return answers;
}

// A titled modal dialog with a plain-text explanation, a form and OK/Cancel.
struct FormDialog {
    // Held by value and parent of the widgets made below, so they are freed together with the
    // FormDialog. A pointer from addField() must not be used after that.
    QDialog dialog;
    QFormLayout* fields;

    FormDialog(QWidget* parent, const QString& explanation)
        : dialog(parent ? parent : QApplication::activeWindow()) {
        dialog.setWindowTitle(QStringLiteral("QuarnPortalTester"));
        dialog.setModal(true);
        auto* rows = new QVBoxLayout(&dialog);
        auto* text = new QLabel(explanation, &dialog);
        // Without this QLabel guesses the format, and a text that looks like markup would be
        // rendered as such.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        rows->addWidget(text);
        fields = new QFormLayout;
        // Placed before the buttons are added, so rows that addField() appends later still appear
        // between the explanation and the buttons.
        rows->addLayout(fields);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        rows->addWidget(buttons);
    }

    // The label doubles as the accessible name, while name becomes the object name, by which the
    // field can be found among the dialog's children.
    QLineEdit* addField(const QString& label, const QString& name, const QString& text = {}) {
        auto* edit = new QLineEdit(text, &dialog);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        fields->addRow(label, edit);
        return edit;
    }
};

}  // namespace

std::optional<std::string> PassphraseDialog::ask(QWidget* parent, const QString& explanation) {
    auto& test = passphraseAnswers();
    if (!test.queue.empty()) {
        // Moved out before pop_front(), which destroys the element.
        std::optional<std::string> answer = std::move(test.queue.front());
        test.queue.pop_front();
        test.explanations << explanation;
        return answer;
    }
    FormDialog form(parent, explanation);
    QLineEdit* passphrase =
        form.addField(QStringLiteral("Passphrase:"), QStringLiteral("ePassphrase"));
    passphrase->setEchoMode(QLineEdit::Password);
    passphrase->setFocus();
    std::optional<std::string> answer;
    // OK on an empty field gives an empty string, not nullopt, so the caller can tell it from a
    // cancel.
    if (form.dialog.exec() == QDialog::Accepted) answer = passphrase->text().toStdString();
    // Do not leave the typed text in the widget while the dialog is torn down.
    passphrase->clear();
    return answer;
}

void PassphraseDialog::queueAnswerForTesting(std::optional<std::string> answer) {
    passphraseAnswers().queue.push_back(std::move(answer));
}

// Clears the recorded explanations as well as the queue, so one test does not see what an earlier
// one left.
void PassphraseDialog::clearAnswersForTesting() {
    passphraseAnswers().queue.clear();
    passphraseAnswers().explanations.clear();
}

QStringList PassphraseDialog::explanationsForTesting() {
    return passphraseAnswers().explanations;
}

std::optional<ProxyAnswer> ProxyDialog::ask(QWidget* parent, const QString& server,
                                            const ProxyAnswer& current) {
    auto& test = proxyAnswers();
    if (!test.queue.empty()) {
        // With a queued answer the server and the current choice play no part, and the answer is
        // returned exactly as queued, without the trimming that typed text gets.
        std::optional<ProxyAnswer> answer = std::move(test.queue.front());
        test.queue.pop_front();
        return answer;
    }
    FormDialog form(parent,
                    QStringLiteral("The proxy for %1: an http://, https:// or socks5h:// URL, a "
                                   "user name in it when the proxy wants one. Leave it empty to "
                                   "use the system's proxy settings.")
                        .arg(server));
    QLineEdit* url = form.addField(QStringLiteral("Proxy:"), QStringLiteral("eProxy"),
                                   QString::fromStdString(current.url));
    url->setPlaceholderText(QStringLiteral("http://proxy.example:3128"));
    QLineEdit* bypass = form.addField(QStringLiteral("Not for:"), QStringLiteral("eProxyBypass"),
                                      QString::fromStdString(current.bypass));
    bypass->setPlaceholderText(QStringLiteral("localhost, .internal.example"));
    url->setFocus();
    if (form.dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Spaces at either end are dropped: " localhost " comes back as "localhost", and a field
    // holding nothing but spaces as an empty string.
    return ProxyAnswer{url->text().trimmed().toStdString(), bypass->text().trimmed().toStdString()};
}

void ProxyDialog::queueAnswerForTesting(std::optional<ProxyAnswer> answer) {
    proxyAnswers().queue.push_back(std::move(answer));
}

void ProxyDialog::clearAnswersForTesting() {
    proxyAnswers().queue.clear();
}

}  // namespace qpt
