#include "App/AppDelegate.h"
#include "Features/Panel/ReadableStyle.h"
#include "Platform/AppPaths.h"
#include "Platform/Log.h"
#include "Platform/ProcessExit.h"
#include "Platform/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

int run(int argc, char* argv[])
{
    const bool offscreen = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    if (!offscreen && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "tolvane: no X11 display: set DISPLAY to a running X server and start again.\n");
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tolvane.svg")));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    ReadableStyle::install();

    const auto runtime = AppPaths::runtime();
    if (!runtime) {
        std::fprintf(stderr, "tolvane: no private runtime folder could be made: set XDG_RUNTIME_DIR to a folder of "
                             "your own with mode 0700 and start again.\n");
        return EXIT_FAILURE;
    }
    SingleInstance instance(*runtime);
    switch (instance.acquire()) {
    case SingleInstance::Outcome::acquired:
        break;
    case SingleInstance::Outcome::reopened:
        std::fprintf(stderr, "tolvane: already running; asked the running instance to open.\n");
        return EXIT_SUCCESS;
    case SingleInstance::Outcome::blocked:
        Log::error(QStringLiteral("App"), QStringLiteral("Not started: %1").arg(instance.blockedReason()));
        return EXIT_FAILURE;
    }

    UserDefaults::installStandard(std::make_unique<UserDefaults>(UserDefaults::standardPath()));

    AppDelegate delegate;
    instance.onReopen = [&delegate] { delegate.applicationShouldHandleReopen(); };
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    // Ending the session stops this application as Quit does, so the termination steps still run.
    TerminationSignals terminationSignals;
    terminationSignals.onSignal = [] {
        Log::info(QStringLiteral("App"), QStringLiteral("Termination signal received: quitting"));
        QApplication::quit();
    };
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything of the application is gone when run returns (see ProcessExit for what is skipped).
    ProcessExit::finish(run(argc, argv));
}
