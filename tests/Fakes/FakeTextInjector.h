#pragma once

#include "Features/TextInsertion/TextInjecting.h"

#include <QStringList>

#include <vector>

// An injector the test finishes. Like the real one it pastes only while isValid() holds. Several
// injections may wait at once, as they do for their turn on the clipboard; the test finishes the
// newest, or the oldest with finishOldest().
class FakeTextInjector final : public TextInjecting
{
public:
    struct Call {
        QString text;
        std::optional<TextInjectorTarget> target;
        std::optional<QString> expectedSelection;
    };

    void inject(const QString& text, const std::optional<TextInjectorTarget>& target,
        const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
        std::function<void(Outcome)> completion, std::function<void()> keystrokeSent = {}) override;

    // Finishes the newest pending injection: pasted when pastes is true and isValid() still holds.
    // False when none is pending.
    bool complete(bool pastes);
    // Finishes the newest pending injection with this outcome, whatever isValid() says by now (the
    // keystroke went out before). False when none is pending.
    bool finish(Outcome outcome);
    // The same for the oldest pending injection.
    bool finishOldest(Outcome outcome);
    // The paste keystroke of the newest pending injection goes out; its outcome follows with
    // finish(). False when none is pending or it was sent already.
    bool sendKeystroke();
    bool pending() const { return !injections.empty(); }

    std::vector<Call> calls;
    // Also receives "inject(text)".
    QStringList* journal = nullptr;

private:
    struct Pending {
        std::function<bool()> isValid;
        std::function<void(Outcome)> completion;
        std::function<void()> sent;
    };
    bool finishAt(std::size_t index, std::optional<Outcome> outcome);

    std::vector<Pending> injections;
};
