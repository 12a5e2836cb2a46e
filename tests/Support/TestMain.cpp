#include "Features/Panel/ReadableStyle.h"
#include "Platform/Log.h"
#include "Platform/ProcessExit.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

QtMessageHandler qtMessageHandler = nullptr;

// A symbol the code asks for but the application's icons lack is drawn as nothing, with only a warning
// in the log: fail the test that asked for it instead. A test that asks for a missing one on purpose
// expects the failure (EXPECT_NONFATAL_FAILURE).
void failOnMissingIcon(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("Cannot open"))
        && message.contains(QLatin1String(":/icons/")))
        ADD_FAILURE() << "Missing icon: " << message.toStdString();
    if (qtMessageHandler)
        qtMessageHandler(type, context, message);
}

// Every test process gets its own settings, data and runtime folders, so no test ever touches the
// user's files or another test process's.
int runTests(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_KEEP_ENV")) {
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    }
    ::testing::InitGoogleMock(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // test discovery needs no display
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The style the application runs with, so widgets are drawn as users see them.
    ReadableStyle::install();
    qtMessageHandler = qInstallMessageHandler(failOnMissingIcon);
    return RUN_ALL_TESTS();
}

} // namespace

// The tests' objects, the application and the temporary folders are gone when runTests returns;
// what is left are the libraries' own teardowns, one of which can abort a passed run (see ProcessExit).
int main(int argc, char** argv)
{
    ProcessExit::finish(runTests(argc, argv));
}
