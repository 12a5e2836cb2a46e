#include "Support/Screenshots.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A palette as the desktop hands it to a Qt 6 program: the environment that picks the platform theme.
struct Source {
    const char* name;
    QStringList set;
    QStringList unset;
    // What the theme must have given, so a theme that failed to load does not pass as Fusion.
    const char* window;
};

// Qt 6.4's own KDE theme reading a Breeze Dark kdeglobals, installed system-wide as a distribution
// does (Debian 12 has no Qt 6 build of Plasma's platform theme; this is the theme Qt 6 programs use
// in a Plasma session there), and the Fusion style with the generic theme's default palette.
const QList<Source>& sources()
{
    static const QList<Source> list {
        {"kde-dark",
         {"XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5", "XDG_CONFIG_DIRS=" TOLVANE_TEST_DATA_DIR "/kde-dark"},
         {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"},
         "#202326"},
        {"fusion-light", {"QT_STYLE_OVERRIDE=fusion"}, {"XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION", "QT_QPA_PLATFORMTHEME"}, "#efefef"},
    };
    return list;
}

// The windows a user sees most, each from its own screenshot test: every settings page, the panes
// in the states that show their status texts, badges and red buttons (a missing agent program,
// granted access, the service in use, history with its sync warning, the overview's heatmap legend),
// the chat panel, the voice and selection cards and the agent workbench, in English and Chinese.
struct Screens {
    const char* program;
    const char* filter;
};

const QList<Screens>& screens()
{
    static const QList<Screens> list {
        { "tests_Settings",
            "SettingsWindowTest.Screenshots:AgentSettingsPaneTest.Screenshots:PermissionsSettingsPane.Screenshots:"
            "SpeechPaneScreenshots.*:ModelServicePanesScreenshots.*:HistorySettingsPaneTest.Screenshots:"
            "OverviewSettingsPane.ScreenshotsOfTheOverviewPage" },
        { "tests_Chat", "ChatPanelViewTest.Screenshots" },
        { "tests_VoiceAssistant", "VoiceAssistantCardTest.Screenshots" },
        { "tests_SelectionAssistant",
            "SelectionAssistantViewTest.Screenshots:SelectionAssistantTurnsTest.Screenshots" },
        { "tests_Agents", "AgentWorkbenchViewTest.Screenshots" },
    };
    return list;
}

} // namespace

// The screenshot tests measure every text (grey and coloured, on its own background) and check box
// outline in every picture they take; here they take them on the X server with the palette a desktop
// gives, not with the tests' own palettes.
TEST(ReadableStyleDesktop, TextReadsInTheDesktopsOwnPalettes)
{
    for (const Source& source : sources()) {
        const QString output = Screenshots::folder() + QStringLiteral("/desktop-palette-") + source.name;
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        for (const Screens& screen : screens()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const QString& name : source.unset)
                environment.remove(name);
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            for (const QString& pair : source.set)
                environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
            environment.insert(QStringLiteral("TOLVANE_SCREENSHOT_PALETTE"), QStringLiteral("desktop"));
            environment.insert(QStringLiteral("TOLVANE_EXPECTED_WINDOW_COLOR"), QString::fromLatin1(source.window));
            environment.insert(QStringLiteral("TEST_OUTPUT"), output);
            QProcess tests;
            tests.setProcessEnvironment(environment);
            tests.setProcessChannelMode(QProcess::MergedChannels);
            tests.start(QStringLiteral(TOLVANE_BINARY_DIR "/tests/") + screen.program,
                        {QStringLiteral("--gtest_filter=") + screen.filter});
            ASSERT_TRUE(tests.waitForFinished(240000)) << screen.program;
            const QString log = QString::fromUtf8(tests.readAll());
            EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit) << screen.program;
            EXPECT_EQ(tests.exitCode(), 0) << source.name << " " << screen.program << ":\n" << log.right(6000).toStdString();
            EXPECT_FALSE(log.contains(QLatin1String("[  SKIPPED ]"))) << screen.program;
            EXPECT_TRUE(log.contains(QLatin1String("[  PASSED  ]"))) << screen.program;
        }
        EXPECT_GE(QDir(output).entryList({QStringLiteral("*.png")}).size(), 20) << output.toStdString();
    }
}
