/*
 * Exercises the login prompt along two routes: the real modal dialog, driven by a timer that runs
 * inside the dialog's own event loop, and prepared answers that ask() hands out instead of opening
 * a dialog. The prepared answers and the recorded explanations are static state shared by the
 * tests, so each test clears them before its first ask().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/toolkit/CredentialsDialog.h"

namespace qpt {
namespace {

struct Seen {
    bool found = false;
    QLineEdit::EchoMode passwordEcho = QLineEdit::Normal;
    QString explanation;
};

// Answers the real dialog once it is up: types the credentials, then presses OK or Cancel.
void answerDialog(Seen& seen, bool accept) {
    // ask() blocks until the dialog closes, so this timer has to be armed before the call; it
    // fires once the modal loop runs. Seen is captured by reference and must live until then.
    QTimer::singleShot(0, [&seen, accept] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) return;
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("eUserName"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("ePassword"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!user || !password || !buttons) {
            // Without this reject() the dialog would stay open and ask() would not return; found
            // stays false, so the test fails at its first assertion.
            dialog->reject();
            return;
        }
        seen.found = true;
        seen.passwordEcho = password->echoMode();
        if (auto* label = dialog->findChild<QLabel*>()) seen.explanation = label->text();
        QTest::keyClicks(user, QStringLiteral("alice"));
        // insert() places the text without key events, so the non-ASCII letter does not depend on
        // a key mapping.
        password->insert(QStringLiteral("s\u0161cret"));
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

TEST(CredentialsDialog, ReturnsWhatWasTypedUnlessCancelled) {
    CredentialsDialog::clearAnswersForTesting();
    // Text from a server is shown as it is, never as markup.
    const QString explanation = QStringLiteral("Basic realm=\"<b>portal</b>\"");
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        Seen seen;
        answerDialog(seen, accept);
        const std::optional<LoginAnswer> answer = CredentialsDialog::ask(nullptr, explanation);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.passwordEcho, QLineEdit::Password);
        EXPECT_EQ(seen.explanation, explanation);
        if (accept) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->user, "alice");
            // U+0161 is expected as its UTF-8 bytes C5 A1. The literal is split because a hex
            // escape takes every hex digit that follows, and the c of "cret" is one.
            EXPECT_EQ(answer->password,
                      "s\xC5\xA1"
                      "cret");
        } else {
            EXPECT_FALSE(answer);
        }
    }
}

TEST(CredentialsDialog, QueuedAnswersStandInForTheDialog) {
    CredentialsDialog::clearAnswersForTesting();
    CredentialsDialog::queueAnswerForTesting(LoginAnswer{"bob", "pw"});
    CredentialsDialog::queueAnswerForTesting(std::nullopt);
    // Answers leave the queue in the order they were put in: the first call gets bob, the second
    // the nullopt that means Cancel.
    EXPECT_EQ(CredentialsDialog::ask(nullptr, QStringLiteral("first"))->user, "bob");
    EXPECT_FALSE(CredentialsDialog::ask(nullptr, QStringLiteral("second")));
    EXPECT_EQ(CredentialsDialog::queuedAnswersForTesting(), 0);
    EXPECT_EQ(CredentialsDialog::explanationsForTesting(),
              QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    CredentialsDialog::clearAnswersForTesting();
}

}  // namespace
}  // namespace qpt
