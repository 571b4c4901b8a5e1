#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QWidget;

namespace qpt {

// What the user typed: a user name and a password, as UTF-8 text.
struct LoginAnswer {
    std::string user;
    std::string password;
};

// The modal dialog that asks for a user name and a password when a server or a proxy wants
// them. The password is typed hidden. Nothing typed is kept by the dialog once it has closed.
class CredentialsDialog {
public:
    // Shows the dialog with the explanation (plain text, never markup). nullopt when the user
    // cancels.
    static std::optional<LoginAnswer> ask(QWidget* parent, const QString& explanation);

    // Tests queue the answers of the next dialogs instead of showing them: an answer is
    // returned as typed, nullopt cancels. Answers are used first in, first out. Each dialog
    // that took a queued answer records its explanation.
    static void queueAnswerForTesting(std::optional<LoginAnswer> answer);
    static void clearAnswersForTesting();
    static int queuedAnswersForTesting();
    static QStringList explanationsForTesting();
};

}  // namespace qpt
