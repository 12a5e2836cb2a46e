#include "Features/Localization/L10n.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString unescape(const QString& literal)
{
    QString out;
    for (int i = 0; i < literal.size(); ++i) {
        if (literal[i] != QLatin1Char('\\') || i + 1 == literal.size()) {
            out.append(literal[i]);
            continue;
        }
        const QChar next = literal[++i];
        switch (next.unicode()) {
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        default: out.append(next); break;
        }
    }
    return out;
}

} // namespace

// Every interface text written in the code as L10n::string("..."), L10n::format("...") or
// L10n::key("...") must have a Simplified Chinese translation.
TEST(L10nCoverage, EveryKeyInTheCodeHasASimplifiedChineseTranslation)
{
    const LocalizationBundle& bundle = L10n::resources();
    const auto path = bundle.pathForLocalization("zh-Hans");
    ASSERT_TRUE(path);
    const auto table = bundle.table(*path);
    ASSERT_TRUE(table);

    const QRegularExpression call(
        R"re(L10n::(?:string|format|key)\(\s*(?:AppLanguage(?:::\w+)+\s*,\s*|\w+\s*,\s*)?(?:QStringLiteral\(|u8?)?"((?:[^"\\]|\\.)*)")re");
    QStringList missing;
    int found = 0;
    QDirIterator it(QStringLiteral(TOLVANE_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(text); match.hasNext();) {
            const QString key = unescape(match.next().captured(1));
            ++found;
            if (!table->contains(key))
                missing.append(QStringLiteral("%1: \"%2\"").arg(it.fileName(), key));
        }
    }
    EXPECT_GT(found, 0);
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "Keys without a zh-Hans entry:\n" << missing.join('\n').toStdString();
}

// A feature is called by one Chinese name everywhere: the tray menu, its panel, the Shortcuts and
// Permissions pages, the status lines and the voice commands' confirmations.
TEST(L10nCoverage, EachFeatureHasOneChineseNameInEveryText)
{
    struct Name {
        const char* english;
        QString chinese;
        QStringList others;
    };
    const QList<Name> names {
        { "Agent Workbench", QStringLiteral("Agent 工作台"),
            { QStringLiteral("智能体工作台"), QStringLiteral("代理工作台") } },
        { "Selection Assistant", QStringLiteral("选区助手"),
            { QStringLiteral("划词助手"), QStringLiteral("选择助手") } },
        { "Chat Panel", QStringLiteral("聊天面板"), { QStringLiteral("聊天窗口"), QStringLiteral("对话面板") } },
        { "Voice Questions", QStringLiteral("语音提问"), { QStringLiteral("语音问题") } },
    };
    const LocalizationBundle& bundle = L10n::resources();
    const auto path = bundle.pathForLocalization("zh-Hans");
    ASSERT_TRUE(path);
    const auto table = bundle.table(*path);
    ASSERT_TRUE(table);
    for (const Name& name : names) {
        int uses = 0;
        for (auto entry = table->cbegin(); entry != table->cend(); ++entry) {
            if (!entry.key().contains(QLatin1String(name.english)))
                continue;
            ++uses;
            EXPECT_TRUE(entry.value().contains(name.chinese))
                << "\"" << entry.key().toStdString() << "\" is \"" << entry.value().toStdString() << "\"";
            for (const QString& other : name.others)
                EXPECT_FALSE(entry.value().contains(other)) << entry.value().toStdString();
        }
        EXPECT_GE(uses, 2) << name.english;
    }
    // The tray's items are the panels' own names with the menu's ellipsis.
    for (const char* english : { "Agent Workbench", "Selection Assistant", "Chat Panel" }) {
        EXPECT_EQ(L10n::string(QString::fromUtf8(english) + u'…', AppLanguage::simplifiedChinese),
            L10n::string(QString::fromUtf8(english), AppLanguage::simplifiedChinese) + u'…')
            << english;
    }
}
