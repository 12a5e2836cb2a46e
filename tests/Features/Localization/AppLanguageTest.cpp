#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct ResolveCase {
    const char* name;
    std::optional<QString> stored;
    QStringList preferred;
    AppLanguage expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppLanguageResolve : public ::testing::TestWithParam<ResolveCase> {};

} // namespace

TEST_P(AppLanguageResolve, LoadsAndResolves)
{
    const ResolveCase& c = GetParam();
    UserDefaults defaults;
    if (c.stored)
        defaults.setString("interfaceLanguage", *c.stored);
    EXPECT_EQ(AppLanguage::load(defaults).resolved(c.preferred), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppLanguageResolve,
    ::testing::Values(
        ResolveCase{"AbsentFirstMatchIsChinese", std::nullopt, {"fr-FR", "zh-Hans-CN", "en-US"}, AppLanguage::simplifiedChinese},
        ResolveCase{"EnglishBeforeChinese", std::nullopt, {"en-GB", "zh-Hans-CN"}, AppLanguage::english},
        ResolveCase{"NeitherGivesEnglish", std::nullopt, {"fr-FR", "de-DE"}, AppLanguage::english},
        ResolveCase{"EmptyListGivesEnglish", std::nullopt, {}, AppLanguage::english},
        ResolveCase{"TraditionalChineseGivesSimplified", std::nullopt, {"zh-Hant-TW"}, AppLanguage::simplifiedChinese},
        ResolveCase{"WrongCaseIsSystem", QString("zh-hans"), {"en-US"}, AppLanguage::english},
        ResolveCase{"WrongCaseFollowsSystemChinese", QString("zh-hans"), {"zh-CN"}, AppLanguage::simplifiedChinese},
        ResolveCase{"StoredEnglishBeatsChineseSystem", QString("en"), {"zh-Hans-CN"}, AppLanguage::english},
        ResolveCase{"StoredChineseBeatsEnglishSystem", QString("zh-Hans"), {"en-US"}, AppLanguage::simplifiedChinese},
        ResolveCase{"StoredSystem", QString("system"), {"zh-TW"}, AppLanguage::simplifiedChinese},
        ResolveCase{"UppercaseZhIsNotAPrefixMatch", std::nullopt, {"ZH-CN", "en"}, AppLanguage::english}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppLanguage, RawValuesAreExactAndOrdered)
{
    EXPECT_EQ(AppLanguage::allCases(), QList<AppLanguage>({AppLanguage::system, AppLanguage::english, AppLanguage::simplifiedChinese}));
    for (AppLanguage language : AppLanguage::allCases())
        EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), language);
    for (const char* raw : {"zh-hans", "EN", "System", "", "zh"})
        EXPECT_FALSE(AppLanguage::fromRawValue(raw)) << raw;
    UserDefaults defaults;
    defaults.setInteger("interfaceLanguage", 1);
    EXPECT_EQ(AppLanguage::load(defaults), AppLanguage::system);
}

TEST(AppLanguage, SystemPreferredLanguagesComeFromTheEnvironmentInOrder)
{
    const QByteArray saved[4] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    qputenv("LANGUAGE", "fr_FR:zh_CN");
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", "C");
    qputenv("LANG", "en_US.UTF-8");
    const QStringList languages = AppLanguage::systemPreferredLanguages();
    qputenv("LANGUAGE", saved[0]);
    qputenv("LC_ALL", saved[1]);
    qputenv("LC_MESSAGES", saved[2]);
    qputenv("LANG", saved[3]);
    EXPECT_EQ(languages, QStringList({"fr-FR", "zh-CN", "en-US"}));
    EXPECT_EQ(AppLanguage(AppLanguage::system).resolved(languages), AppLanguage::simplifiedChinese);
}
