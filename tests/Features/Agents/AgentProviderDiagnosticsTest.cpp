#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentProviderDiagnostics.h"
#include "Features/Localization/AppLanguage.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Support/FakeAgent.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

using Limits = AgentProviderDiagnostics::Limits;

// A fake that answers ends well within these on a busy machine; one that hangs is stopped after a
// few seconds, long enough for it to have started and reached its hanging step.
Limits answeringLimits()
{
    Limits limits;
    limits.runTimeout = 30.0;
    return limits;
}

Limits hangingLimits()
{
    Limits limits;
    limits.runTimeout = 5.0;
    limits.terminateGrace = 0.3;
    limits.readerWait = 0.5;
    return limits;
}

class AgentProviderDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(empty.isValid());
        UserDefaults::standard().setString(AppLanguage::storageKey, "en");
        // No tool is found anywhere but at its saved path.
        savedPath = qgetenv("PATH");
        savedHome = qgetenv("HOME");
        qputenv("PATH", empty.path().toUtf8());
        qputenv("HOME", empty.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        qputenv("HOME", savedHome);
        for (AgentProviderKind kind : AgentProviderKind::allCases())
            AgentPreferences::setExecutable(std::nullopt, kind);
        UserDefaults::standard().remove(AppLanguage::storageKey);
    }

    static std::unique_ptr<FakeAgent> install(AgentProviderKind kind)
    {
        auto fake = std::make_unique<FakeAgent>(kind.executableName());
        AgentPreferences::setExecutable(fake->path(), kind);
        return fake;
    }

    // The line the completion got, after checking it came once and on the main thread.
    static QString check(AgentProviderKind kind, Limits limits = answeringLimits())
    {
        int calls = 0;
        bool onMainThread = false;
        QString line;
        AgentProviderDiagnostics::check(kind, [&](const QString& report) {
            ++calls;
            onMainThread = MainQueue::isMainThread();
            line = report;
        }, limits);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        QTest::qWait(50);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
        return line;
    }

    static bool gone(qint64 pid)
    {
        return QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }, 5000);
    }

    QTemporaryDir empty;
    QByteArray savedPath;
    QByteArray savedHome;
};

} // namespace

TEST_F(AgentProviderDiagnosticsTest, VersionAndLoginStatusMakeOneLine)
{
    struct Case {
        AgentProviderKind kind;
        const char* versionScript;
        const char* statusScript;
        QString line;
    };
    const Case cases[] = {
        { AgentProviderKind::claudeCode, "raw \\n\\nclaude 9.1\\nx", "raw Logged in\\n", "claude 9.1 · Logged in" },
        { AgentProviderKind::claudeCode, "raw 2.0.1 (Claude Code)\\r\\n", "raw Not logged in\\n\nexit 1",
          "2.0.1 (Claude Code) · Not logged in" },
        { AgentProviderKind::codex, "exit 0", "exit 1", "Codex · Status command exited with code 1" },
        { AgentProviderKind::codex, "raw codex-cli 0.4\\n", "stderr Logged in using ChatGPT", "codex-cli 0.4 · Logged in using ChatGPT" },
        { AgentProviderKind::codex, "stderr unknown option\nexit 2", nullptr, "Version check failed: unknown option" },
        { AgentProviderKind::antigravity, "raw agy 1.3\\n", nullptr,
          "agy 1.3 · This CLI does not expose a local login status command." },
        { AgentProviderKind::pi, "exit 0", nullptr, "Pi Agent · This CLI does not expose a local login status command." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto fake = install(c.kind);
        fake->setScript(QString::fromUtf8(c.versionScript), 1);
        if (c.statusScript)
            fake->setScript(QString::fromUtf8(c.statusScript), 2);
        EXPECT_EQ(check(c.kind), c.line);
        EXPECT_EQ(fake->arguments(1), QStringList { "--version" });
        const bool hasStatusCommand = c.kind == AgentProviderKind::claudeCode || c.kind == AgentProviderKind::codex;
        const bool versionFailed = c.line.startsWith("Version check failed");
        EXPECT_EQ(fake->runCount(), hasStatusCommand && !versionFailed ? 2 : 1);
        if (c.kind == AgentProviderKind::claudeCode) {
            EXPECT_EQ(fake->arguments(2), QStringList({ "auth", "status", "--text" }));
        } else if (c.kind == AgentProviderKind::codex && !versionFailed) {
            EXPECT_EQ(fake->arguments(2), QStringList({ "login", "status" }));
        }
    }
}

TEST_F(AgentProviderDiagnosticsTest, RunsKeepTheEnvironmentAndFolderAndReadNothing)
{
    const auto fake = install(AgentProviderKind::antigravity);
    fake->setScript("raw agy 1\\n");
    check(AgentProviderKind::antigravity);
    const auto record = fake->record(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("workingDirectory").toString(), QDir::currentPath());
    const QJsonObject environment = record->value("environment").toObject();
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    EXPECT_EQ(environment.size(), ours.keys().size());
    EXPECT_EQ(environment.value("TERM").toString(), ours.value("TERM"));
    EXPECT_EQ(environment.value("HOME").toString(), ours.value("HOME"));
    // Standard input is the null device: the fake found its end at once.
    EXPECT_TRUE(record->value("received").toArray().isEmpty());
}

TEST_F(AgentProviderDiagnosticsTest, AMissingToolStartsNothing)
{
    const struct {
        AgentProviderKind kind;
        const char* line;
    } cases[] = {
        { AgentProviderKind::claudeCode, "claude was not found. Choose its executable path." },
        { AgentProviderKind::codex, "codex was not found. Choose its executable path." },
        { AgentProviderKind::antigravity, "agy was not found. Choose its executable path." },
        { AgentProviderKind::pi, "pi was not found. Choose its executable path." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.kind), c.line);

    // A saved path that is not a usable program counts as missing too.
    const auto fake = install(AgentProviderKind::codex);
    QFile::setPermissions(fake->path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(check(AgentProviderKind::codex), "codex was not found. Choose its executable path.");
    EXPECT_EQ(fake->runCount(), 0);
}

TEST_F(AgentProviderDiagnosticsTest, AHangingToolTimesOutAndIsGone)
{
    const struct {
        const char* name;
        AgentProviderKind kind;
        // The script of each run; the last one hangs at sleepStep.
        QStringList scripts;
        int sleepStep;
        const char* line;
    } cases[] = {
        { "ends on SIGTERM", AgentProviderKind::codex, { "raw v1\\n\nsleep 60000" }, 2, "Version check timed out." },
        { "ignores SIGTERM", AgentProviderKind::codex, { "ignore-term\nraw v1\\n\nsleep 60000" }, 3, "Version check timed out." },
        { "login status", AgentProviderKind::claudeCode, { "raw v1\\x0Bv2", "sleep 60000" }, 1, "v1 · Login status check timed out." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = install(c.kind);
        for (int run = 1; run <= c.scripts.size(); ++run)
            fake->setScript(c.scripts[run - 1], run);
        EXPECT_EQ(check(c.kind, hangingLimits()), c.line);
        const int hanging = int(c.scripts.size());
        EXPECT_EQ(fake->runCount(), hanging);
        const auto record = fake->record(hanging);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->value("step").toInt(), c.sleepStep);
        EXPECT_TRUE(gone(fake->pid(hanging)));
    }
}

TEST_F(AgentProviderDiagnosticsTest, OutputIsCutAsItArrives)
{
    // A megabyte, more than a pipe holds: the run only ends if the reading goes on past the limit.
    QTemporaryDir folder;
    const QString flood = QDir(folder.path()).filePath("flood");
    QFile file(flood);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString(1 << 18, QChar(0x5B57)).toUtf8());
    file.close();
    const auto fake = install(AgentProviderKind::codex);
    fake->setScript("send-file " + flood + "\nexit 3");
    const QString line = check(AgentProviderKind::codex);
    EXPECT_EQ(line, "Version check failed: " + QString(277, QChar(0x5B57)) + "…");
}

// The line is made of what a tool printed, which may be anything: it shows no terminal escapes or
// control characters, and at most 300 characters on at most 4 lines, however much the tool printed.
TEST_F(AgentProviderDiagnosticsTest, TheLineShowsAFewPrintableLinesOfWhatTheToolPrinted)
{
    // The embeddings, overrides and isolates, by the toolkit's own reckoning.
    const QList<QChar::Direction> reordering { QChar::DirLRE, QChar::DirLRO, QChar::DirRLE, QChar::DirRLO,
        QChar::DirPDF, QChar::DirLRI, QChar::DirRLI, QChar::DirFSI, QChar::DirPDI };
    const QString spaceless = QString(20000, 'a');
    const struct {
        const char* name;
        AgentProviderKind kind;
        QString versionScript;
        QString statusScript;
        QString line;
    } cases[] = {
        { "colours", AgentProviderKind::codex, "raw \\x1B[1;32mcodex-cli 0.4\\x1B[0m\\n",
          "raw \\x1B[31mNot \\x1B[38;5;196mlogged\\x1B[m in\\x1B[0m\\n", "codex-cli 0.4 · Not logged in" },
        { "NUL, bell and other controls", AgentProviderKind::codex, "raw v\\x001\\x07\\x08\\x7F\\n",
          "raw Logged\\x00 in\\x1B\\x1Bx\\xC2\\x9B\\x0E\\n", "v1 · Logged in" },
        { "a title, cursor moves, tabs and blank lines", AgentProviderKind::claudeCode,
          "raw \\x1B]0;claude\\x07\\x1B[2K\\r2.0.1\\n",
          "raw \\x1B]8;;https://example.com\\x1B\\\\Logged\\tin\\x1B]8;;\\x1B\\\\\\r\\n\\r\\n  \\n\\x1B[1Aas ada  \\n",
          "2.0.1 · Logged in\nas ada" },
        { "only escapes", AgentProviderKind::codex, "raw v2\\n", "raw \\x1B[0m\\x1B[?25h\\n\nexit 1",
          "v2 · Status command exited with code 1" },
        // Embeddings, overrides, isolates and marks would reorder the line; right-to-left letters stay.
        { "bidirectional controls", AgentProviderKind::claudeCode,
          "raw \\xE2\\x80\\xAE1.2\\xE2\\x80\\xAC \\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xADbeta\\xE2\\x80\\xAC\\n",
          "raw \\xE2\\x81\\xA6Logged\\xE2\\x81\\xA9 \\xE2\\x81\\xA7in\\xE2\\x81\\xA9 \\xE2\\x81\\xA8as\\xE2\\x81\\xA9 "
          "\\xE2\\x80\\x8F\\xD7\\xA9\\xE2\\x80\\x8E\\xD8\\x9C\\n",
          QString::fromUtf8("1.2 beta · Logged in as \xD7\xA9") },
        { "many lines", AgentProviderKind::codex, "raw v3\\n", "raw one\\ntwo\\nthree\\nfour\\nfive\\n",
          "v3 · one\ntwo\nthree\nfour…" },
        { "spaceless failure", AgentProviderKind::codex, "raw " + spaceless + "\nexit 1", QString(),
          "Version check failed: " + QString(277, 'a') + "…" },
        { "spaceless version and status", AgentProviderKind::claudeCode, "raw " + spaceless, "raw " + spaceless,
          QString(149, 'a') + "… · " + QString(146, 'a') + "…" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fake = install(c.kind);
        fake->setScript(c.versionScript, 1);
        if (!c.statusScript.isEmpty())
            fake->setScript(c.statusScript, 2);
        const QString line = check(c.kind);
        EXPECT_EQ(line, c.line);
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
        int count = 0;
        while (characters.toNextBoundary() >= 0)
            ++count;
        EXPECT_LE(count, 300);
        EXPECT_LE(line.count('\n'), 3);
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), [&](QChar ch) {
            return (ch != '\n' && ch.category() == QChar::Other_Control) || reordering.contains(ch.direction());
        }));
    }
}

// A status line holds a few lines of whatever a tool printed, in whole characters.
TEST(AgentProviderDiagnosticsSummary, KeepsAFewLinesOfWholeCharacters)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString accented = QStringLiteral("e\u0301"); // a letter and its combining accent
    const struct {
        const char* name;
        QString output;
        QString line;
    } cases[] = {
        { "short", "Logged in as ada@example.com", "Logged in as ada@example.com" },
        { "exactly the bound", QString(300, 'a'), QString(300, 'a') },
        { "beyond it, the ellipsis within it", QString(301, 'a'), QString(299, 'a') + "…" },
        { "characters of two units", "x" + face.repeated(400), "x" + face.repeated(298) + "…" },
        { "combined characters", accented.repeated(400), accented.repeated(299) + "…" },
        { "many lines", "one\r\ntwo\nthree\nfour\nfive", "one\r\ntwo\nthree\nfour…" },
        { "four lines", "one\ntwo\nthree\nfour", "one\ntwo\nthree\nfour" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentProviderDiagnostics::summary(c.output), c.line);
    }
}

TEST(AgentProviderDiagnosticsCapturedOutput, KeepsTheFirstBytesAndDecodesWhatIsLeft)
{
    AgentProviderDiagnostics::CapturedOutput output(10);
    output.append("  abcdefg");
    output.append("\xC3\xA9xyz");
    // The limit falls inside "é": the half of it that was kept is no character.
    EXPECT_EQ(output.string(), QString("abcdefg"));
    output.append("more");
    EXPECT_EQ(output.string(), QString("abcdefg"));

    AgentProviderDiagnostics::CapturedOutput invalid(100);
    invalid.append("\n ok \xFF done \r\n");
    EXPECT_EQ(invalid.string(), QString("ok ") + QChar(0xFFFD) + " done");
}
