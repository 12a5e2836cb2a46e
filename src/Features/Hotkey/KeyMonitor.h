#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Hotkey/TriggerKey.h"
#include "Platform/EventTap.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class Scheduler;
class UserDefaults;

// Watches every key of the session and turns it into a few application signals: a hold key of one of
// five kinds went down or up, a hold was interrupted, a panel shortcut was pressed, or Escape was pressed
// while a voice question may be cancelled. Keys that belong to the application are swallowed; every other
// key passes on. Events are handled on the main thread; every callback is posted to the scheduler and
// dropped when resetHolds ran in between.
class KeyMonitor : public QObject {
    Q_OBJECT
public:
    enum class Hold { dictation, refinedDictation, question, agentQuestion, selectionVoice };

    // The device bits of a side-specific modifier key: its own, and those of both sides.
    struct ModifierMasks {
        ModifierFlags own;
        ModifierFlags bothSides;
    };
    static std::optional<ModifierMasks> modifierMasks(std::uint16_t keyCode);

    struct HoldBinding {
        Hold hold;
        TriggerKey key;
    };

    // Loads the hold keys and shortcuts stored in defaults; the dictation key is Control on either side
    // when none is stored.
    KeyMonitor(UserDefaults& defaults, EventTap& eventTap, Scheduler& scheduler, QObject* parent = nullptr);
    ~KeyMonitor() override;

    std::function<void(Hold)> onHoldDown;
    // The held key went up, or a required modifier of it was released.
    std::function<void(Hold)> onHoldUp;
    // The event tap stopped delivering while a hold was down.
    std::function<void()> onHoldInterrupted;
    // Escape was pressed while interceptQuestionEscape was set.
    std::function<void()> onCancelQuestion;
    std::function<void()> onShortcut;
    std::function<void()> onAgentShortcut;
    std::function<void()> onSelectionAssistantShortcut;

    // Keys and the Escape interception are set through setters because they decide which keys the tap
    // keeps from other applications. Replacing a hold key does not end a hold: call resetHolds.
    const TriggerKey& triggerKey() const { return dictationKey; }
    void setTriggerKey(const TriggerKey& key);
    const std::optional<TriggerKey>& refinedDictationKey() const { return refinedKey; }
    void setRefinedDictationKey(const std::optional<TriggerKey>& key);
    const std::optional<TriggerKey>& questionKey() const { return voiceQuestionKey; }
    void setQuestionKey(const std::optional<TriggerKey>& key);
    const std::optional<TriggerKey>& agentQuestionKey() const { return agentKey; }
    void setAgentQuestionKey(const std::optional<TriggerKey>& key);
    const std::optional<TriggerKey>& selectionVoiceKey() const { return selectionKey; }
    void setSelectionVoiceKey(const std::optional<TriggerKey>& key);
    const std::optional<Shortcut>& shortcut() const { return chatShortcut; }
    void setShortcut(const std::optional<Shortcut>& value);
    const std::optional<Shortcut>& agentShortcut() const { return agentWorkbenchShortcut; }
    void setAgentShortcut(const std::optional<Shortcut>& value);
    const std::optional<Shortcut>& selectionAssistantShortcut() const { return selectionShortcut; }
    void setSelectionAssistantShortcut(const std::optional<Shortcut>& value);
    bool interceptQuestionEscape() const { return interceptEscape; }
    void setInterceptQuestionEscape(bool value);

    // The dictation key, then each optional key that is set, in hold order; the first binding of a key wins.
    std::vector<HoldBinding> holdBindings() const;
    // What the tap keeps from the focused application: key-code hold keys, shortcuts, and Escape while
    // it is intercepted or its key-up is still to be swallowed.
    std::vector<EventTap::SwallowedKey> swallowedKeys() const;

    // Stops, then starts the tap; false when the keyboard cannot be observed.
    bool start();
    // Stops the tap and forgets every hold.
    void stop();
    // Whether the tap runs.
    bool isRunning() const { return eventTap.isRunning(); }
    // Forgets every held key and drops the callbacks posted so far.
    void resetHolds();

    // One event of the tap.
    EventTap::Disposition handle(const KeyEvent& event);

private:
    struct Owner {
        std::uint16_t keyCode;
        Hold hold;
    };

    EventTap::Disposition handleBindings(const KeyEvent& event, std::optional<TriggerKey::Modifier> eventModifier);
    bool isDown(const KeyEvent& event, std::optional<TriggerKey::Modifier> eventModifier) const;
    void holdDown(std::uint16_t keyCode, Hold hold, bool repeated);
    void holdUp(std::uint16_t keyCode);
    void endOwnerHold();
    std::optional<TriggerKey> keyFor(Hold hold) const;
    void post(std::function<void(KeyMonitor&)> call);
    void postHold(std::function<void(Hold)> KeyMonitor::*slot, Hold hold);
    void postSignal(std::function<void()> KeyMonitor::*slot);
    void updateSwallowedKeys();

    EventTap& eventTap;
    Scheduler& scheduler;

    TriggerKey dictationKey;
    std::optional<TriggerKey> refinedKey;
    std::optional<TriggerKey> voiceQuestionKey;
    std::optional<TriggerKey> agentKey;
    std::optional<TriggerKey> selectionKey;
    std::optional<Shortcut> chatShortcut;
    std::optional<Shortcut> agentWorkbenchShortcut;
    std::optional<Shortcut> selectionShortcut;
    bool interceptEscape = false;

    std::set<std::uint16_t> heldKeys;
    std::set<std::uint16_t> swallowedCombinationKeyUps;
    std::optional<Owner> owner;
    bool swallowedEscape = false;
    quint64 generation = 0;
    std::vector<EventTap::SwallowedKey> tapSwallowedKeys;
};
