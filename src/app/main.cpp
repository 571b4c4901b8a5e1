#include <QApplication>
#include <QIcon>

#include "app/MainForm.h"
#include "core/Allocator.h"
#include "core/AppPaths.h"
#include "service/QuarnPortalIntf.h"
#include "toolkit/GuardedApplication.h"
#ifdef QPT_WITH_WEBENGINE
#include "toolkit/WebBrowserPane.h"
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

void prepareBrowserEngine() {
#ifdef Q_OS_UNIX
    // The browser engine refuses to start as root inside its sandbox.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

qpt::BrowserPaneFactory browserPanes() {
#ifdef QPT_WITH_WEBENGINE
    return qpt::webBrowserPaneFactory();
#else
    return qpt::plainBrowserPaneFactory();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    qpt::keepFreedMemoryAtHand();
    qpt::AppPaths::readAtStart();
    // The service contract is known before anything else starts.
    qpt::service::registerQuarnPortalInterface();
    prepareBrowserEngine();
    qpt::GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QuarnPortalTester"));
    // Matches resources/quarnportaltester.desktop, so launchers show the right entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quarnportaltester"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quarnportaltester.svg")));

    TfrmMain frmMain(browserPanes());
    if (frmMain.windowState() & Qt::WindowMinimized)
        frmMain.showMinimized();
    else
        frmMain.show();
    return app.exec();
}
