#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeTable(const QString& folder, const QString& name, const QByteArray& json)
{
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
}

class L10nLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeTable(dir.path() + "/en.lproj", "A.json", R"({"Cancel": "Cancel"})");
        // A lower-case folder name still matches "zh-Hans"; tables of one folder are merged.
        writeTable(dir.path() + "/zh-hans.lproj", "A.json", R"({"Cancel": "取消", "Hold %@ to Record": "按住 %@ 录音"})");
        writeTable(dir.path() + "/zh-hans.lproj", "B.json", R"json({"Copied %ld items (%.1f%%)": "已复制 %ld 项（%.1f%%）", "bad": 3})json");
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(L10nLookup, TranslatesByResolvedLanguageAndFallsBackToTheKey)
{
    const LocalizationBundle bundle(dir.path());
    const QStringList chineseSystem{"zh-Hans-CN"};
    const QStringList englishSystem{"en-US"};
    struct Case {
        const char* key;
        AppLanguage language;
        QStringList preferred;
        QString expected;
    } cases[] = {
        {"Cancel", AppLanguage::simplifiedChinese, englishSystem, "取消"},
        {"Cancel", AppLanguage::system, chineseSystem, "取消"},
        {"Cancel", AppLanguage::english, chineseSystem, "Cancel"},
        {"Cancel", AppLanguage::system, {"fr-FR"}, "Cancel"},
        {"Not translated", AppLanguage::simplifiedChinese, englishSystem, "Not translated"},
        {"bad", AppLanguage::simplifiedChinese, englishSystem, "bad"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L10n::string(c.key, c.language, bundle, c.preferred), c.expected) << c.key;

    const LocalizationBundle missing(dir.path() + "/nowhere");
    EXPECT_EQ(L10n::string("Cancel", AppLanguage::simplifiedChinese, missing, englishSystem), "Cancel");
}

// Every text of a pane is looked up as it is built: after the first lookup, the bundle's folders
// are never listed or read again, so lookups go on as before when the folder is gone.
TEST_F(L10nLookup, TheBundleIsReadOnceAndLookupsNeverTouchTheFolderAgain)
{
    const LocalizationBundle bundle(dir.path());
    const QStringList englishSystem{"en-US"};
    EXPECT_EQ(L10n::string("Cancel", AppLanguage::simplifiedChinese, bundle, englishSystem), "取消");
    EXPECT_EQ(L10n::string("Cancel", AppLanguage::english, bundle, englishSystem), "Cancel");
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/fr.lproj"));

    EXPECT_EQ(L10n::string("Cancel", AppLanguage::simplifiedChinese, bundle, englishSystem), "取消");
    EXPECT_EQ(L10n::string("Hold %@ to Record", AppLanguage::simplifiedChinese, bundle, englishSystem), "按住 %@ 录音");
    EXPECT_EQ(bundle.localizations(), QStringList({"en", "zh-hans"}));
}

TEST_F(L10nLookup, ApplicationBundleHasBothLanguagesAndFollowsTheStoredSetting)
{
    EXPECT_EQ(L10n::resources().localizations(), QStringList({"en", "zh-Hans"}));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString("interfaceLanguage", "zh-Hans");
    EXPECT_EQ(L10n::string("Quit Tolvane"), QStringLiteral("退出 Tolvane"));
    defaults.setString("interfaceLanguage", "en");
    EXPECT_EQ(L10n::string("Quit Tolvane"), QStringLiteral("Quit Tolvane"));
    defaults.remove("interfaceLanguage");
}

TEST(L10nFormat, FillsCocoaStyleFormatsInOnePass)
{
    const QLocale en = L10n::locale(AppLanguage::english);
    struct Case {
        const char* format;
        QVariantList arguments;
        QString expected;
    } cases[] = {
        {"Hold %@ to Record", {"Right ⌥"}, "Hold Right ⌥ to Record"},
        {"%ld of %lu, %d%%", {qint64(3), quint64(12), 50}, "3 of 12, 50%"},
        {"%.1f s", {2.25}, "2.2 s"},
        {"%.0f", {1234567.8}, "1234568"},
        {"%2$@ then %1$@", {"a", "b"}, "b then a"},
        {"Heard: %@", {"100%@ sure %1$@ %d"}, "Heard: 100%@ sure %1$@ %d"},
        {"%@ and %@", {"only one"}, "only one and "},
        {"%05d|%-4d|%4d", {42, 7, 7}, "00042|7   |   7"},
        {"trailing %", {}, "trailing %"},
        {"%y stays", {1}, "%y stays"},
        {"%@", {QVariant(qint64(7))}, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L10n::fillFormat(c.format, c.arguments, en), c.expected) << c.format;
}

TEST(L10nFormat, HugeWidthsPrecisionsAndPositionsAreHeldToABound)
{
    const QLocale en = L10n::locale(AppLanguage::english);
    struct Case {
        const char* format;
        qsizetype expectedSize;
    } cases[] = {
        {"%22222222222@", 1024},
        {"%2000000000@", 1024},
        {"%-99999999999999999999d", 1024},
        {"%.99999999999f", 102},
        {"%.22222222222@", 1},
        {"%99999999999$@|", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L10n::fillFormat(c.format, {QVariant(7)}, en).size(), c.expectedSize) << c.format;
}

TEST(L10nFormat, UsesTheInterfaceLanguagesLocale)
{
    EXPECT_EQ(L10n::locale(AppLanguage::simplifiedChinese).name(), "zh_CN");
    EXPECT_EQ(L10n::locale(AppLanguage::simplifiedChinese).script(), QLocale::SimplifiedChineseScript);
    EXPECT_EQ(L10n::locale(AppLanguage::english).name(), "en_US");
    EXPECT_EQ(L10n::format(AppLanguage::simplifiedChinese, "Quit Tolvane"), QStringLiteral("退出 Tolvane"));
    EXPECT_EQ(L10n::format(AppLanguage::english, "%@ took %.1f s", QString("Dictation"), 1.25), "Dictation took 1.2 s");
    EXPECT_EQ(L10n::format(AppLanguage::simplifiedChinese, "%@ took %.1f s", QString("听写"), 1.25), "听写 took 1.2 s");
}
