#pragma once

#include "Features/History/VoiceHistorySyncConfigurationStore.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/SerialQueue.h"

class VoiceHistoryStore;

// Push/pull sync of the voice history with a server the user configures. This client has its queue
// but no sync protocol yet: it never starts a sync, and stopping only waits for its queue.
class VoiceHistorySyncClient final : public VoiceHistorySyncing
{
public:
    VoiceHistorySyncClient(VoiceHistoryStore& store, VoiceHistorySyncConfigurationStore configurationStore,
        const ServiceHTTP::Session& session);

    void refreshConfiguration() override;
    void stop() override;

private:
    SerialQueue queue { QStringLiteral("Tolvane.voice-history-sync") };
};
