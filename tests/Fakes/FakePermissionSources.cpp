#include "Fakes/FakePermissionSources.h"

void FakePermissionSources::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    prompts.append(QStringLiteral("microphone"));
    pending.push_back([this, completion](bool granted) {
        microphone = granted ? Authorization::authorized : Authorization::denied;
        completion(granted);
    });
}

void FakePermissionSources::requestSpeechRecognitionAuthorization(std::function<void(Authorization)> completion)
{
    prompts.append(QStringLiteral("speech"));
    pending.push_back([this, completion](bool granted) {
        speech = granted ? Authorization::authorized : Authorization::denied;
        completion(speech);
    });
}

bool FakePermissionSources::isAccessibilityTrusted(bool prompt)
{
    if (prompt)
        ++accessibilityPrompts;
    return accessibility;
}

void FakePermissionSources::answer(bool granted)
{
    if (pending.empty())
        return;
    auto prompt = std::move(pending.front());
    pending.pop_front();
    prompt(granted);
}
