#include "Features/Permissions/PermissionManager.h"

#include "Fakes/FakePermissionSources.h"
#include "Fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace
{

using Authorization = PermissionSources::Authorization;
using State = PermissionManager::State;

struct ReadinessCase {
    const char* name;
    Authorization microphone;
    Authorization speech;
    bool accessibility;
    bool screenCapture;
    bool readyWithoutSpeech;
    bool readyWithSpeech;
};

TEST(PermissionManager, ReadinessNeedsMicrophoneAndAccessibilityAndSpeechOnlyWhenRequired)
{
    const Authorization yes = Authorization::authorized;
    const ReadinessCase cases[] = {
        { "everything granted", yes, yes, true, true, true, true },
        { "speech denied", yes, Authorization::denied, true, true, true, false },
        { "speech never asked", yes, Authorization::notDetermined, true, true, true, false },
        { "speech restricted", yes, Authorization::restricted, true, true, true, false },
        { "screen capture missing", yes, yes, true, false, true, true },
        { "microphone denied", Authorization::denied, yes, true, true, false, false },
        { "microphone never asked", Authorization::notDetermined, yes, true, true, false, false },
        { "accessibility missing", yes, yes, false, true, false, false },
    };
    for (const ReadinessCase& c : cases) {
        FakePermissionSources sources;
        sources.microphone = c.microphone;
        sources.speech = c.speech;
        sources.accessibility = c.accessibility;
        sources.screenCapture = c.screenCapture;
        ManualScheduler scheduler;
        PermissionManager manager(sources, scheduler);
        const PermissionManager::Snapshot snapshot = manager.snapshot();
        EXPECT_EQ(snapshot.isReady(false), c.readyWithoutSpeech) << c.name;
        EXPECT_EQ(snapshot.isReady(true), c.readyWithSpeech) << c.name;
    }
}

TEST(PermissionManager, SnapshotMapsEverySystemAnswerAndNamesStatesByTheirLogTexts)
{
    FakePermissionSources sources;
    sources.microphone = Authorization::restricted;
    sources.speech = Authorization::notDetermined;
    sources.accessibility = false;
    sources.screenCapture = true;
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);

    const PermissionManager::Snapshot expected { State::restricted, State::notDetermined, State::denied,
        State::authorized };
    EXPECT_EQ(manager.snapshot(), expected);
    EXPECT_EQ(manager.snapshot().state(PermissionManager::Permission::speechRecognition), State::notDetermined);

    const QStringList texts { "Granted", "Not Requested", "Denied", "Restricted" };
    for (const QString& text : texts)
        EXPECT_EQ(PermissionManager::rawValue(PermissionManager::stateFromRawValue(text).value()), text);
    EXPECT_FALSE(PermissionManager::stateFromRawValue("granted"));
    EXPECT_FALSE(PermissionManager::stateFromRawValue("Authorized"));
}

TEST(PermissionManager, AsksSpeechRecognitionFirstAndTheMicrophoneOnlyAfterItsAnswer)
{
    FakePermissionSources sources;
    sources.microphone = Authorization::notDetermined;
    sources.speech = Authorization::notDetermined;
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);
    int completions = 0;

    manager.requestUndetermined(true, [&] { ++completions; });
    EXPECT_TRUE(manager.isRequesting());
    EXPECT_EQ(sources.prompts, QStringList { "speech" });

    sources.answer(false);
    // The answer comes back through the main queue before the next prompt.
    EXPECT_EQ(sources.prompts, QStringList { "speech" });
    scheduler.runPending();
    EXPECT_EQ(sources.prompts, (QStringList { "speech", "microphone" }));
    EXPECT_EQ(completions, 0);

    sources.answer(true);
    EXPECT_EQ(completions, 0);
    scheduler.runPending();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(manager.isRequesting());
    EXPECT_EQ(manager.snapshot().speechRecognition, State::denied);
    EXPECT_EQ(manager.snapshot().microphone, State::authorized);
}

TEST(PermissionManager, AsksOnlyWhatWasNeverAsked)
{
    struct Case {
        const char* name;
        bool requiresSpeech;
        Authorization speech;
        Authorization microphone;
        QStringList prompts;
    };
    const Case cases[] = {
        { "cloud service: speech never shown", false, Authorization::notDetermined, Authorization::notDetermined,
            { "microphone" } },
        { "speech answered before", true, Authorization::denied, Authorization::notDetermined, { "microphone" } },
        { "microphone answered before", true, Authorization::notDetermined, Authorization::denied, { "speech" } },
        { "both answered before", true, Authorization::authorized, Authorization::restricted, {} },
    };
    for (const Case& c : cases) {
        FakePermissionSources sources;
        sources.speech = c.speech;
        sources.microphone = c.microphone;
        ManualScheduler scheduler;
        PermissionManager manager(sources, scheduler);
        int completions = 0;
        manager.requestUndetermined(c.requiresSpeech, [&] { ++completions; });
        while (sources.openPrompts() > 0) {
            sources.answer(true);
            scheduler.runPending();
        }
        EXPECT_EQ(sources.prompts, c.prompts) << c.name;
        EXPECT_EQ(completions, 1) << c.name;
        EXPECT_FALSE(manager.isRequesting()) << c.name;
    }
}

TEST(PermissionManager, CompletesAtOnceWhenNothingIsToBeAsked)
{
    FakePermissionSources sources;
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);
    bool completed = false;
    manager.requestUndetermined(true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(manager.isRequesting());
}

TEST(PermissionManager, ASecondRequestWhileAPromptShowsDoesNothing)
{
    FakePermissionSources sources;
    sources.microphone = Authorization::notDetermined;
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);
    int first = 0;
    int second = 0;
    manager.requestUndetermined(false, [&] { ++first; });
    manager.requestUndetermined(false, [&] { ++second; });
    EXPECT_EQ(sources.prompts, QStringList { "microphone" });

    sources.answer(true);
    scheduler.runPending();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Once finished, a new sequence may start again.
    manager.requestUndetermined(false, [&] { ++second; });
    EXPECT_EQ(second, 1);
}

TEST(PermissionManager, AManagerGoneBeforeTheSpeechAnswerEndsTheSequenceButAMicrophoneAnswerStillCompletes)
{
    FakePermissionSources sources;
    sources.speech = Authorization::notDetermined;
    sources.microphone = Authorization::notDetermined;
    ManualScheduler scheduler;
    int completions = 0;

    auto manager = std::make_unique<PermissionManager>(sources, scheduler);
    manager->requestUndetermined(true, [&] { ++completions; });
    manager.reset();
    sources.answer(true);
    scheduler.runPending();
    EXPECT_EQ(sources.prompts, QStringList { "speech" });
    EXPECT_EQ(completions, 0);

    manager = std::make_unique<PermissionManager>(sources, scheduler);
    manager->requestUndetermined(false, [&] { ++completions; });
    manager.reset();
    sources.answer(true);
    scheduler.runPending();
    EXPECT_EQ(completions, 1);
}

TEST(PermissionManager, FileSpeechAuthorizationAnswersAKnownStateAtOnceAndAsksOtherwise)
{
    FakePermissionSources sources;
    ManualScheduler scheduler;
    std::optional<bool> answer;

    sources.speech = Authorization::denied;
    PermissionManager::requestFileSpeechAuthorization([&](bool granted) { answer = granted; }, sources, scheduler);
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(sources.prompts.isEmpty());

    answer.reset();
    sources.speech = Authorization::notDetermined;
    PermissionManager::requestFileSpeechAuthorization([&](bool granted) { answer = granted; }, sources, scheduler);
    EXPECT_EQ(sources.prompts, QStringList { "speech" });
    sources.answer(true);
    EXPECT_FALSE(answer);
    scheduler.runPending();
    EXPECT_EQ(answer, true);
}

TEST(PermissionManager, OpeningAccessibilitySettingsAsksTheDesktopFirst)
{
    FakePermissionSources sources;
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);

    manager.openSettings(PermissionManager::Permission::microphone);
    EXPECT_EQ(sources.accessibilityPrompts, 0);
    manager.openSettings(PermissionManager::Permission::accessibility);
    EXPECT_EQ(sources.accessibilityPrompts, 1);
    EXPECT_EQ(sources.openedPages,
        (QList<PermissionSources::Page> {
            PermissionSources::Page::microphone, PermissionSources::Page::accessibility }));
    EXPECT_FALSE(manager.hasEnabledAccessibility()) << "it was allowed already";
}

TEST(PermissionManager, AccessibilityCanAlwaysBeAskedForEvenWhereTheDesktopHasNoSettingsForIt)
{
    using Permission = PermissionManager::Permission;
    using Page = PermissionSources::Page;
    FakePermissionSources sources;
    sources.accessibility = false;
    sources.pagesWithoutSettings
        = { Page::microphone, Page::speechRecognition, Page::accessibility, Page::screenRecording };
    ManualScheduler scheduler;
    PermissionManager manager(sources, scheduler);

    for (Permission permission : PermissionManager::allPermissions())
        EXPECT_EQ(manager.canOpenSettings(permission), permission == Permission::accessibility);
    EXPECT_FALSE(manager.hasEnabledAccessibility());

    manager.openSettings(Permission::accessibility);
    EXPECT_EQ(sources.accessibilityPrompts, 1);
    EXPECT_TRUE(manager.hasEnabledAccessibility());
    // The desktop allows it; asking again later changes nothing of what was done.
    sources.accessibility = true;
    manager.openSettings(Permission::accessibility);
    EXPECT_TRUE(manager.hasEnabledAccessibility());
}

} // namespace
