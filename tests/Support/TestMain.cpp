#include "Features/Panel/ReadableStyle.h"
#include "Platform/Log.h"
#include "Platform/ProcessExit.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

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

#if defined(__SANITIZE_THREAD__)
// The programs a test starts (the application, the helpers) write their race reports into folder,
// where nobody reads them otherwise: their own output goes to a pipe the test may never look at.
void collectChildReports(const QString& folder)
{
    QDir().mkpath(folder);
    QByteArray options = qgetenv("TSAN_OPTIONS");
    if (!options.isEmpty())
        options += ':';
    qputenv("TSAN_OPTIONS", options + "log_path=" + QFile::encodeName(folder) + "/report");
}

// Each report a started program wrote is shown, and fails the run.
int childReports(const QString& folder)
{
    const QFileInfoList reports = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& report : reports) {
        QFile file(report.filePath());
        file.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "A program this test started reported (%s):\n%s\n", qPrintable(report.fileName()),
            file.readAll().constData());
    }
    return int(reports.size());
}
#endif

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
#if defined(__SANITIZE_THREAD__)
    const QString reports = home.path() + "/sanitizer-reports";
    collectChildReports(reports);
    const int result = RUN_ALL_TESTS();
    return childReports(reports) > 0 ? 1 : result;
#else
    return RUN_ALL_TESTS();
#endif
}

} // namespace

// The tests' objects, the application and the temporary folders are gone when runTests returns;
// what is left are the libraries' own teardowns, one of which can abort a passed run (see ProcessExit).
int main(int argc, char** argv)
{
    ProcessExit::finish(runTests(argc, argv));
}
