#include "Fakes/FakeTextInjector.h"

void FakeTextInjector::inject(const QString& text, const std::optional<TextInjectorTarget>& target,
    const std::optional<QString>& expectedSelection, std::function<bool()> valid, std::function<void(Outcome)> done)
{
    calls.push_back({ text, target, expectedSelection });
    if (journal)
        journal->append(QStringLiteral("inject(%1)").arg(text));
    isValid = std::move(valid);
    completion = std::move(done);
}

bool FakeTextInjector::complete(bool pastes)
{
    if (!completion)
        return false;
    const bool pasted = pastes && isValid();
    auto done = std::exchange(completion, nullptr);
    isValid = nullptr;
    done(pasted ? Outcome::pasted : Outcome::notPasted);
    return true;
}

bool FakeTextInjector::finish(Outcome outcome)
{
    if (!completion)
        return false;
    auto done = std::exchange(completion, nullptr);
    isValid = nullptr;
    done(outcome);
    return true;
}
