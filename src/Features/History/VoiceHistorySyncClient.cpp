#include "Features/History/VoiceHistorySyncClient.h"

VoiceHistorySyncClient::VoiceHistorySyncClient(
    VoiceHistoryStore&, VoiceHistorySyncConfigurationStore, const ServiceHTTP::Session&)
{
}

void VoiceHistorySyncClient::refreshConfiguration()
{
}

void VoiceHistorySyncClient::stop()
{
    queue.sync([] {});
}
