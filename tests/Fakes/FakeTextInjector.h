#pragma once

#include "Features/TextInsertion/TextInjecting.h"

#include <QStringList>

#include <vector>

// An injector the test finishes. Like the real one it pastes only while isValid() holds.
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
        std::function<void(Outcome)> completion) override;

    // Finishes the pending injection: pasted when pastes is true and isValid() still holds.
    // False when none is pending.
    bool complete(bool pastes);
    // Finishes the pending injection with this outcome, whatever isValid() says by now (the
    // keystroke went out before). False when none is pending.
    bool finish(Outcome outcome);
    bool pending() const { return static_cast<bool>(completion); }

    std::vector<Call> calls;
    // Also receives "inject(text)".
    QStringList* journal = nullptr;

private:
    std::function<bool()> isValid;
    std::function<void(Outcome)> completion;
};
