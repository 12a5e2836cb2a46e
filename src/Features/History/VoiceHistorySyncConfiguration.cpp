#include "Features/History/VoiceHistorySyncConfiguration.h"

#include "Infrastructure/Networking/ServiceURL.h"

std::optional<VoiceHistorySyncError> VoiceHistorySyncConfiguration::validate() const
{
    if (!ServiceURL::parse(endpoint.trimmed(), {QLatin1String("http"), QLatin1String("https")}))
        return VoiceHistorySyncError::invalidEndpoint();
    if (enabled && apiKey.trimmed().isEmpty())
        return VoiceHistorySyncError::missingAPIKey();
    return std::nullopt;
}

VoiceHistorySyncConfiguration VoiceHistorySyncConfiguration::trimmed() const
{
    return {enabled, endpoint.trimmed(), apiKey.trimmed()};
}
