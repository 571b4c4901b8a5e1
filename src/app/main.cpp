#include <QApplication>

#include "app/MainForm.h"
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
    // The service contract is known before anything else starts.
    qpt::service::registerQuarnPortalInterface();
    prepareBrowserEngine();
    qpt::GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QuarnPortalTester"));

    TfrmMain frmMain(browserPanes());
    if (frmMain.windowState() & Qt::WindowMinimized)
        frmMain.showMinimized();
    else
        frmMain.show();
    return app.exec();
}
