#include "Fakes/FakeTextInjector.h"

void FakeTextInjector::inject(const QString& text, const std::optional<TextInjectorTarget>& target,
    const std::optional<QString>& expectedSelection, std::function<bool()> valid, std::function<void(Outcome)> done,
    std::function<void()> keystrokeSent)
{
    calls.push_back({ text, target, expectedSelection });
    if (journal)
        journal->append(QStringLiteral("inject(%1)").arg(text));
    injections.push_back({ std::move(valid), std::move(done), std::move(keystrokeSent) });
}

bool FakeTextInjector::sendKeystroke()
{
    if (injections.empty() || !injections.back().sent)
        return false;
    std::exchange(injections.back().sent, nullptr)();
    return true;
}

bool FakeTextInjector::complete(bool pastes)
{
    if (injections.empty())
        return false;
    return finishAt(injections.size() - 1, pastes ? std::nullopt : std::optional(Outcome::notPasted));
}

bool FakeTextInjector::finish(Outcome outcome)
{
    return !injections.empty() && finishAt(injections.size() - 1, outcome);
}

bool FakeTextInjector::finishOldest(Outcome outcome)
{
    return !injections.empty() && finishAt(0, outcome);
}

bool FakeTextInjector::finishAt(std::size_t index, std::optional<Outcome> outcome)
{
    Pending injection = std::move(injections[index]);
    injections.erase(injections.begin() + std::ptrdiff_t(index));
    // Without a given outcome, pasted when the injection is still valid.
    const Outcome result = outcome.value_or(injection.isValid() ? Outcome::pasted : Outcome::notPasted);
    injection.completion(result);
    return true;
}
