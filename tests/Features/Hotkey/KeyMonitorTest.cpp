#include "Fakes/FakeEventTap.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Hotkey/KeyMonitor.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using Disposition = EventTap::Disposition;
using Type = KeyEvent::Type;
using Hold = KeyMonitor::Hold;
using namespace ModifierFlag;

constexpr Disposition pass = Disposition::pass;
constexpr Disposition swallow = Disposition::swallow;

constexpr std::uint16_t keyA = 0, keyK = 40, escapeKey = 53, leftCommandKey = 55, leftOptionKey = 58,
                        leftControlKey = 59, rightOptionKey = 61, rightControlKey = 62, fnKey = 63, f5 = 96, f6 = 97;
constexpr ModifierFlags leftCtrl = control | leftControl, rightCtrl = control | rightControl,
                        leftCmd = command | leftCommand, leftShiftFlags = shift | leftShift;

KeyEvent flagsChanged(std::uint16_t keyCode, ModifierFlags flags)
{
    return {Type::flagsChanged, keyCode, flags, false, {}};
}
KeyEvent keyDown(std::uint16_t keyCode, ModifierFlags flags = 0)
{
    return {Type::keyDown, keyCode, flags, false, {}};
}
KeyEvent repeat(std::uint16_t keyCode, ModifierFlags flags = 0)
{
    return {Type::keyDown, keyCode, flags, true, {}};
}
KeyEvent keyUp(std::uint16_t keyCode, ModifierFlags flags = 0)
{
    return {Type::keyUp, keyCode, flags, false, {}};
}
KeyEvent tapDisabled()
{
    return {Type::tapDisabled, 0, 0, false, {}};
}

TriggerKey modifierKey(TriggerKey::Modifier modifier, std::uint16_t keyCode, const QString& name)
{
    return {TriggerKey::Kind::modifier, modifier, keyCode, name, 0};
}
TriggerKey codeKey(std::uint16_t keyCode, ModifierFlags required, const QString& name)
{
    return {TriggerKey::Kind::keyCode, std::nullopt, keyCode, name, required};
}

QString holdName(Hold hold)
{
    switch (hold) {
    case Hold::dictation: return "dictation";
    case Hold::refinedDictation: return "refinedDictation";
    case Hold::question: return "question";
    case Hold::agentQuestion: return "agentQuestion";
    case Hold::selectionVoice: return "selectionVoice";
    }
    return "?";
}

// A monitor on a running fake tap whose callbacks write to a log.
struct Rig {
    UserDefaults defaults;
    FakeEventTap tap;
    ManualScheduler scheduler;
    KeyMonitor monitor{defaults, tap, scheduler};
    QStringList log;

    Rig()
    {
        monitor.onHoldDown = [this](Hold hold) { log << "down " + holdName(hold); };
        monitor.onHoldUp = [this](Hold hold) { log << "up " + holdName(hold); };
        monitor.onHoldInterrupted = [this] { log << "interrupted"; };
        monitor.onCancelQuestion = [this] { log << "cancel"; };
        monitor.onShortcut = [this] { log << "chat"; };
        monitor.onAgentShortcut = [this] { log << "agent"; };
        monitor.onSelectionAssistantShortcut = [this] { log << "selection"; };
        monitor.start();
    }
};

struct Step {
    std::optional<KeyEvent> event;
    Disposition expected = pass;
    std::function<void(Rig&)> action;
};
Step send(const KeyEvent& event, Disposition expected)
{
    return {event, expected, nullptr};
}
Step act(std::function<void(Rig&)> action)
{
    return {std::nullopt, pass, std::move(action)};
}
Step deliver()
{
    return act([](Rig& rig) { rig.scheduler.runPending(); });
}

struct Case {
    const char* name;
    std::function<void(KeyMonitor&)> configure;
    std::vector<Step> steps;
    QStringList callbacks;
};

} // namespace

TEST(KeyMonitor, HandlesEveryKindOfEventAsItsBindingsSay)
{
    const std::vector<Case> cases = {
        {"default: Control on either side holds dictation; other keys pass during the hold",
         nullptr,
         {send(flagsChanged(leftControlKey, leftCtrl), swallow), send(keyDown(keyA, leftCtrl), pass),
          send(keyUp(keyA, leftCtrl), pass), send(flagsChanged(leftControlKey, 0), swallow),
          send(flagsChanged(rightControlKey, rightCtrl), swallow), send(flagsChanged(rightControlKey, 0), swallow)},
         {"down dictation", "up dictation", "down dictation", "up dictation"}},

        {"default: with both Control keys down, only the one that started the hold ends it",
         nullptr,
         {send(flagsChanged(leftControlKey, leftCtrl), swallow),
          send(flagsChanged(rightControlKey, leftCtrl | rightCtrl), swallow),
          send(flagsChanged(leftControlKey, rightCtrl), swallow), send(flagsChanged(rightControlKey, 0), swallow)},
         {"down dictation", "up dictation"}},

        {"Right Option: Left Option does nothing, and its own device bit decides while Left Option is held",
         [](KeyMonitor& m) { m.setTriggerKey(modifierKey(TriggerKey::Modifier::option, rightOptionKey, "Right Alt")); },
         {send(flagsChanged(leftOptionKey, option | leftOption), pass),
          send(flagsChanged(rightOptionKey, option | leftOption | rightOption), swallow),
          send(flagsChanged(rightOptionKey, option | leftOption), swallow), send(flagsChanged(leftOptionKey, 0), pass)},
         {"down dictation", "up dictation"}},

        {"Fn: no device bits, so each change of the key toggles the hold",
         [](KeyMonitor& m) { m.setTriggerKey(modifierKey(TriggerKey::Modifier::function, fnKey, "Fn")); },
         {send(flagsChanged(fnKey, function), swallow), send(flagsChanged(fnKey, function), swallow),
          send(flagsChanged(fnKey, 0), swallow)},
         {"down dictation", "up dictation"}},

        {"Command+F5: plain F5 passes; releasing Command first ends the hold and F5's key-up is still swallowed",
         [](KeyMonitor& m) { m.setTriggerKey(codeKey(f5, command, "⌘ F5")); },
         {send(keyDown(f5), pass), send(keyUp(f5), pass), send(flagsChanged(leftCommandKey, leftCmd), pass),
          send(keyDown(f5, leftCmd), swallow), send(repeat(f5, leftCmd), swallow), deliver(),
          act([](Rig& rig) { EXPECT_EQ(rig.log, QStringList{"down dictation"}); }),
          send(flagsChanged(leftCommandKey, 0), pass), deliver(),
          act([](Rig& rig) { EXPECT_EQ(rig.log, QStringList({"down dictation", "up dictation"})); }),
          send(keyUp(f5), swallow), send(keyDown(f5), pass)},
         {"down dictation", "up dictation"}},

        {"F5 without modifiers: autorepeats are swallowed without a second hold, whatever the modifiers",
         [](KeyMonitor& m) { m.setTriggerKey(codeKey(f5, 0, "F5")); },
         {send(keyDown(f5, leftCmd), swallow), send(repeat(f5, leftCmd), swallow), send(repeat(f5), swallow),
          send(keyUp(f5), swallow)},
         {"down dictation", "up dictation"}},

        {"shortcut Command+Shift+K: extra Option passes, Fn and Caps Lock are ignored, autorepeats pass",
         [](KeyMonitor& m) { m.setShortcut(Shortcut{command | shift, keyK, "K"}); },
         {send(keyDown(keyK, leftCmd | leftShiftFlags), swallow), send(keyUp(keyK, leftCmd | leftShiftFlags), pass),
          send(keyDown(keyK, leftCmd | leftShiftFlags | option | leftOption), pass),
          send(keyDown(keyK, leftCmd), pass),
          send(keyDown(keyK, leftCmd | leftShiftFlags | function | 0x10000), swallow),
          send(repeat(keyK, leftCmd | leftShiftFlags), pass)},
         {"chat", "chat"}},

        {"equal shortcuts: selection assistant first, then chat panel, then agent workbench",
         [](KeyMonitor& m) {
             m.setShortcut(Shortcut{command, keyK, "K"});
             m.setAgentShortcut(Shortcut{command, keyK, "K"});
             m.setSelectionAssistantShortcut(Shortcut{command, keyK, "K"});
         },
         {send(keyDown(keyK, leftCmd), swallow),
          act([](Rig& rig) { rig.monitor.setSelectionAssistantShortcut(std::nullopt); }),
          send(keyDown(keyK, leftCmd), swallow), act([](Rig& rig) { rig.monitor.setShortcut(std::nullopt); }),
          send(keyDown(keyK, leftCmd), swallow)},
         {"selection", "chat", "agent"}},

        {"Escape while intercepted: reported once per press, its autorepeats and key-up swallowed even after the "
         "interception ends; otherwise it passes",
         [](KeyMonitor& m) { m.setInterceptQuestionEscape(true); },
         {send(keyDown(escapeKey), swallow), send(repeat(escapeKey), swallow), send(keyUp(escapeKey), swallow),
          send(keyDown(escapeKey, leftCmd), swallow),
          act([](Rig& rig) { rig.monitor.setInterceptQuestionEscape(false); }), send(repeat(escapeKey), swallow),
          send(keyUp(escapeKey), swallow), send(keyDown(escapeKey), pass), send(keyUp(escapeKey), pass)},
         {"cancel", "cancel"}},

        {"two holds on one key: only the earlier fires; a key for either side serves the other side",
         [](KeyMonitor& m) {
             m.setTriggerKey(modifierKey(TriggerKey::Modifier::option, rightOptionKey, "Right Alt"));
             m.setRefinedDictationKey(modifierKey(TriggerKey::Modifier::option, rightOptionKey, "Right Alt"));
             m.setQuestionKey(modifierKey(TriggerKey::Modifier::option, 0, "Alt"));
         },
         {send(flagsChanged(rightOptionKey, option | rightOption), swallow),
          send(flagsChanged(rightOptionKey, 0), swallow),
          send(flagsChanged(leftOptionKey, option | leftOption), swallow),
          send(flagsChanged(leftOptionKey, 0), swallow)},
         {"down dictation", "up dictation", "down question", "up question"}},

        {"a second hold key during a hold is swallowed but starts nothing",
         [](KeyMonitor& m) { m.setSelectionVoiceKey(codeKey(f5, 0, "F5")); },
         {send(flagsChanged(leftControlKey, leftCtrl), swallow), send(keyDown(f5, leftCtrl), swallow),
          send(keyUp(f5, leftCtrl), swallow), send(flagsChanged(leftControlKey, 0), swallow),
          send(keyDown(f5), swallow), send(keyUp(f5), swallow)},
         {"down dictation", "up dictation", "down selectionVoice", "up selectionVoice"}},

        {"a combination released during another hold can later start its own",
         [](KeyMonitor& m) {
             m.setTriggerKey(codeKey(f6, 0, "F6"));
             m.setAgentQuestionKey(codeKey(f5, command, "⌘ F5"));
         },
         {send(keyDown(f6), swallow), send(flagsChanged(leftCommandKey, leftCmd), pass),
          send(keyDown(f5, leftCmd), swallow), send(keyUp(f5, leftCmd), swallow), send(keyUp(f6, leftCmd), swallow),
          send(keyDown(f5, leftCmd), swallow), send(keyUp(f5, leftCmd), swallow)},
         {"down dictation", "up dictation", "down agentQuestion", "up agentQuestion"}},

        {"a callback posted before resetHolds is not delivered",
         nullptr,
         {send(flagsChanged(leftControlKey, leftCtrl), swallow), act([](Rig& rig) { rig.monitor.resetHolds(); }),
          deliver(), act([](Rig& rig) { EXPECT_TRUE(rig.log.isEmpty()); }),
          send(flagsChanged(leftControlKey, 0), swallow), send(flagsChanged(rightControlKey, rightCtrl), swallow)},
         {"down dictation"}},

        {"tap disabled: an active hold is interrupted without its up, the tap is re-enabled",
         nullptr,
         {send(flagsChanged(leftControlKey, leftCtrl), swallow), deliver(), send(tapDisabled(), pass),
          deliver(), send(flagsChanged(leftControlKey, 0), swallow), send(tapDisabled(), pass),
          act([](Rig& rig) { EXPECT_EQ(rig.tap.reenableCount, 2); })},
         {"down dictation", "interrupted"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.configure)
            c.configure(rig.monitor);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.action) {
                step.action(rig);
                continue;
            }
            const QStringList before = rig.log;
            EXPECT_EQ(rig.tap.send(*step.event), step.expected);
            EXPECT_EQ(rig.log, before) << "callbacks run later, never inside the tap";
        }
        rig.scheduler.runPending();
        EXPECT_EQ(rig.log, c.callbacks);
    }
}

TEST(KeyMonitor, LoadsItsKeysFromTheDefaultsAndFallsBackToControl)
{
    FakeEventTap tap;
    ManualScheduler scheduler;
    {
        UserDefaults empty;
        KeyMonitor monitor(empty, tap, scheduler);
        EXPECT_EQ(monitor.triggerKey(), TriggerKey::defaultKey());
        EXPECT_EQ(monitor.triggerKey().displayName, "Control");
        EXPECT_FALSE(monitor.refinedDictationKey() || monitor.questionKey() || monitor.agentQuestionKey()
                     || monitor.selectionVoiceKey());
        EXPECT_FALSE(monitor.shortcut() || monitor.agentShortcut() || monitor.selectionAssistantShortcut());
        EXPECT_EQ(monitor.holdBindings().size(), 1u);
    }

    UserDefaults defaults;
    const TriggerKey keys[] = {codeKey(f5, 0, "F5"), codeKey(f6, command, "⌘ F6"),
                               modifierKey(TriggerKey::Modifier::option, rightOptionKey, "Right Alt"),
                               modifierKey(TriggerKey::Modifier::function, fnKey, "Fn"),
                               modifierKey(TriggerKey::Modifier::shift, 0, "Shift")};
    keys[0].save(defaults, TriggerKey::dictationPrefix);
    keys[1].save(defaults, TriggerKey::refinedDictationPrefix);
    keys[2].save(defaults, TriggerKey::voiceAssistantPrefix);
    keys[3].save(defaults, TriggerKey::agentVoiceQuestionPrefix);
    keys[4].save(defaults, TriggerKey::selectionAssistantVoicePrefix);
    const Shortcut shortcuts[] = {{command, keyK, "K"}, {control | option, 49, "Space"}, {shift | command, 0, "A"}};
    shortcuts[0].save(defaults, Shortcut::chatPanelPrefix);
    shortcuts[1].save(defaults, Shortcut::agentWorkbenchPrefix);
    shortcuts[2].save(defaults, Shortcut::selectionAssistantPrefix);

    KeyMonitor monitor(defaults, tap, scheduler);
    EXPECT_EQ(monitor.triggerKey(), keys[0]);
    EXPECT_EQ(monitor.refinedDictationKey(), keys[1]);
    EXPECT_EQ(monitor.questionKey(), keys[2]);
    EXPECT_EQ(monitor.agentQuestionKey(), keys[3]);
    EXPECT_EQ(monitor.selectionVoiceKey(), keys[4]);
    EXPECT_EQ(monitor.shortcut(), shortcuts[0]);
    EXPECT_EQ(monitor.agentShortcut(), shortcuts[1]);
    EXPECT_EQ(monitor.selectionAssistantShortcut(), shortcuts[2]);
    std::vector<Hold> order;
    for (const auto& binding : monitor.holdBindings())
        order.push_back(binding.hold);
    EXPECT_EQ(order, (std::vector<Hold>{Hold::dictation, Hold::refinedDictation, Hold::question, Hold::agentQuestion,
                                        Hold::selectionVoice}));
}

// The tap must always know which keys to keep from other applications, even those the monitor only
// learns while handling events (Escape's key-up after the interception ended).
TEST(KeyMonitor, TellsTheTapWhichKeysToSwallow)
{
    Rig rig;
    EXPECT_TRUE(rig.tap.swallowedKeys.empty()) << "modifier keys are never reserved";

    rig.monitor.setTriggerKey(codeKey(f5, 0, "F5"));
    rig.monitor.setQuestionKey(codeKey(f6, command | shift, "⇧⌘ F6"));
    rig.monitor.setAgentQuestionKey(modifierKey(TriggerKey::Modifier::option, 0, "Alt"));
    rig.monitor.setAgentShortcut(Shortcut{control, keyK, "K"});
    using Key = EventTap::SwallowedKey;
    const std::vector<Key> keys{{f5, 0, true}, {f6, command | shift, false}, {keyK, control, false}};
    EXPECT_EQ(rig.tap.swallowedKeys, keys);

    rig.monitor.setInterceptQuestionEscape(true);
    auto withEscape = keys;
    withEscape.push_back({escapeKey, 0, true});
    EXPECT_EQ(rig.tap.swallowedKeys, withEscape);
    rig.tap.send(keyDown(escapeKey));
    rig.monitor.setInterceptQuestionEscape(false);
    EXPECT_EQ(rig.tap.swallowedKeys, withEscape) << "until Escape's key-up";
    rig.tap.send(keyUp(escapeKey));
    EXPECT_EQ(rig.tap.swallowedKeys, keys);
}

TEST(KeyMonitor, StartAndStopTheTap)
{
    Rig rig;
    EXPECT_TRUE(rig.monitor.isRunning());

    rig.tap.send(flagsChanged(leftControlKey, leftCtrl));
    rig.monitor.stop();
    EXPECT_FALSE(rig.tap.isRunning());
    rig.scheduler.runPending();
    EXPECT_TRUE(rig.log.isEmpty()) << "stopping forgets the hold and what it posted";

    rig.tap.startSucceeds = false;
    EXPECT_FALSE(rig.monitor.start());
    EXPECT_FALSE(rig.monitor.isRunning());
    rig.tap.startSucceeds = true;
    EXPECT_TRUE(rig.monitor.start());
    rig.tap.send(flagsChanged(rightControlKey, rightCtrl));
    rig.scheduler.runPending();
    EXPECT_EQ(rig.log, QStringList{"down dictation"});
}

TEST(KeyMonitor, DropsCallbacksWhenDestroyedBeforeTheyRun)
{
    UserDefaults defaults;
    FakeEventTap tap;
    ManualScheduler scheduler;
    int calls = 0;
    {
        KeyMonitor monitor(defaults, tap, scheduler);
        monitor.onHoldDown = [&](Hold) { ++calls; };
        monitor.start();
        tap.send(flagsChanged(leftControlKey, leftCtrl));
    }
    EXPECT_FALSE(tap.isRunning());
    scheduler.runPending();
    EXPECT_EQ(calls, 0);
}
