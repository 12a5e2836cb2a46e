#include "Infrastructure/Networking/ServiceError.h"

#include "Features/Localization/L10n.h"

namespace {

QString text(const ServiceError& error, AppLanguage language)
{
    switch (error.kind) {
    case ServiceError::Kind::http:
        if (error.statusCode == 401 || error.statusCode == 403)
            return L10n::format(language, "Service access denied (HTTP %ld). Check the key and model permissions.",
                                qint64(error.statusCode));
        if (error.statusCode == 413)
            return L10n::string(L10n::key("The audio exceeds the service limit (HTTP 413)."), language);
        if (error.statusCode == 429)
            return L10n::string(L10n::key("Service rate limit reached (HTTP 429). Try again later."), language);
        return L10n::format(language, "Service request failed (HTTP %ld).", qint64(error.statusCode));
    case ServiceError::Kind::transport:
        return L10n::string(L10n::key("Network unavailable. Check the endpoint and connection."), language);
    case ServiceError::Kind::timeout:
        return L10n::string(L10n::key("The service took too long. Try again."), language);
    case ServiceError::Kind::invalidResponse:
        return L10n::string(L10n::key("The service returned an invalid or empty result."), language);
    case ServiceError::Kind::protocolFailure:
        return L10n::string(
            L10n::key("Speech service rejected the task. Check the endpoint, model, and account permissions."), language);
    case ServiceError::Kind::endedEarly:
        return L10n::string(L10n::key("The answer ended early."), language);
    case ServiceError::Kind::backlog:
        break;
    }
    return L10n::string(
        L10n::key("The connection cannot keep up with the recording. Try again on a faster connection."), language);
}

} // namespace

QString ServiceError::message() const
{
    return text(*this, AppLanguage::english);
}

QString ServiceError::errorDescription() const
{
    return text(*this, L10n::currentLanguage());
}
