#include "Fakes/FakeTextRefiner.h"

TextRefining::Configuration FakeTextRefiner::loadConfiguration() const
{
    ++loads;
    return Configuration(service, serviceValid);
}

void FakeTextRefiner::refine(const QString& text, const Configuration& configuration,
    const std::optional<QString>& prompt, bool ignoreEnabledSwitch, Completion done)
{
    cancel();
    const QString* name = configuration.as<QString>();
    requests.push_back({ text, name ? *name : QString(), prompt, ignoreEnabledSwitch });
    completion = std::move(done);
}

void FakeTextRefiner::cancel()
{
    ++cancels;
    completion = nullptr;
}

bool FakeTextRefiner::succeed(const QString& text)
{
    if (!completion)
        return false;
    auto done = std::exchange(completion, nullptr);
    done(Result<QString, Failure>(text));
    return true;
}

bool FakeTextRefiner::failWith(const QString& message)
{
    if (!completion)
        return false;
    auto done = std::exchange(completion, nullptr);
    done(Result<QString, Failure>(Failure { message }));
    return true;
}
