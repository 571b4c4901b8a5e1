/*
 * Lets exceptions escape from event handlers and a timer inside a running GuardedApplication, and
 * checks that each becomes a message for the error hook while the loop keeps going until quit.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QTimer>
#include <string>
#include <vector>

#include "core/Error.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/GuardedApplication.h"

namespace qpt {
namespace {

class Failing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) raise("Cannot open file \"%s\". %s", "/x", "Gone");
        // An int carries no message, so this one has to come out as "Unknown error."
        if (e->type() == QEvent::User + 1) throw 42;
        return QObject::event(e);
    }
};

TEST(GuardedApplication, ErrorsFromHandlersAreShownAndTheLoopGoesOn) {
    // Qt keeps a reference to argc and uses argv for the application's whole life, so both are
    // declared before it.
    int argc = 1;
    char name[] = "guarded";
    char* argv[] = {name, nullptr};
    GuardedApplication app(argc, argv);
    std::vector<std::string> shown;
    setErrorDialogHookForTesting([&](const std::string& m) { shown.push_back(m); });

    Failing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    QTimer::singleShot(0, [] { raise("From a timer"); });
    // Armed last, so that the failing events and the failing timer have their turn before the loop
    // ends.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    EXPECT_EQ(app.exec(), 0);

    EXPECT_EQ(shown, (std::vector<std::string>{"Cannot open file \"/x\". Gone.", "Unknown error.",
                                               "From a timer."}));
    // The hook refers to the local vector, so it must be removed before that goes out of scope.
    setErrorDialogHookForTesting({});
}

}  // namespace
}  // namespace qpt
