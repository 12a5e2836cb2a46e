#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AntigravityAdapter.h"
#include "Features/Agents/ClaudeCodeAdapter.h"
#include "Features/Agents/CodexAdapter.h"
#include "Features/Agents/PiAdapter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr AgentPermissionMode::Value readOnly = AgentPermissionMode::readOnly;
constexpr AgentPermissionMode::Value workspaceWrite = AgentPermissionMode::workspaceWrite;
constexpr AgentPermissionMode::Value askEachTime = AgentPermissionMode::askEachTime;

// Each tool's program is an empty executable file saved as its path, so the commands are built
// without any tool installed.
class AgentAdapterCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (AgentProviderKind kind : AgentProviderKind::allCases()) {
            const QString path = QDir(folder.path()).filePath(kind.executableName());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            AgentPreferences::setExecutable(path, kind);
        }
    }
    void TearDown() override
    {
        for (AgentProviderKind kind : AgentProviderKind::allCases())
            AgentPreferences::setExecutable(std::nullopt, kind);
    }

    static std::unique_ptr<BaseAgentAdapter> adapter(AgentProviderKind kind)
    {
        switch (kind) {
        case AgentProviderKind::claudeCode:
            return std::make_unique<ClaudeCodeAdapter>();
        case AgentProviderKind::codex:
            return std::make_unique<CodexAdapter>();
        case AgentProviderKind::antigravity:
            return std::make_unique<AntigravityAdapter>();
        case AgentProviderKind::pi:
            return std::make_unique<PiAdapter>();
        }
        return nullptr;
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(AgentAdapterCommandTest, ArgumentListsPerToolModeAndSession)
{
    const QString claude = "-p P --output-format stream-json --verbose --include-partial-messages --permission-prompts none";
    const QString codexResume = "exec resume S --json --skip-git-repo-check";
    const QString agy = "-p P --output-format stream-json --print-timeout 15m";
    const QString pi = "--mode json --print --session-id";
    struct Case {
        AgentProviderKind kind;
        AgentPermissionMode permission;
        std::optional<QString> session;
        QString arguments;
    };
    const Case cases[] = {
        { AgentProviderKind::claudeCode, readOnly, {}, claude + " --permission-mode plan" },
        { AgentProviderKind::claudeCode, workspaceWrite, "S", claude + " --resume S --permission-mode acceptEdits" },
        { AgentProviderKind::claudeCode, askEachTime, {}, claude + " --permission-mode plan" },
        { AgentProviderKind::codex, readOnly, {}, "exec --json --skip-git-repo-check --sandbox read-only P" },
        { AgentProviderKind::codex, workspaceWrite, {}, "exec --json --skip-git-repo-check --approve-for-me P" },
        { AgentProviderKind::codex, askEachTime, {}, "exec --json --skip-git-repo-check --sandbox read-only P" },
        { AgentProviderKind::codex, readOnly, "S",
          codexResume + R"( -c sandbox_mode="read-only" -c approval_policy="never" P)" },
        { AgentProviderKind::codex, workspaceWrite, "S",
          codexResume
              + R"( -c sandbox_mode="workspace-write" -c approval_policy="on-request" -c approvals_reviewer="auto_review" P)" },
        { AgentProviderKind::codex, askEachTime, "S",
          codexResume + R"( -c sandbox_mode="read-only" -c approval_policy="never" P)" },
        { AgentProviderKind::antigravity, readOnly, {}, agy + " --mode plan" },
        { AgentProviderKind::antigravity, workspaceWrite, "S", agy + " --conversation S --mode accept-edits" },
        { AgentProviderKind::antigravity, askEachTime, {}, agy + " --mode plan" },
        { AgentProviderKind::pi, readOnly, "S", pi + " S --tools read,grep,find,ls --no-approve P" },
        { AgentProviderKind::pi, workspaceWrite, "S", pi + " S --tools read,grep,find,ls,bash,edit,write P" },
        { AgentProviderKind::pi, askEachTime, "S", pi + " S --tools read,grep,find,ls --no-approve P" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.kind.rawValue(), c.permission.rawValue(), c.session.value_or("-")).toStdString());
        const auto command = adapter(c.kind)->command("P", folder.path(), c.permission, c.session);
        ASSERT_TRUE(command.ok());
        EXPECT_EQ(command.value().arguments.join(' '), c.arguments);
        EXPECT_EQ(command.value().executable, QDir(folder.path()).filePath(c.kind.executableName()));
        EXPECT_EQ(command.value().workingDirectory, folder.path());
        EXPECT_EQ(command.value().environment.value("TERM"), "dumb");
    }
}

TEST_F(AgentAdapterCommandTest, PiWithoutASessionStartsOneOfAFreshLowerCaseUUID)
{
    PiAdapter pi;
    const auto first = pi.command("P", folder.path(), readOnly, std::nullopt);
    const auto second = pi.command("P", folder.path(), readOnly, std::nullopt);
    ASSERT_TRUE(first.ok() && second.ok());
    const QStringList arguments = first.value().arguments;
    ASSERT_EQ(arguments.size(), 9);
    EXPECT_EQ(arguments.mid(0, 4), QStringList({ "--mode", "json", "--print", "--session-id" }));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(arguments[4]).hasMatch())
        << arguments[4].toStdString();
    EXPECT_NE(arguments[4], second.value().arguments[4]);
    EXPECT_EQ(arguments.mid(5), QStringList({ "--tools", "read,grep,find,ls", "--no-approve", "P" }));
}

TEST_F(AgentAdapterCommandTest, APromptIsOneArgumentInItsPlaceAndAnOptionLikeSessionIsRefused)
{
    const QString prompt = "-x \"quoted\" $HOME; rm -rf .";
    for (AgentProviderKind kind : AgentProviderKind::allCases()) {
        SCOPED_TRACE(kind.rawValue().toStdString());
        const auto withPrompt = adapter(kind)->command(prompt, folder.path(), workspaceWrite, QString("S1"));
        ASSERT_TRUE(withPrompt.ok());
        const QStringList arguments = withPrompt.value().arguments;
        EXPECT_EQ(arguments.count(prompt), 1);
        const qsizetype at = arguments.indexOf(prompt);
        if (kind == AgentProviderKind::claudeCode || kind == AgentProviderKind::antigravity)
            EXPECT_EQ(at, 1);
        else
            EXPECT_EQ(at, arguments.size() - 1);

        for (const QString session : { "--x", "a b", "" }) {
            const auto refused = adapter(kind)->command("P", folder.path(), readOnly, session);
            ASSERT_FALSE(refused.ok()) << session.toStdString();
            EXPECT_EQ(refused.error(), AgentAdapterError::invalidArgument(kind, session));
        }
    }
}

TEST_F(AgentAdapterCommandTest, AMissingProgramFailsTheCommand)
{
    AgentPreferences::setExecutable(std::nullopt, AgentProviderKind::codex);
    const QString path = qEnvironmentVariable("PATH");
    qputenv("PATH", folder.path().toUtf8() + "/none");
    const auto command = CodexAdapter().command("P", folder.path(), readOnly, std::nullopt);
    qputenv("PATH", path.toUtf8());
    if (command.ok())
        GTEST_SKIP() << "a codex program is installed in one of the usual folders";
    EXPECT_EQ(command.error(), AgentAdapterError::executableMissing(AgentProviderKind::codex));
}
