#include "Features/Hotkey/KeyMonitor.h"

#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QPointer>

namespace {

constexpr std::uint16_t escape = 53;

using Disposition = EventTap::Disposition;
using Type = KeyEvent::Type;

bool matches(const std::optional<Shortcut>& shortcut, const KeyEvent& event)
{
    return shortcut && shortcut->keyCode == event.keyCode
        && (event.flags & ModifierFlag::combination) == shortcut->modifiers;
}

} // namespace

std::optional<KeyMonitor::ModifierMasks> KeyMonitor::modifierMasks(std::uint16_t keyCode)
{
    using namespace ModifierFlag;
    switch (keyCode) {
    case 54: return ModifierMasks{rightCommand, leftCommand | rightCommand};
    case 55: return ModifierMasks{leftCommand, leftCommand | rightCommand};
    case 56: return ModifierMasks{leftShift, leftShift | rightShift};
    case 60: return ModifierMasks{rightShift, leftShift | rightShift};
    case 58: return ModifierMasks{leftOption, leftOption | rightOption};
    case 61: return ModifierMasks{rightOption, leftOption | rightOption};
    case 59: return ModifierMasks{leftControl, leftControl | rightControl};
    case 62: return ModifierMasks{rightControl, leftControl | rightControl};
    default: return std::nullopt;
    }
}

KeyMonitor::KeyMonitor(UserDefaults& defaults, EventTap& eventTap, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , eventTap(eventTap)
    , scheduler(scheduler)
    , dictationKey(TriggerKey::load(defaults, TriggerKey::dictationPrefix).value_or(TriggerKey::defaultKey()))
    , refinedKey(TriggerKey::load(defaults, TriggerKey::refinedDictationPrefix))
    , voiceQuestionKey(TriggerKey::load(defaults, TriggerKey::voiceAssistantPrefix))
    , agentKey(TriggerKey::load(defaults, TriggerKey::agentVoiceQuestionPrefix))
    , selectionKey(TriggerKey::load(defaults, TriggerKey::selectionAssistantVoicePrefix))
    , chatShortcut(Shortcut::load(defaults, Shortcut::chatPanelPrefix))
    , agentWorkbenchShortcut(Shortcut::load(defaults, Shortcut::agentWorkbenchPrefix))
    , selectionShortcut(Shortcut::load(defaults, Shortcut::selectionAssistantPrefix))
{
    updateSwallowedKeys();
}

KeyMonitor::~KeyMonitor()
{
    // The tap holds a handler that points here.
    if (eventTap.isRunning())
        eventTap.stop();
}

void KeyMonitor::setTriggerKey(const TriggerKey& key)
{
    dictationKey = key;
    updateSwallowedKeys();
}

void KeyMonitor::setRefinedDictationKey(const std::optional<TriggerKey>& key)
{
    refinedKey = key;
    updateSwallowedKeys();
}

void KeyMonitor::setQuestionKey(const std::optional<TriggerKey>& key)
{
    voiceQuestionKey = key;
    updateSwallowedKeys();
}

void KeyMonitor::setAgentQuestionKey(const std::optional<TriggerKey>& key)
{
    agentKey = key;
    updateSwallowedKeys();
}

void KeyMonitor::setSelectionVoiceKey(const std::optional<TriggerKey>& key)
{
    selectionKey = key;
    updateSwallowedKeys();
}

void KeyMonitor::setShortcut(const std::optional<Shortcut>& value)
{
    chatShortcut = value;
    updateSwallowedKeys();
}

void KeyMonitor::setAgentShortcut(const std::optional<Shortcut>& value)
{
    agentWorkbenchShortcut = value;
    updateSwallowedKeys();
}

void KeyMonitor::setSelectionAssistantShortcut(const std::optional<Shortcut>& value)
{
    selectionShortcut = value;
    updateSwallowedKeys();
}

void KeyMonitor::setInterceptQuestionEscape(bool value)
{
    interceptEscape = value;
    updateSwallowedKeys();
}

std::vector<KeyMonitor::HoldBinding> KeyMonitor::holdBindings() const
{
    std::vector<HoldBinding> bindings{{Hold::dictation, dictationKey}};
    const std::pair<Hold, const std::optional<TriggerKey>*> optionalKeys[] = {
        {Hold::refinedDictation, &refinedKey},
        {Hold::question, &voiceQuestionKey},
        {Hold::agentQuestion, &agentKey},
        {Hold::selectionVoice, &selectionKey},
    };
    for (const auto& [hold, key] : optionalKeys)
        if (*key)
            bindings.push_back({hold, **key});
    return bindings;
}

std::vector<EventTap::SwallowedKey> KeyMonitor::swallowedKeys() const
{
    std::vector<EventTap::SwallowedKey> keys;
    for (const HoldBinding& binding : holdBindings()) {
        const TriggerKey& key = binding.key;
        if (key.kind == TriggerKey::Kind::keyCode)
            keys.push_back({key.keyCode, key.requiredModifiers, key.requiredModifiers == 0});
    }
    for (const auto* shortcut : {&selectionShortcut, &chatShortcut, &agentWorkbenchShortcut})
        if (*shortcut)
            keys.push_back({(*shortcut)->keyCode, (*shortcut)->modifiers, false});
    if (interceptEscape || swallowedEscape)
        keys.push_back({escape, 0, true});
    return keys;
}

bool KeyMonitor::start()
{
    stop();
    return eventTap.start([this](const KeyEvent& event) { return handle(event); });
}

void KeyMonitor::stop()
{
    if (eventTap.isRunning())
        eventTap.stop();
    resetHolds();
}

void KeyMonitor::resetHolds()
{
    ++generation;
    heldKeys.clear();
    swallowedCombinationKeyUps.clear();
    owner.reset();
    swallowedEscape = false;
    updateSwallowedKeys();
}

EventTap::Disposition KeyMonitor::handle(const KeyEvent& event)
{
    switch (event.type) {
    case Type::tapDisabled: {
        const bool wasHolding = owner.has_value();
        resetHolds();
        if (wasHolding)
            postSignal(&KeyMonitor::onHoldInterrupted);
        if (eventTap.isRunning())
            eventTap.reenable();
        return Disposition::pass;
    }
    case Type::keyDown:
        if (event.keyCode == escape && (interceptEscape || swallowedEscape)) {
            if (!event.isAutorepeat && !swallowedEscape) {
                swallowedEscape = true;
                updateSwallowedKeys();
                postSignal(&KeyMonitor::onCancelQuestion);
            }
            return Disposition::swallow;
        }
        if (!event.isAutorepeat) {
            const std::pair<const std::optional<Shortcut>*, std::function<void()> KeyMonitor::*> shortcuts[] = {
                {&selectionShortcut, &KeyMonitor::onSelectionAssistantShortcut},
                {&chatShortcut, &KeyMonitor::onShortcut},
                {&agentWorkbenchShortcut, &KeyMonitor::onAgentShortcut},
            };
            for (const auto& [shortcut, slot] : shortcuts) {
                if (matches(*shortcut, event)) {
                    postSignal(slot);
                    return Disposition::swallow;
                }
            }
        }
        return handleBindings(event, std::nullopt);
    case Type::keyUp:
        if (swallowedCombinationKeyUps.erase(event.keyCode)) {
            // The key may have gone down while another hold was active; it must not stay held, or it could
            // never start a hold of its own again.
            heldKeys.erase(event.keyCode);
            if (owner && owner->keyCode == event.keyCode)
                endOwnerHold();
            return Disposition::swallow;
        }
        if (event.keyCode == escape && swallowedEscape) {
            swallowedEscape = false;
            updateSwallowedKeys();
            return Disposition::swallow;
        }
        return handleBindings(event, std::nullopt);
    case Type::flagsChanged: {
        if (owner) {
            const auto key = keyFor(owner->hold);
            if (key && key->requiredModifiers != 0
                && (event.flags & key->requiredModifiers) != key->requiredModifiers) {
                heldKeys.erase(owner->keyCode);
                endOwnerHold();
            }
        }
        const auto modifierKey = TriggerKey::modifierKey(event.keyCode);
        return handleBindings(event,
                              modifierKey ? std::optional(modifierKey->modifier) : std::nullopt);
    }
    }
    return Disposition::pass;
}

EventTap::Disposition KeyMonitor::handleBindings(const KeyEvent& event,
                                                 std::optional<TriggerKey::Modifier> eventModifier)
{
    for (const HoldBinding& binding : holdBindings()) {
        const TriggerKey& key = binding.key;
        if (key.kind == TriggerKey::Kind::modifier) {
            if (!key.modifier || eventModifier != key.modifier)
                continue;
            if (key.keyCode != 0 && key.keyCode != event.keyCode)
                continue;
        } else {
            if (key.keyCode != event.keyCode || event.type == Type::flagsChanged)
                continue;
            if (key.requiredModifiers != 0) {
                if (event.type == Type::keyDown) {
                    if ((event.flags & ModifierFlag::combination) != key.requiredModifiers)
                        continue;
                    swallowedCombinationKeyUps.insert(event.keyCode);
                } else if (!heldKeys.contains(event.keyCode)) {
                    continue;
                }
            }
        }
        if (isDown(event, eventModifier))
            holdDown(event.keyCode, binding.hold, event.isAutorepeat);
        else
            holdUp(event.keyCode);
        return Disposition::swallow;
    }
    return Disposition::pass;
}

bool KeyMonitor::isDown(const KeyEvent& event, std::optional<TriggerKey::Modifier> eventModifier) const
{
    if (!eventModifier)
        return event.type == Type::keyDown;
    if ((event.flags & TriggerKey::flag(*eventModifier)) == 0)
        return false;
    // The same modifier still held on the other side must not count: the key's own device bit decides.
    const auto masks = modifierMasks(event.keyCode);
    if (masks && (event.flags & masks->bothSides) != 0)
        return (event.flags & masks->own) != 0;
    // Fn has no device bits, and some sources send none: each change of the key toggles it.
    return !heldKeys.contains(event.keyCode);
}

void KeyMonitor::holdDown(std::uint16_t keyCode, Hold hold, bool repeated)
{
    if (repeated)
        return;
    const bool inserted = heldKeys.insert(keyCode).second;
    if (inserted && !owner) {
        owner = Owner{keyCode, hold};
        postHold(&KeyMonitor::onHoldDown, hold);
    }
}

void KeyMonitor::holdUp(std::uint16_t keyCode)
{
    heldKeys.erase(keyCode);
    if (owner && owner->keyCode == keyCode)
        endOwnerHold();
}

void KeyMonitor::endOwnerHold()
{
    const Hold hold = owner->hold;
    owner.reset();
    postHold(&KeyMonitor::onHoldUp, hold);
}

std::optional<TriggerKey> KeyMonitor::keyFor(Hold hold) const
{
    switch (hold) {
    case Hold::dictation: return dictationKey;
    case Hold::refinedDictation: return refinedKey;
    case Hold::question: return voiceQuestionKey;
    case Hold::agentQuestion: return agentKey;
    case Hold::selectionVoice: return selectionKey;
    }
    return std::nullopt;
}

// The tap's handler must return at once and must not re-enter the application from inside event
// delivery, so every callback runs later on the scheduler; one posted before a reset is dropped.
void KeyMonitor::post(std::function<void(KeyMonitor&)> call)
{
    const quint64 posted = generation;
    scheduler.async([monitor = QPointer<KeyMonitor>(this), posted, call = std::move(call)] {
        if (monitor && monitor->generation == posted)
            call(*monitor);
    });
}

void KeyMonitor::postHold(std::function<void(Hold)> KeyMonitor::*slot, Hold hold)
{
    post([slot, hold](KeyMonitor& monitor) {
        if (monitor.*slot)
            (monitor.*slot)(hold);
    });
}

void KeyMonitor::postSignal(std::function<void()> KeyMonitor::*slot)
{
    post([slot](KeyMonitor& monitor) {
        if (monitor.*slot)
            (monitor.*slot)();
    });
}

void KeyMonitor::updateSwallowedKeys()
{
    auto keys = swallowedKeys();
    if (keys == tapSwallowedKeys)
        return;
    tapSwallowedKeys = keys;
    eventTap.setSwallowedKeys(std::move(keys));
}
