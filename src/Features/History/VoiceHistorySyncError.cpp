#include "Features/History/VoiceHistorySyncError.h"

#include "Features/Localization/L10n.h"

namespace {

QString text(const VoiceHistorySyncError& error, AppLanguage language)
{
    using Kind = VoiceHistorySyncError::Kind;
    switch (error.kind) {
    case Kind::rateLimited:
        return L10n::string(L10n::key("History sync is rate limited. It will retry later."), language);
    case Kind::temporaryServer:
        return L10n::string(
            L10n::key("The history service is temporarily unavailable. It will retry later."), language);
    case Kind::http:
        return L10n::format(
            language, "History sync failed (HTTP %ld). It will retry later.", qint64(error.statusCode));
    case Kind::invalidEndpoint:
        return L10n::string(
            L10n::key("Enter an HTTP or HTTPS sync endpoint without credentials or query parameters."), language);
    case Kind::missingAPIKey:
        return L10n::string(L10n::key("Enter an API key before enabling history sync."), language);
    case Kind::unauthorized:
        return L10n::string(L10n::key("History sync access was denied. Check the API key."), language);
    case Kind::forbidden:
        return L10n::string(L10n::key("History sync is unavailable because the account is disabled."), language);
    case Kind::invalidRequest:
        return L10n::string(L10n::key("The sync service rejected the local history format."), language);
    case Kind::payloadTooLarge:
        return L10n::string(
            L10n::key("The sync batch is too large. Reduce the history text size or try again."), language);
    case Kind::invalidResponse:
        return L10n::string(L10n::key("The history service returned an invalid response."), language);
    case Kind::invalidCursor:
        return L10n::string(
            L10n::key("The history sync cursor expired. Sync will start again from the beginning."), language);
    case Kind::invalidAPIKey:
        return L10n::string(L10n::key("Remove line breaks and control characters from the API key."), language);
    case Kind::transport:
        break;
    }
    return L10n::string(
        L10n::key("History sync is offline. It will retry when the connection is available."), language);
}

} // namespace

QString VoiceHistorySyncError::message() const
{
    return text(*this, AppLanguage::english);
}

QString VoiceHistorySyncError::errorDescription() const
{
    return text(*this, L10n::currentLanguage());
}
