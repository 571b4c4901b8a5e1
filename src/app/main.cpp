#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "core/Allocator.h"
#include "core/AppPaths.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/GuardedApplication.h"
#include "gui/toolkit/Palette.h"
#include "gui/toolkit/TerminationSignals.h"
#include "gui/window/MainForm.h"
#include "service/QuarnPortalIntf.h"
#ifdef QPT_WITH_WEBENGINE
#include "gui/toolkit/WebBrowserPane.h"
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

// The browser engine of this Qt has no colour-scheme setting of its own: on a dark desktop it is
// started dark, so pages that offer a dark scheme show it. Runs before the first browser pane
// starts the engine, which reads its switches then.
void followDarkPaletteInBrowser() {
    if (!qpt::isDarkPalette(QGuiApplication::palette())) return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-dark-mode")) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --force-dark-mode");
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
    // The desktop's palette, with any text that would read poorly on its background mended.
    QApplication::setPalette(qpt::withReadableText(QApplication::palette()));
    followDarkPaletteInBrowser();

    int code = 0;
    {
        // A shutdown, a logout or Ctrl+C closes the window as its close button does. Made first,
        // so that it still holds while the window goes and saves the settings.
        qpt::TerminationSignals termination;
        TfrmMain frmMain(browserPanes());
        QObject::connect(&termination, &qpt::TerminationSignals::received, &frmMain,
                         [&frmMain] { frmMain.closeForTermination(); });
        if (frmMain.windowState() & Qt::WindowMinimized)
            frmMain.showMinimized();
        else
            frmMain.show();
        code = app.exec();
    }
    // The settings are saved by now. A history write or an abandoned cycle that outran the
    // close's time is still running on its own thread; tearing down the application and the
    // statics under it could crash on the way out, so the process ends here and the unfinished
    // call is merely missing.
    if (qpt::HistoryRecorder::leftWriteRunning() || TfrmMain::cycleThreadLeftRunning()) {
        static_cast<void>(std::fflush(nullptr));
        std::_Exit(code);
    }
    return code;
}
