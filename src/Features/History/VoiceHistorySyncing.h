#pragma once

// What the application shell needs of the voice-history sync client.
class VoiceHistorySyncing
{
public:
    virtual ~VoiceHistorySyncing() = default;

    // Reads the sync settings again and starts a sync when sync is enabled and has an API key.
    virtual void refreshConfiguration() = 0;
    // Cancels a scheduled retry and clears the running flag; returns once that has happened on the
    // client's own queue.
    virtual void stop() = 0;
};
