#include "Features/Settings/Panes/HotkeySettingsPane.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Capture = HotkeySettingsPane::Capture;

// A key as the X server reports it: keycode (the native scan code) and keysym.
struct XKey {
    quint32 keycode;
    quint32 keysym;
    int qtKey;
};

const XKey leftControl {37, 0xffe3, Qt::Key_Control};
const XKey rightControl {105, 0xffe4, Qt::Key_Control};
const XKey leftShift {50, 0xffe1, Qt::Key_Shift};
const XKey rightAltGr {108, 0xfe03, Qt::Key_AltGr};
const XKey leftSuper {133, 0xffeb, Qt::Key_Meta};
const XKey space {65, 0x20, Qt::Key_Space};
const XKey escapeKey {9, 0xff1b, Qt::Key_Escape};
const XKey k {45, 0x6b, Qt::Key_K};
const XKey f5 {71, 0xffc2, Qt::Key_F5};

// One step of typing: a key going down (true) or up.
using Step = std::pair<XKey, bool>;

void send(QWidget& target, const Step& step)
{
    // The modifiers Qt reports are deliberately empty: the recorder must follow the keys themselves.
    QKeyEvent event(step.second ? QEvent::KeyPress : QEvent::KeyRelease, step.first.qtKey, Qt::NoModifier,
                    step.first.keycode, step.first.keysym, 0);
    QApplication::sendEvent(&target, &event);
}

void type(QWidget& target, const QList<Step>& steps)
{
    for (const Step& step : steps)
        send(target, step);
}

TriggerKey combination(std::uint16_t code, ModifierFlags modifiers, const QString& name)
{
    TriggerKey key;
    key.kind = TriggerKey::Kind::keyCode;
    key.keyCode = code;
    key.requiredModifiers = modifiers;
    key.displayName = name;
    return key;
}

TriggerKey modifierKey(TriggerKey::Modifier modifier, std::uint16_t code, const QString&)
{
    TriggerKey key;
    key.modifier = modifier;
    key.keyCode = code;
    key.displayName = TriggerKey::modifierKey(code)->name;
    return key;
}

Shortcut shortcut(ModifierFlags modifiers, std::uint16_t code, const QString& name)
{
    return Shortcut {modifiers, code, name};
}

constexpr ModifierFlags control = ModifierFlag::control;
constexpr ModifierFlags option = ModifierFlag::option;
constexpr ModifierFlags shift = ModifierFlag::shift;
constexpr ModifierFlags command = ModifierFlag::command;

class HotkeySettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    // A shown, active pane, so that its window gets the keys.
    std::unique_ptr<HotkeySettingsPane> shownPane()
    {
        auto pane = std::make_unique<HotkeySettingsPane>(defaults);
        pane->resize(900, 700);
        pane->show();
        pane->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        return pane;
    }

    UserDefaults defaults;
};

TEST_F(HotkeySettingsPaneTest, NothingStoredShowsDefaultsAndEmptyRows)
{
    HotkeySettingsPane pane(defaults);
    EXPECT_EQ(pane.keyLabel(Capture::hotkey)->text(), "Ctrl");
    EXPECT_EQ(pane.statusLabel(Capture::hotkey)->text(),
              "Hold your hotkey to record. Release it to insert the transcription.");
    EXPECT_EQ(pane.clearButton(Capture::hotkey), nullptr);
    for (Capture which : {Capture::refinedDictation, Capture::question, Capture::agentQuestion,
                          Capture::selectionVoice, Capture::shortcut, Capture::agentShortcut,
                          Capture::selectionAssistantShortcut}) {
        EXPECT_EQ(pane.keyLabel(which)->text(), "Not set") << int(which);
        EXPECT_FALSE(pane.clearButton(which)->isEnabled()) << int(which);
    }
    EXPECT_EQ(pane.statusLabel(Capture::shortcut)->text(),
              "No shortcut yet. Record one to open the chat panel from any app.");
    EXPECT_TRUE(pane.conflictNote(Capture::shortcut)->isHidden());
    EXPECT_TRUE(pane.shortcutConflictNote()->isHidden());
    EXPECT_TRUE(defaults.keys().isEmpty()) << "rendering writes nothing";
}

TEST_F(HotkeySettingsPaneTest, ClashesBetweenHoldKeysAndShortcuts)
{
    const TriggerKey controlSpace = combination(49, control, "⌃ Space");
    const TriggerKey spaceAlone = combination(49, 0, "Space");
    const TriggerKey right = modifierKey(TriggerKey::Modifier::control, 62, "Right Control");
    const TriggerKey left = modifierKey(TriggerKey::Modifier::control, 59, "Left Control");
    struct Case {
        const char* what;
        TriggerKey hold;
        std::variant<TriggerKey, Shortcut> other;
        bool clash;
    };
    const Case cases[] = {
        {"⌃Space against ⌃⇧Space", controlSpace, shortcut(control | shift, 49, "Space"), false},
        {"⌃Space against the shortcut ⌃Space", controlSpace, shortcut(control, 49, "Space"), true},
        {"Space against the shortcut ⌃Space", spaceAlone, shortcut(control, 49, "Space"), true},
        {"a modifier key against a shortcut", right, shortcut(control, 62, "X"), false},
        {"⌃Space against the hold key ⌃⇧Space", controlSpace, combination(49, control | shift, "⌃⇧ Space"), false},
        {"⌃Space against the hold key Space", controlSpace, spaceAlone, true},
        {"Left Control against Right Control", left, right, false},
        {"default Control against Right Control", TriggerKey::defaultKey(), right, true},
        {"Right Control against ⌃Space", right, controlSpace, true},
    };
    for (const Case& c : cases) {
        if (const auto* key = std::get_if<TriggerKey>(&c.other)) {
            EXPECT_EQ(c.hold.conflicts(*key), c.clash) << c.what;
            EXPECT_EQ(key->conflicts(c.hold), c.clash) << c.what << " (reversed)";
        } else {
            EXPECT_EQ(HotkeySettingsPane::holdKey(c.hold, std::get<Shortcut>(c.other)), c.clash) << c.what;
        }
    }
}

TEST_F(HotkeySettingsPaneTest, ChatShortcutThatAlsoPressesTheDictationKeyShowsTheOverlapNote)
{
    const struct {
        ModifierFlags modifiers;
        bool shown;
    } cases[] = {{control, true}, {option, false}, {control | shift, true}};
    for (const auto& c : cases) {
        UserDefaults fresh;
        shortcut(c.modifiers, 49, "Space").save(fresh, Shortcut::chatPanelPrefix);
        HotkeySettingsPane pane(fresh);
        EXPECT_EQ(!pane.conflictNote(Capture::shortcut)->isHidden(), c.shown) << c.modifiers;
        EXPECT_EQ(pane.conflictNote(Capture::shortcut)->text(),
                  "Pressing it also starts a recording, which is cancelled as the panel opens.");
    }
}

TEST_F(HotkeySettingsPaneTest, EscapeAndPageSwitchCancelACapture)
{
    auto pane = shownPane();
    pane->beginCapture(Capture::hotkey);
    type(*pane, {{escapeKey, true}});
    EXPECT_FALSE(pane->capturing());
    EXPECT_EQ(pane->statusLabel(Capture::hotkey)->text(), "Capture cancelled. Your hotkey has not changed.");

    QStackedWidget stack;
    auto* raw = new HotkeySettingsPane(defaults);
    stack.addWidget(raw);
    stack.addWidget(new QWidget);
    stack.show();
    stack.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    raw->beginCapture(Capture::agentShortcut);
    raw->beginCapture(Capture::question);
    EXPECT_EQ(raw->capturing(), Capture::agentShortcut) << "a second Record waits for the first to end";
    stack.setCurrentIndex(1);
    EXPECT_FALSE(raw->capturing());
    EXPECT_EQ(raw->statusLabel(Capture::agentShortcut)->text(), "Capture cancelled. Your shortcut has not changed.");
    EXPECT_TRUE(defaults.keys().isEmpty());
}

TEST_F(HotkeySettingsPaneTest, ShortcutWithoutAModifierOrOfOnlyAModifierIsIgnored)
{
    auto pane = shownPane();
    pane->beginCapture(Capture::shortcut);
    const QString prompt = pane->statusLabel(Capture::shortcut)->text();
    EXPECT_EQ(prompt, "Press a key while holding Ctrl, Alt, Shift or Super. Escape cancels.") << "keys named as elsewhere";
    type(*pane, {{k, true}, {k, false}, {leftControl, true}, {leftControl, false}, {leftShift, true}});
    EXPECT_EQ(pane->capturing(), Capture::shortcut);
    EXPECT_EQ(pane->statusLabel(Capture::shortcut)->text(), prompt);
    EXPECT_TRUE(defaults.keys().isEmpty());
    type(*pane, {{k, true}});
    EXPECT_FALSE(pane->capturing()) << "Shift still held makes K a shortcut";
    EXPECT_EQ(Shortcut::load(defaults, Shortcut::chatPanelPrefix), shortcut(shift, 40, "K"));
}

TEST_F(HotkeySettingsPaneTest, AcceptedCapturesWriteTheirKeysAndReportOnce)
{
    const QStringList triggerNames {"triggerKeyKind", "triggerKeyCode", "triggerKeyDisplayName",
                                    "triggerKeyRequiredModifiers"};
    const auto triggerKeys = [&](const QString& prefix, bool modifier) {
        QStringList keys;
        for (const QString& name : triggerNames)
            keys.append(prefix + name);
        if (modifier)
            keys.append(prefix + "triggerKeyModifier");
        return keys;
    };
    const auto shortcutKeys = [](const QString& prefix) {
        return QStringList {prefix + "shortcutModifiers", prefix + "shortcutKeyCode", prefix + "shortcutKeyName"};
    };
    struct Case {
        Capture which;
        QList<Step> steps;
        QStringList written;
        std::variant<TriggerKey, Shortcut> stored;
    };
    const Case cases[] = {
        {Capture::hotkey, {{rightControl, true}}, triggerKeys("", true),
         modifierKey(TriggerKey::Modifier::control, 62, "Right Control")},
        {Capture::hotkey, {{leftControl, true}, {space, true}}, triggerKeys("", true),
         modifierKey(TriggerKey::Modifier::control, 59, "Left Control")},
        {Capture::hotkey, {{f5, true}}, triggerKeys("", false), combination(96, 0, "F5")},
        {Capture::refinedDictation, {{rightAltGr, true}, {k, true}},
         triggerKeys("refinedDictation.trigger.", false), combination(40, option, "⌥ K")},
        {Capture::question, {{rightAltGr, true}, {rightAltGr, false}}, triggerKeys("voiceAssistant.trigger.", true),
         modifierKey(TriggerKey::Modifier::option, 61, "Right Option")},
        {Capture::agentQuestion, {{leftShift, true}, {leftControl, true}, {leftControl, false}, {leftShift, false}},
         triggerKeys("agentVoiceQuestion.trigger.", true),
         modifierKey(TriggerKey::Modifier::shift, 56, "Left Shift")},
        {Capture::selectionVoice, {{leftSuper, true}, {k, true}}, triggerKeys("selectionAssistantVoice.trigger.", false),
         combination(40, command, "⌘ K")},
        {Capture::shortcut, {{leftControl, true}, {space, true}}, shortcutKeys(""), shortcut(control, 49, "Space")},
        {Capture::agentShortcut, {{leftControl, true}, {leftShift, true}, {k, true}}, shortcutKeys("agents.shortcut."),
         shortcut(control | shift, 40, "K")},
        {Capture::selectionAssistantShortcut, {{rightAltGr, true}, {space, true}},
         shortcutKeys("selectionAssistant.shortcut."), shortcut(option, 49, "Space")},
    };
    for (const Case& c : cases) {
        defaults.keys();
        for (const QString& key : defaults.keys())
            defaults.remove(key);
        auto pane = shownPane();
        int reports = 0;
        std::optional<TriggerKey> reportedKey;
        std::optional<Shortcut> reportedShortcut;
        const auto onKey = [&](const std::optional<TriggerKey>& key) { ++reports, reportedKey = key; };
        const auto onShortcut = [&](const std::optional<Shortcut>& s) { ++reports, reportedShortcut = s; };
        pane->onHotkeyChanged = [&](const TriggerKey& key) { ++reports, reportedKey = key; };
        pane->onRefinedDictationKeyChanged = pane->onQuestionKeyChanged = pane->onAgentQuestionKeyChanged =
            pane->onSelectionVoiceKeyChanged = onKey;
        pane->onShortcutChanged = pane->onAgentShortcutChanged = pane->onSelectionAssistantShortcutChanged =
            onShortcut;
        pane->beginCapture(c.which);
        type(*pane, c.steps);
        const QString what = pane->keyLabel(c.which)->text();
        EXPECT_FALSE(pane->capturing()) << what.toStdString();
        QStringList written = defaults.keys();
        written.sort();
        QStringList expected = c.written;
        expected.sort();
        EXPECT_EQ(written, expected) << int(c.which);
        EXPECT_EQ(reports, 1) << int(c.which);
        if (const auto* key = std::get_if<TriggerKey>(&c.stored)) {
            const QString prefix = c.written.first().chopped(QString("triggerKeyKind").size());
            EXPECT_EQ(TriggerKey::load(defaults, prefix), *key) << int(c.which);
            EXPECT_EQ(reportedKey, *key) << int(c.which);
        } else {
            const QString prefix = c.written.first().chopped(QString("shortcutModifiers").size());
            const Shortcut& expectedShortcut = std::get<Shortcut>(c.stored);
            EXPECT_EQ(Shortcut::load(defaults, prefix), expectedShortcut) << int(c.which);
            EXPECT_EQ(reportedShortcut, expectedShortcut) << int(c.which);
        }
    }
}

TEST_F(HotkeySettingsPaneTest, RefusedCapturesWriteNothingAndSayWhy)
{
    struct Case {
        const char* what;
        std::function<void(UserDefaults&)> stored;
        Capture which;
        QList<Step> steps;
        QString message;
    };
    const Case cases[] = {
        {"Right Control as the refine key against the default dictation key", [](UserDefaults&) {},
         Capture::refinedDictation, {{rightControl, true}, {rightControl, false}},
         "This key conflicts with Hold to record. Choose a different key."},
        {"Reset to Control against the question key Right Control",
         [](UserDefaults& d) {
             modifierKey(TriggerKey::Modifier::control, 59, "Left Control").save(d, "");
             modifierKey(TriggerKey::Modifier::control, 62, "Right Control").save(d, "voiceAssistant.trigger.");
         },
         Capture::hotkey, {}, "This key conflicts with Hold to ask. Choose a different key."},
        {"option and K against the question key Right Option",
         [](UserDefaults& d) {
             modifierKey(TriggerKey::Modifier::option, 61, "Right Option").save(d, "voiceAssistant.trigger.");
         },
         Capture::agentQuestion, {{rightAltGr, true}, {k, true}},
         "This key conflicts with Hold to ask. Choose a different key."},
        {"⌘F5 as the chat shortcut against the question key F5",
         [](UserDefaults& d) { combination(96, 0, "F5").save(d, "voiceAssistant.trigger."); }, Capture::shortcut,
         {{leftSuper, true}, {f5, true}}, "This key conflicts with Hold to ask. Choose a different key."},
        {"F5 as the question key against the chat shortcut ⌘F5",
         [](UserDefaults& d) { shortcut(command, 96, "F5").save(d, ""); }, Capture::question, {{f5, true}},
         "This key conflicts with Chat Panel. Choose a different key."},
        {"the agent shortcut equal to the chat shortcut",
         [](UserDefaults& d) { shortcut(control, 40, "K").save(d, ""); }, Capture::agentShortcut,
         {{leftControl, true}, {k, true}},
         "This shortcut is already assigned to the other panel. Choose a different key."},
    };
    for (const Case& c : cases) {
        UserDefaults fresh;
        c.stored(fresh);
        const QStringList before = fresh.keys();
        QMap<QString, QJsonValue> values;
        for (const QString& key : before)
            values.insert(key, *fresh.json(key));
        HotkeySettingsPane pane(fresh);
        pane.show();
        pane.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
        int reports = 0;
        pane.onHotkeyChanged = [&](const TriggerKey&) { ++reports; };
        pane.onQuestionKeyChanged = pane.onAgentQuestionKeyChanged = pane.onRefinedDictationKeyChanged =
            [&](const std::optional<TriggerKey>&) { ++reports; };
        pane.onShortcutChanged = pane.onAgentShortcutChanged = [&](const std::optional<Shortcut>&) { ++reports; };
        if (c.steps.isEmpty()) {
            pane.apply(TriggerKey::defaultKey());
        } else {
            pane.beginCapture(c.which);
            type(pane, c.steps);
        }
        EXPECT_FALSE(pane.capturing()) << c.what;
        EXPECT_EQ(pane.statusLabel(c.which)->text(), c.message) << c.what;
        const QLabel* status = pane.statusLabel(c.which);
        EXPECT_EQ(status->palette().color(status->foregroundRole()),
                  PanelTheme::systemRed().resolved(pane.palette()))
            << c.what;
        EXPECT_EQ(reports, 0) << c.what;
        EXPECT_EQ(fresh.keys(), before) << c.what;
        for (const QString& key : before)
            EXPECT_EQ(*fresh.json(key), values.value(key)) << c.what;
    }
}

TEST_F(HotkeySettingsPaneTest, KeysOfOtherWindowsPassThroughDuringACapture)
{
    auto pane = shownPane();
    pane->beginCapture(Capture::hotkey);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The pane's window is no longer the active one: nothing is taken from it either.
    send(*pane, {leftControl, true});
    send(other, {f5, true});
    EXPECT_EQ(pane->capturing(), Capture::hotkey);
    EXPECT_TRUE(defaults.keys().isEmpty());
    pane->stopCapture();
}

TEST_F(HotkeySettingsPaneTest, NotesThatComeGoOrGrowMoveNoControl)
{
    // The chat shortcut overlaps the default dictation key and equals the agent shortcut, so both
    // rows start with every note they have.
    shortcut(control, 49, "Space").save(defaults, Shortcut::chatPanelPrefix);
    shortcut(control, 49, "Space").save(defaults, Shortcut::agentWorkbenchPrefix);
    auto pane = shownPane();
    const auto controls = [&] {
        QStringList places;
        for (QPushButton* button : pane->findChildren<QPushButton*>()) {
            const QPoint at = button->mapTo(pane.get(), QPoint());
            places.append(QStringLiteral("%1 at %2,%3").arg(button->text()).arg(at.x()).arg(at.y()));
        }
        return places;
    };
    // Layouts settle in steps: the page, then the scroll area around it.
    const auto settle = [] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    };
    settle();
    const QStringList before = controls();

    for (Capture which : {Capture::hotkey, Capture::refinedDictation, Capture::question, Capture::agentQuestion,
                          Capture::selectionVoice, Capture::shortcut, Capture::agentShortcut,
                          Capture::selectionAssistantShortcut}) {
        pane->beginCapture(which);
        settle();
        EXPECT_EQ(controls(), before) << "the prompt of row " << int(which);
        pane->stopCapture();
        settle();
        EXPECT_EQ(controls(), before) << "the cancellation of row " << int(which);
    }
    // A refusal in red, then the other panel's notes going away.
    pane->beginCapture(Capture::selectionAssistantShortcut);
    type(*pane, {{leftControl, true}, {space, true}, {space, false}, {leftControl, false}});
    ASSERT_EQ(pane->statusLabel(Capture::selectionAssistantShortcut)->text(),
              "This shortcut is already assigned to the other panel. Choose a different key.");
    settle();
    EXPECT_EQ(controls(), before);
    pane->clear(Capture::shortcut);
    ASSERT_FALSE(pane->conflictNote(Capture::shortcut)->isVisible() || pane->shortcutConflictNote()->isVisible());
    settle();
    EXPECT_EQ(controls(), before);
}

TEST_F(HotkeySettingsPaneTest, Screenshots)
{
    shortcut(control, 49, "Space").save(defaults, "");
    shortcut(control, 49, "Space").save(defaults, "agents.shortcut.");
    combination(40, option, "⌥ K").save(defaults, "voiceAssistant.trigger.");
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            HotkeySettingsPane pane(defaults);
            pane.setAutoFillBackground(true);
            pane.resize(900, 1000);
            pane.show();
            pane.beginCapture(Capture::refinedDictation);
            QApplication::processEvents();
            Screenshots::save(pane, QStringLiteral("shortcuts-%1-%2").arg(language, dark ? "dark" : "light"));
            pane.stopCapture();
        }
    }
}

} // namespace
