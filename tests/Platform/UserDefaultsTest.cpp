#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Support/InterruptedSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

void fillEveryType(UserDefaults& d)
{
    d.setBool("b", true);
    d.setInteger("i", -1234567890123LL);
    d.setDouble("d", 2.5);
    d.setString("s", QStringLiteral("héllo 你好"));
    d.setStringList("l", {"a", "", "c"});
    d.setData("bytes", QByteArray("\x00\x01\xffraw", 6));
    d.setJson("j", QJsonObject{{"k", QJsonArray{1, "x"}}});
}

void expectEveryType(const UserDefaults& d)
{
    EXPECT_TRUE(d.boolValue("b"));
    EXPECT_EQ(d.integer("i"), -1234567890123LL);
    EXPECT_DOUBLE_EQ(d.doubleValue("d"), 2.5);
    EXPECT_EQ(d.string("s"), QStringLiteral("héllo 你好"));
    EXPECT_EQ(d.stringList("l"), QStringList({"a", "", "c"}));
    EXPECT_EQ(d.data("bytes"), QByteArray("\x00\x01\xffraw", 6));
    EXPECT_EQ(d.json("j"), QJsonValue(QJsonObject{{"k", QJsonArray{1, "x"}}}));
}

} // namespace

TEST(UserDefaults, RoundTripsEveryTypeInMemoryAndThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        UserDefaults memory;
        fillEveryType(memory);
        expectEveryType(memory);
    }
    {
        UserDefaults file(path);
        EXPECT_FALSE(QFileInfo::exists(path)) << "created lazily";
        fillEveryType(file);
    }
    UserDefaults reloaded(path);
    expectEveryType(reloaded);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserDefaults, MissingAndMistypedValuesGiveTheReadersFallback)
{
    UserDefaults d;
    d.setString("text", "yes");
    d.setData("bytes", "abc");
    EXPECT_FALSE(d.contains("absent"));
    EXPECT_EQ(d.integer("absent", 7), 7);
    EXPECT_TRUE(d.boolValue("text", true));
    EXPECT_FALSE(d.optionalBool("text"));
    EXPECT_FALSE(d.string("bytes")) << "bytes are not strings";
    EXPECT_FALSE(d.stringList("text"));
    EXPECT_FALSE(d.data("text"));
    d.setInteger("n", 3);
    EXPECT_DOUBLE_EQ(d.doubleValue("n"), 3.0);
    d.remove("n");
    EXPECT_FALSE(d.contains("n"));
    EXPECT_EQ(d.keys("te"), QStringList{"text"});
}

TEST(UserDefaults, ANumberBeyondTheIntegerRangeGivesTheFallback)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"huge": 1e300, "tiny": -1e300, "justPast": 9223372036854775808, "edge": -9223372036854775808,
                   "fraction": 2.75})");
    }
    const UserDefaults d(path);
    const std::pair<const char*, qint64> cases[] = {
        {"huge", 7}, {"tiny", 7}, {"justPast", 7}, {"edge", std::numeric_limits<qint64>::min()}, {"fraction", 2},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(d.integer(key, 7), expected) << key;
        EXPECT_TRUE(d.optionalDouble(key)) << key << " is still a number";
    }
}

TEST(UserDefaults, CorruptFileIsKeptAsideAndSettingsStartEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    const QByteArray garbage = "{\"interfaceLanguage\": \"en\", broken";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    QStringList logged;
    Log::setSink([&](Log::Level, const QString& line) { logged.append(line); });
    UserDefaults d(path);
    Log::setSink(nullptr);

    EXPECT_FALSE(d.contains("interfaceLanguage"));
    ASSERT_FALSE(d.movedAsidePath().isEmpty());
    QFile kept(d.movedAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("[UserDefaults] ")) << logged[0].toStdString();

    d.setBool("fresh", true);
    EXPECT_TRUE(UserDefaults(path).boolValue("fresh"));
    kept.close();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage) << "the kept file is never overwritten";
}

// Settings and quick instructions are saved whole after every change: copies of ended saves pile up.
TEST(UserDefaults, OpeningTheFileRemovesWhatSavesOfEndedProcessesLeftBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    InterruptedSaves saves;
    saves.leaveBeside(path);

    UserDefaults defaults(path);
    EXPECT_EQ(saves.mistakes(), QStringList());
}

// Parts made for the whole process keep the standard store from their first use, which can come
// before the application installs its file; installing must neither free nor hide what they hold.
TEST(UserDefaults, InstallingTheStandardStoreKeepsEarlierReferencesValidAndCurrent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.json");
    {
        UserDefaults onDisk(path);
        onDisk.setString("interfaceLanguage", "zh-Hans");
    }
    UserDefaults& kept = UserDefaults::standard();
    kept.setBool("beforeInstall", true);

    UserDefaults::installStandard(std::make_unique<UserDefaults>(path));
    EXPECT_EQ(&UserDefaults::standard(), &kept);
    EXPECT_EQ(kept.string("interfaceLanguage"), QStringLiteral("zh-Hans"));
    EXPECT_FALSE(kept.contains("beforeInstall"));
    kept.setBool("afterInstall", true);
    EXPECT_TRUE(UserDefaults(path).boolValue("afterInstall")) << "writes go to the installed file";

    UserDefaults::installStandard(nullptr);
    EXPECT_EQ(&UserDefaults::standard(), &kept);
    EXPECT_TRUE(kept.keys().isEmpty());
    kept.setBool("inMemory", true);
    EXPECT_FALSE(UserDefaults(path).contains("inMemory")) << "no store installed: nothing reaches the file";
    kept.remove("inMemory");
}
