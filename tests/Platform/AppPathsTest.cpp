#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The runtime folder of a machine without XDG_RUNTIME_DIR: under the system temp folder, which here
// is a folder of the test's own.
class AppPathsRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedTemp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("TMPDIR", savedTemp);
    }
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString usual() const { return temp.filePath(QStringLiteral("tolvane-%1").arg(getuid())); }
    static struct stat statOf(const QString& path)
    {
        struct stat st {};
        lstat(QFile::encodeName(path).constData(), &st);
        return st;
    }
    static void expectPrivate(const QString& path)
    {
        const struct stat st = statOf(path);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << path.toStdString();
        EXPECT_EQ(st.st_uid, getuid()) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path.toStdString();
    }

    QTemporaryDir temp;
    QByteArray savedRuntime;
    QByteArray savedTemp;
};

} // namespace

TEST_F(AppPathsRuntime, UsesTheUsersOwnFolderUnderTheTempFolder)
{
    QDir().mkpath(usual());
    chmod(QFile::encodeName(usual()).constData(), 0755);
    EXPECT_EQ(AppPaths::runtime(), usual());
    expectPrivate(usual());
    EXPECT_EQ(AppPaths::temporary(), usual() + "/tmp");
    expectPrivate(usual() + "/tmp");
}

TEST_F(AppPathsRuntime, AFolderAnotherUserMadeFirstIsNeverUsed)
{
    if (getuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    const uid_t stranger = 65534;
    // Planted before the first start: the usual name, and a look-alike of the stand-in's name.
    ASSERT_TRUE(QDir().mkpath(usual()));
    ASSERT_EQ(chown(QFile::encodeName(usual()).constData(), stranger, stranger), 0);
    ASSERT_EQ(chmod(QFile::encodeName(usual()).constData(), 0777), 0);
    const QString lookAlike = usual() + "-AAAAAA";
    ASSERT_TRUE(QDir().mkpath(lookAlike));
    ASSERT_EQ(chown(QFile::encodeName(lookAlike).constData(), stranger, stranger), 0);

    const auto runtime = AppPaths::runtime();
    ASSERT_TRUE(runtime);
    EXPECT_NE(*runtime, usual());
    EXPECT_NE(*runtime, lookAlike);
    EXPECT_TRUE(runtime->startsWith(usual() + "-")) << runtime->toStdString();
    expectPrivate(*runtime);
    EXPECT_EQ(statOf(usual()).st_uid, stranger) << "the planted folder is left alone";

    // Every start finds the same folder, so the single-instance lock keeps working.
    EXPECT_EQ(AppPaths::runtime(), runtime);
    EXPECT_EQ(AppPaths::temporary(), *runtime + "/tmp");
    EXPECT_EQ(QDir(temp.path()).entryList({"tolvane-*"}, QDir::Dirs).size(), 3);
}

TEST_F(AppPathsRuntime, ALinkInPlaceOfTheFolderIsNeverFollowed)
{
    QTemporaryDir elsewhere;
    chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
    ASSERT_TRUE(QFile::link(elsewhere.path(), usual()));
    const auto runtime = AppPaths::runtime();
    ASSERT_TRUE(runtime);
    EXPECT_NE(*runtime, usual());
    expectPrivate(*runtime);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}
