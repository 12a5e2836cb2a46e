#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PermissionSources;
class Scheduler;

// The four permissions voice input depends on, in one small vocabulary: reads them, decides
// whether voice input is ready, asks for the ones never asked and opens the settings of the others.
// Main thread only; answers of the system are brought back to the main thread before anything
// else happens.
class PermissionManager final : public QObject
{
    Q_OBJECT
public:
    enum class Permission { microphone, speechRecognition, accessibility, screenRecording };
    enum class State { authorized, notDetermined, denied, restricted };

    // Every permission, in the order microphone, speech recognition, accessibility, screen recording.
    static const QList<Permission>& allPermissions();
    // "Granted", "Not Requested", "Denied", "Restricted": the permission log line writes these, and
    // they are the English keys of the state texts.
    static QString rawValue(State state);
    static std::optional<State> stateFromRawValue(const QString& rawValue);

    struct Snapshot {
        State microphone = State::notDetermined;
        State speechRecognition = State::notDetermined;
        State accessibility = State::denied;
        State screenRecording = State::denied;

        // Microphone and accessibility granted, and speech recognition when it is required.
        // Screen recording never counts.
        bool isReady(bool requiresSpeech) const;
        State state(Permission permission) const;
        bool operator==(const Snapshot&) const = default;
    };

    explicit PermissionManager(PermissionSources& sources, Scheduler& scheduler, QObject* parent = nullptr);
    // On this desktop's sources and the main queue.
    explicit PermissionManager(QObject* parent = nullptr);

    // A request sequence started by requestUndetermined has not finished.
    bool isRequesting() const { return requesting; }
    // Read fresh from the system each time.
    Snapshot snapshot() const;
    // Asks for the permissions never asked: speech recognition first (only with requiresSpeech),
    // then the microphone, each after the previous one was answered. completion runs once on the
    // main thread after the last answer, at once when nothing had to be asked. Does nothing, and
    // never calls completion, while an earlier sequence still runs.
    void requestUndetermined(bool requiresSpeech, std::function<void()> completion);
    // The settings that can fix the permission; for accessibility the desktop is first asked to allow it.
    void openSettings(Permission permission);
    // Whether openSettings does anything for the permission: the desktop has settings to open for it,
    // or, for accessibility, always, since the desktop is asked to allow it even without settings.
    bool canOpenSettings(Permission permission) const;
    // Whether openSettings asked the desktop to allow accessibility while it was not allowed. Programs
    // started before may only take part in accessibility once they are started again.
    bool hasEnabledAccessibility() const { return enabledAccessibility; }
    // Calls onChange on the main thread whenever a snapshot may have changed; false when the desktop
    // cannot tell, so snapshots must be taken again from time to time.
    bool observeChanges(std::function<void()> onChange);

    // Makes sure speech recognition was asked before a file is recognised with the system recogniser.
    // An answer already known comes at once on the calling thread, a new one on the main thread.
    static void requestFileSpeechAuthorization(std::function<void(bool)> completion);
    static void requestFileSpeechAuthorization(
        std::function<void(bool)> completion, PermissionSources& sources, Scheduler& scheduler);

private:
    void requestMicrophoneIfNeeded(std::function<void()> completion);

    PermissionSources& sources;
    Scheduler& scheduler;
    bool requesting = false;
    bool enabledAccessibility = false;
};
