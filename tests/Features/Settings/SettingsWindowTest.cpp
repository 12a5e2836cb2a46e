#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Features/Settings/Panes/GeneralSettingsPane.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Features/Settings/SettingsSidebar.h"
#include "Features/Settings/SettingsWindow.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Page = SettingsWindow::Page;

class IdleHistorySync final : public VoiceHistorySyncing
{
public:
    void refreshConfiguration() override { }
    void stop() override { }
    std::optional<SaveError> save(const VoiceHistorySyncConfiguration&) override { return std::nullopt; }
    void syncNow() override { }
    State currentState() const override { return State::disabled(); }
    void addStateObserver(std::function<void(const State&)>) override { }
    VoiceHistorySyncConfiguration storedConfiguration() const override { return {}; }
};

class StillFileTranscription final : public FileTranscribing
{
public:
    FileTranscriptionPhase phase() const override { return current; }
    void cancel() override { }
    void shutdown() override { }
    void refreshConfiguration() override { }
    FileTranscriptionPhase current = FileTranscriptionPhase::idle;
};

class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearDefaults();
        defaults.setString("interfaceLanguage", "en");
    }
    void TearDown() override
    {
        window.reset();
        clearDefaults();
    }
    void clearDefaults()
    {
        for (const QString& key : defaults.keys())
            defaults.remove(key);
    }
    SettingsWindow& make()
    {
        window = std::make_unique<SettingsWindow>(store, sync, transcription);
        return *window;
    }
    // Makes the History page hold an edit that is not saved yet.
    QLineEdit& editSyncEndpoint()
    {
        HistorySettingsPane& history = window->historyPane();
        history.findChild<QPushButton*>("syncSettings")->click();
        auto* endpoint = history.findChild<QLineEdit*>("endpoint");
        endpoint->setText("https://example.org/sync");
        return *endpoint;
    }

    UserDefaults& defaults = UserDefaults::standard();
    QTemporaryDir dir;
    VoiceHistoryStore store {dir.filePath("history.json")};
    IdleHistorySync sync;
    StillFileTranscription transcription;
    std::unique_ptr<SettingsWindow> window;
};

QStringList labels(QWidget& widget)
{
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

} // namespace

TEST_F(SettingsWindowTest, ShowsTheRequestedPageOrKeepsTheOneShowing)
{
    SettingsWindow& settings = make();
    settings.show(std::nullopt);
    EXPECT_EQ(settings.currentPage(), Page::overview) << "a new window opens on Overview";
    settings.show(Page::history);
    EXPECT_EQ(settings.currentPage(), Page::history);
    settings.window().close();
    settings.show(std::nullopt);
    EXPECT_EQ(settings.currentPage(), Page::history);
    EXPECT_TRUE(settings.window().isVisible());

    // A click on empty space or a cleared selection never leaves the window without a page.
    auto* table = settings.sidebarView().findChild<QListWidget*>();
    table->clearSelection();
    EXPECT_EQ(settings.currentPage(), Page::history);
    ASSERT_EQ(table->selectedItems().size(), 1);
    EXPECT_EQ(table->row(table->selectedItems().first()), int(Page::history));

    EXPECT_TRUE(labels(settings.sidebarView()).contains("Version 1.0"));
}

TEST_F(SettingsWindowTest, UnsavedEditsHoldTheCloseAndTheLanguageChangeUntilTheUserDiscardsThem)
{
    SettingsWindow& settings = make();
    settings.show(Page::history);
    QLineEdit& endpoint = editSyncEndpoint();
    int questions = 0;
    bool discard = false;
    settings.onConfirmDiscard = [&] {
        ++questions;
        return discard;
    };
    QList<AppLanguage> languages;
    settings.onLanguageChanged = [&](AppLanguage language) { languages.append(language); };
    int unfocused = 0;
    settings.onFocusChanged = [&](bool focused) { unfocused += focused ? 0 : 1; };

    EXPECT_FALSE(settings.window().close()) << "Keep Editing";
    EXPECT_TRUE(settings.window().isVisible());
    EXPECT_EQ(endpoint.text(), "https://example.org/sync");
    settings.generalPane().changeLanguage(2);
    EXPECT_TRUE(languages.isEmpty());
    EXPECT_EQ(questions, 2);

    discard = true;
    settings.generalPane().changeLanguage(2);
    EXPECT_EQ(languages, QList<AppLanguage> {AppLanguage::simplifiedChinese});
    EXPECT_EQ(endpoint.text(), "") << "the edits were discarded";
    EXPECT_TRUE(settings.window().close());
    EXPECT_EQ(questions, 3) << "nothing left to ask about";
    EXPECT_GE(unfocused, 1) << "closing reports the focus gone";
}

TEST_F(SettingsWindowTest, RestoresItsFrameOnlyWhenItIsReadableAndOnAScreen)
{
    struct Case {
        const char* stored;
        std::optional<QRect> restored;
    };
    const QList<Case> cases {
        {"10 20 1200 800", QRect(10, 20, 1200, 800)},
        {"garbage", std::nullopt},
        {"10 20 1200", std::nullopt},
        {"-99999 -99999 1200 800", std::nullopt},
        {"10 20 1200 800 junk", std::nullopt},
    };
    for (const Case& c : cases) {
        defaults.setString(SettingsWindow::frameKey, c.stored);
        SettingsWindow& settings = make();
        if (c.restored)
            EXPECT_EQ(settings.window().geometry(), *c.restored) << c.stored;
        else
            EXPECT_EQ(settings.window().size(), QSize(1120, 760)) << c.stored;
        window.reset();
    }
    defaults.remove(SettingsWindow::frameKey);
    SettingsWindow& settings = make();
    settings.show(Page::general);
    settings.window().setGeometry(30, 40, 1100, 700);
    settings.window().close();
    EXPECT_EQ(defaults.string(SettingsWindow::frameKey), "30 40 1100 700");
}

TEST_F(SettingsWindowTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            defaults.setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            SettingsWindow& settings = make();
            settings.show(Page::general);
            QApplication::processEvents();
            Screenshots::save(settings.window(), QStringLiteral("settings-window-%1-%2").arg(language, dark ? "dark" : "light"));
            window.reset();
        }
    }
}
