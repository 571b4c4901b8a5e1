#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QWidget;

namespace qpt {

// The modal dialog that asks for the passphrase of a client certificate's key. The text is
// typed hidden, and the dialog keeps nothing of it once closed.
class PassphraseDialog {
public:
    // nullopt when the user cancels. The explanation is plain text, never markup.
    static std::optional<std::string> ask(QWidget* parent, const QString& explanation);

    // Tests queue the answers of the next dialogs instead of showing them (nullopt cancels);
    // each dialog that took a queued answer records its explanation.
    static void queueAnswerForTesting(std::optional<std::string> answer);
    static void clearAnswersForTesting();
    static QStringList explanationsForTesting();
};

// What the proxy dialog gives: a proxy URL (empty: no proxy of its own for this server) and the
// hosts reached without it.
struct ProxyAnswer {
    std::string url;
    std::string bypass;
};

// The modal dialog for a server's proxy, filled with the current choice.
class ProxyDialog {
public:
    // nullopt when the user cancels.
    static std::optional<ProxyAnswer> ask(QWidget* parent, const QString& server,
                                          const ProxyAnswer& current);

    static void queueAnswerForTesting(std::optional<ProxyAnswer> answer);
    static void clearAnswersForTesting();
};

}  // namespace qpt
