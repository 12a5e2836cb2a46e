#include "Features/History/VoiceHistorySyncConfiguration.h"

#include "Infrastructure/Networking/ServiceURL.h"

#include <algorithm>

std::optional<VoiceHistorySyncError> VoiceHistorySyncConfiguration::validate() const
{
    if (!ServiceURL::parse(endpoint.trimmed(), {QLatin1String("http"), QLatin1String("https")}))
        return VoiceHistorySyncError::invalidEndpoint();
    if (enabled && apiKey.trimmed().isEmpty())
        return VoiceHistorySyncError::missingAPIKey();
    if (!hasHeaderSafeKey())
        return VoiceHistorySyncError::invalidAPIKey();
    return std::nullopt;
}

bool VoiceHistorySyncConfiguration::isHeaderSafe(const QString& value)
{
    return std::none_of(value.cbegin(), value.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
}

VoiceHistorySyncConfiguration VoiceHistorySyncConfiguration::trimmed() const
{
    return {enabled, endpoint.trimmed(), apiKey.trimmed()};
}
