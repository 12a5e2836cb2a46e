#include "Features/Speech/SpeechConfigurationError.h"

#include "Features/Localization/L10n.h"

SpeechConfigurationError SpeechConfigurationError::keychainFailure(Keychain::Error error)
{
    SpeechConfigurationError result(Code::keychainFailure);
    result.keychainError = error;
    return result;
}

QString SpeechConfigurationError::message() const
{
    switch (code) {
    case Code::invalidEndpoint:
        return L10n::key("Enter a valid endpoint without credentials, query, or fragment.");
    case Code::missingKey:
        return L10n::key("Enter an API key.");
    case Code::invalidKey:
        return L10n::key("Remove line breaks and control characters from the API key.");
    case Code::missingModel:
        return L10n::key("Enter a model name.");
    case Code::invalidLanguage:
        return L10n::key("Use supported language hints: zh, en, ja, ko, de, fr, ru, es, pt, it; leave empty for automatic detection.");
    case Code::invalidStore:
        return L10n::key("Saved speech profiles could not be read. Restore the app preferences from a backup before editing profiles.");
    case Code::keychainFailure:
        break;
    }
    return Keychain::message(keychainError.value_or(Keychain::Error::failed));
}

QString SpeechConfigurationError::errorDescription() const
{
    return L10n::string(message());
}
