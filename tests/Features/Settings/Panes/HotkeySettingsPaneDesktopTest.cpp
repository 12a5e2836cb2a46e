#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/Panes/HotkeySettingsPane.h"
#include "Features/Settings/SettingsWindow.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

using Capture = HotkeySettingsPane::Capture;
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
    std::optional<VoiceHistorySyncConfiguration> storedConfiguration() const override
    {
        return VoiceHistorySyncConfiguration {};
    }
    void reloadStoredConfiguration(std::function<void(const VoiceHistorySyncConfiguration&)>) override { }
};

class IdleFileTranscription final : public FileTranscribing
{
public:
    FileTranscriptionPhase phase() const override { return FileTranscriptionPhase::idle; }
    void cancel() override { }
    void shutdown() override { }
    void refreshConfiguration() override { }
};

// The real settings window on its Shortcuts page, with the keys coming from the X server as a person
// types them.
class HotkeySettingsPaneDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : defaults.keys())
            defaults.remove(key);
        defaults.setString("interfaceLanguage", "en");
        settings = std::make_unique<SettingsWindow>(store, sync, transcription);
        settings->show(Page::shortcuts);
        ASSERT_TRUE(waitUntil([&] { return settings->window().isActiveWindow(); }))
            << "the window manager never gave the settings window the focus";
    }

    void TearDown() override
    {
        settings.reset();
        for (const QString& key : defaults.keys())
            defaults.remove(key);
    }

    HotkeySettingsPane& pane() { return settings->hotkeyPane(); }

    // Starts a recording the way a person does, with a click on its button.
    void record(const QString& button, Capture which)
    {
        QPushButton* found = nullptr;
        for (auto* candidate : pane().findChildren<QPushButton*>())
            if (candidate->text() == button)
                found = candidate;
        ASSERT_NE(found, nullptr) << button.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
        ASSERT_EQ(pane().capturing(), which);
    }

    UserDefaults& defaults = UserDefaults::standard();
    QTemporaryDir dir;
    VoiceHistoryStore store {dir.filePath("history.json")};
    IdleHistorySync sync;
    IdleFileTranscription transcription;
    std::unique_ptr<SettingsWindow> settings;
};

// The colour a label's text is drawn in, as the window shows it: of its pixels, the one least like
// the background at its far end.
QColor inkOf(QWidget& window, const QLabel& label)
{
    const QImage shot = window.grab().toImage();
    const QRect area(label.mapTo(&window, QPoint(0, 0)), label.size());
    const QColor background = shot.pixelColor(area.right() - 1, area.center().y());
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    QColor ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x)
            if (distance(shot.pixelColor(x, y), background) > distance(ink, background))
                ink = shot.pixelColor(x, y);
    return ink;
}

TriggerKey modifierKey(TriggerKey::Modifier modifier, std::uint16_t code)
{
    TriggerKey key;
    key.modifier = modifier;
    key.keyCode = code;
    key.displayName = TriggerKey::modifierKey(code)->name;
    return key;
}

} // namespace

TEST_F(HotkeySettingsPaneDesktop, RightControlIsStoredAsTheRightHandKey)
{
    record("Record Hotkey", Capture::hotkey);
    sendKeys({"down:Control_R", "up:Control_R"});
    ASSERT_TRUE(waitUntil([&] { return !pane().capturing(); }));
    EXPECT_EQ(TriggerKey::load(defaults, ""), modifierKey(TriggerKey::Modifier::control, 62));
    EXPECT_EQ(pane().keyLabel(Capture::hotkey)->text(), "Right Ctrl");
}

// Control is taken as it goes down. Were the recording still running, the Space pressed with it
// would become the hotkey instead, and the Space would also click the focused Record button and start
// a new recording.
TEST_F(HotkeySettingsPaneDesktop, ControlGoingDownIsSavedAndTheSpaceAfterItIsNotRecorded)
{
    record("Record Hotkey", Capture::hotkey);
    sendKeys({"down:Control_L", "sleep:200", "down:space", "up:space", "up:Control_L"});
    ASSERT_TRUE(waitUntil([&] { return TriggerKey::load(defaults, "").has_value(); }));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(pane().capturing());
    EXPECT_EQ(TriggerKey::load(defaults, ""), modifierKey(TriggerKey::Modifier::control, 59));
    QLabel* status = pane().statusLabel(Capture::hotkey);
    EXPECT_EQ(status->text(), "Saved. Hold Left Ctrl to record, then release to finish.");
    const QColor green = PanelTheme::systemGreen().resolved(status->palette());
    const QColor ink = inkOf(settings->window(), *status);
    EXPECT_LT(std::abs(ink.red() - green.red()) + std::abs(ink.green() - green.green())
                  + std::abs(ink.blue() - green.blue()),
              60)
        << "drawn in " << ink.name().toStdString();
    Screenshots::save(settings->window(), "shortcuts-desktop-saved-left-control");
}

// The layout's Right Alt (Alt_R or AltGr) is the right option key.
TEST_F(HotkeySettingsPaneDesktop, RightAltHeldWithKGivesOptionAndK)
{
    record("Record Question Key", Capture::question);
    sendKeys({"down:Alt_R", "sleep:100", "down:k", "up:k", "up:Alt_R"});
    ASSERT_TRUE(waitUntil([&] { return !pane().capturing(); }));
    const std::optional<TriggerKey> stored = TriggerKey::load(defaults, "voiceAssistant.trigger.");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, TriggerKey::Kind::keyCode);
    EXPECT_EQ(stored->keyCode, 40);
    EXPECT_EQ(stored->requiredModifiers, ModifierFlags(ModifierFlag::option));
    EXPECT_EQ(pane().keyLabel(Capture::question)->text(), "Alt+K");
}

TEST_F(HotkeySettingsPaneDesktop, KeysTypedIntoAnotherWindowOfTheApplicationReachIt)
{
    record("Record Hotkey", Capture::hotkey);
    QLineEdit other;
    other.setWindowTitle("Another window");
    other.resize(300, 40);
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }))
        << "the window manager never gave the other window the focus";
    sendKeys({"down:k", "up:k", "down:Control_R", "up:Control_R"});
    EXPECT_TRUE(waitUntil([&] { return other.text() == "k"; })) << other.text().toStdString();
    EXPECT_FALSE(TriggerKey::load(defaults, "")) << "the keys of the other window are no hotkey";
    EXPECT_EQ(pane().keyLabel(Capture::hotkey)->text(), "Ctrl");
}
