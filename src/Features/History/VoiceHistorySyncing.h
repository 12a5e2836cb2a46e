#pragma once

#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Features/History/VoiceHistorySyncError.h"
#include "Platform/Keychain.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

// What the application shell and the settings window need of the voice-history sync client.
class VoiceHistorySyncing
{
public:
    class State {
    public:
        enum class Kind { waiting, disabled, idle, syncing, needsConfiguration, unauthorized, changesWaiting };

        // The last run failed: the error's text, or the retry text when a retry is scheduled.
        static State waiting(QString text) { return {Kind::waiting, std::move(text)}; }
        static State disabled() { return {Kind::disabled}; }
        static State idle() { return {Kind::idle}; }
        static State syncing() { return {Kind::syncing}; }
        static State needsConfiguration() { return {Kind::needsConfiguration}; }
        // The service refused the key or the account; nothing is retried until the user acts.
        static State unauthorized() { return {Kind::unauthorized}; }
        // The last run went through, but changes it could not send are still waiting: the text says
        // how many and why. Sync goes on as from idle.
        static State changesWaiting(QString text) { return {Kind::changesWaiting, std::move(text)}; }

        bool operator==(const State&) const = default;

        Kind kind;
        // Only for waiting and changesWaiting.
        QString text;

    private:
        State(Kind kind, QString text = QString()) : kind(kind), text(std::move(text)) {}
    };

    // Why save(configuration:) stored nothing: the configuration is invalid, or the keychain
    // would not take the key.
    using SaveError = std::variant<VoiceHistorySyncError, Keychain::Error>;

    virtual ~VoiceHistorySyncing() = default;

    // Reads the sync settings again and starts a sync when sync is enabled and has an API key.
    virtual void refreshConfiguration() = 0;
    // Cancels a scheduled retry and clears the running flag; returns once that has happened on the
    // client's own queue.
    virtual void stop() = 0;
    // Trims, validates and stores the configuration, then sets and publishes the state and, when
    // sync is on with a key, syncs now. On an error nothing is stored and the state stays.
    virtual std::optional<SaveError> save(const VoiceHistorySyncConfiguration& configuration) = 0;
    // Returns at once; drops a pending retry and starts a run unless one is under way.
    virtual void syncNow() = 0;
    // Returns at once, whatever the client is doing.
    virtual State currentState() const = 0;
    // Called on the main thread with every state published from now on, in order; also when the
    // stored configuration read off the main thread is not the one read before.
    virtual void addStateObserver(std::function<void(const State&)> observer) = 0;
    // What is stored, as last read or saved by the client; no value before it first read it. The
    // key lives in the keychain, whose reads wait on another process, so it is read on the
    // client's own queue and the main thread only ever sees this copy.
    virtual std::optional<VoiceHistorySyncConfiguration> storedConfiguration() const = 0;
    // Returns at once; reads the stored configuration again on the client's queue, tells the state
    // observers when it is not the one read before, and hands it to onRead (when given) on the main
    // thread.
    virtual void reloadStoredConfiguration(
        std::function<void(const VoiceHistorySyncConfiguration&)> onRead = nullptr) = 0;
};
