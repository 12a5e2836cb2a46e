#include "Features/Permissions/PermissionManager.h"

#include "Platform/PermissionSources.h"
#include "Platform/Scheduler.h"

#include <QPointer>

namespace
{

using Authorization = PermissionSources::Authorization;

PermissionManager::State stateOf(Authorization authorization)
{
    switch (authorization) {
    case Authorization::notDetermined:
        return PermissionManager::State::notDetermined;
    case Authorization::restricted:
        return PermissionManager::State::restricted;
    case Authorization::authorized:
        return PermissionManager::State::authorized;
    case Authorization::denied:
        break;
    }
    return PermissionManager::State::denied;
}

PermissionManager::State grantedOrDenied(bool granted)
{
    return granted ? PermissionManager::State::authorized : PermissionManager::State::denied;
}

PermissionSources::Page pageOf(PermissionManager::Permission permission)
{
    switch (permission) {
    case PermissionManager::Permission::microphone:
        return PermissionSources::Page::microphone;
    case PermissionManager::Permission::speechRecognition:
        return PermissionSources::Page::speechRecognition;
    case PermissionManager::Permission::accessibility:
        return PermissionSources::Page::accessibility;
    case PermissionManager::Permission::screenRecording:
        break;
    }
    return PermissionSources::Page::screenRecording;
}

} // namespace

const QList<PermissionManager::Permission>& PermissionManager::allPermissions()
{
    static const QList<Permission> all { Permission::microphone, Permission::speechRecognition,
        Permission::accessibility, Permission::screenRecording };
    return all;
}

QString PermissionManager::rawValue(State state)
{
    switch (state) {
    case State::authorized:
        return QStringLiteral("Granted");
    case State::notDetermined:
        return QStringLiteral("Not Requested");
    case State::denied:
        return QStringLiteral("Denied");
    case State::restricted:
        break;
    }
    return QStringLiteral("Restricted");
}

std::optional<PermissionManager::State> PermissionManager::stateFromRawValue(const QString& raw)
{
    for (State state : { State::authorized, State::notDetermined, State::denied, State::restricted }) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

bool PermissionManager::Snapshot::isReady(bool requiresSpeech) const
{
    return microphone == State::authorized && accessibility == State::authorized
        && (!requiresSpeech || speechRecognition == State::authorized);
}

PermissionManager::State PermissionManager::Snapshot::state(Permission permission) const
{
    switch (permission) {
    case Permission::microphone:
        return microphone;
    case Permission::speechRecognition:
        return speechRecognition;
    case Permission::accessibility:
        return accessibility;
    case Permission::screenRecording:
        break;
    }
    return screenRecording;
}

PermissionManager::PermissionManager(PermissionSources& sources, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , sources(sources)
    , scheduler(scheduler)
{
}

PermissionManager::PermissionManager(QObject* parent)
    : PermissionManager(PermissionSources::shared(), MainScheduler::shared(), parent)
{
}

PermissionManager::Snapshot PermissionManager::snapshot() const
{
    return Snapshot { stateOf(sources.microphoneAuthorization()), stateOf(sources.speechRecognitionAuthorization()),
        grantedOrDenied(sources.isAccessibilityTrusted(false)), grantedOrDenied(sources.canCaptureScreen()) };
}

void PermissionManager::requestUndetermined(bool requiresSpeech, std::function<void()> completion)
{
    if (requesting)
        return;
    requesting = true;
    if (requiresSpeech && sources.speechRecognitionAuthorization() == Authorization::notDetermined) {
        QPointer<PermissionManager> self(this);
        Scheduler* main = &scheduler;
        sources.requestSpeechRecognitionAuthorization([self, main, completion](Authorization) {
            main->async([self, completion] {
                if (self)
                    self->requestMicrophoneIfNeeded(completion);
            });
        });
        return;
    }
    requestMicrophoneIfNeeded(std::move(completion));
}

void PermissionManager::requestMicrophoneIfNeeded(std::function<void()> completion)
{
    if (sources.microphoneAuthorization() != Authorization::notDetermined) {
        requesting = false;
        if (completion)
            completion();
        return;
    }
    QPointer<PermissionManager> self(this);
    Scheduler* main = &scheduler;
    sources.requestMicrophoneAccess([self, main, completion](bool) {
        main->async([self, completion] {
            if (self)
                self->requesting = false;
            if (completion)
                completion();
        });
    });
}

void PermissionManager::openSettings(Permission permission)
{
    // The answer is the one from before the desktop was asked, which takes effect later.
    if (permission == Permission::accessibility && !sources.isAccessibilityTrusted(true))
        enabledAccessibility = true;
    sources.openSettings(pageOf(permission));
}

bool PermissionManager::canOpenSettings(Permission permission) const
{
    return permission == Permission::accessibility || sources.canOpenSettings(pageOf(permission));
}

bool PermissionManager::observeChanges(std::function<void()> onChange)
{
    return sources.observeChanges(std::move(onChange));
}

void PermissionManager::requestFileSpeechAuthorization(std::function<void(bool)> completion)
{
    requestFileSpeechAuthorization(std::move(completion), PermissionSources::shared(), MainScheduler::shared());
}

void PermissionManager::requestFileSpeechAuthorization(
    std::function<void(bool)> completion, PermissionSources& sources, Scheduler& scheduler)
{
    const Authorization status = sources.speechRecognitionAuthorization();
    if (status != Authorization::notDetermined) {
        completion(status == Authorization::authorized);
        return;
    }
    Scheduler* main = &scheduler;
    sources.requestSpeechRecognitionAuthorization([main, completion](Authorization answer) {
        main->async([completion, answer] { completion(answer == Authorization::authorized); });
    });
}
