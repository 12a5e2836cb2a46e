#include "Features/Agents/AgentAdapterError.h"
#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Localization/AppLanguage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AgentExecutableLocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : { "d1", "d2", "d3", "home" })
            QDir(root.path()).mkpath(folder);
        environment.insert("HOME", path("home"));
    }

    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }

    QString makeFile(const QString& relative, bool executable = true) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n");
        out.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QFile::setPermissions(file, permissions);
        return file;
    }

    std::optional<QString> locate(AgentProviderKind kind) { return AgentExecutableLocator::locate(kind, defaults, environment); }

    QTemporaryDir root;
    UserDefaults defaults;
    QProcessEnvironment environment;
};

} // namespace

TEST_F(AgentExecutableLocatorTest, TakesTheFirstExecutableOnAbsolutePathEntries)
{
    const QString codex = makeFile("d2/codex");
    makeFile("d1/codex", false);
    makeFile("d3/codex");
    environment.insert("PATH", path("d1") + "::" + path("d2") + ":" + path("d3"));
    AgentPreferences::setExecutable(QStringLiteral("~/bin/codex"), AgentProviderKind::codex, defaults);
    EXPECT_EQ(locate(AgentProviderKind::codex), codex);
}

TEST_F(AgentExecutableLocatorTest, SkipsRelativeEntriesAndFoldersOfTheProgramsName)
{
    QDir(path("d1")).mkpath("claude");
    makeFile("rel/claude");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root.path());
    environment.insert("PATH", "rel:.:" + path("d1"));
    const auto found = locate(AgentProviderKind::claudeCode);
    QDir::setCurrent(previous);
    EXPECT_FALSE(found && found->startsWith(root.path())) << found->toStdString();
}

TEST_F(AgentExecutableLocatorTest, PrefersAUsableSavedPathAndFindsEachToolsProgram)
{
    const QString saved = makeFile("saved/my-agy");
    makeFile("d1/agy");
    makeFile("d1/pi");
    environment.insert("PATH", path("d1"));
    AgentPreferences::setExecutable(saved, AgentProviderKind::antigravity, defaults);
    EXPECT_EQ(locate(AgentProviderKind::antigravity), saved);
    EXPECT_EQ(locate(AgentProviderKind::pi), path("d1/pi"));

    AgentPreferences::setExecutable(QStringLiteral("saved/my-agy"), AgentProviderKind::antigravity, defaults);
    EXPECT_EQ(locate(AgentProviderKind::antigravity), path("d1/agy"));
}

TEST_F(AgentExecutableLocatorTest, SearchesTheHomeFoldersAfterThePath)
{
    environment.remove("PATH");
    const QString local = makeFile("home/.local/bin/pi");
    EXPECT_EQ(locate(AgentProviderKind::pi), local);
}

TEST_F(AgentExecutableLocatorTest, NothingFoundNamesTheTool)
{
    environment.insert("PATH", path("d1"));
    EXPECT_FALSE(locate(AgentProviderKind::codex));
    UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
    EXPECT_EQ(AgentAdapterError::executableMissing(AgentProviderKind::codex).errorDescription(),
              "Codex is not installed or its executable path is unavailable.");
    UserDefaults::standard().remove(AppLanguage::storageKey);
}
