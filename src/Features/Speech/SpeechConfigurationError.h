#pragma once

#include "Platform/Keychain.h"

#include <QString>

#include <optional>

// Why a speech configuration cannot be used or saved.
class SpeechConfigurationError {
public:
    enum class Code {
        invalidEndpoint,
        missingKey,
        // The key holds a line break or another control character, which would end its header early.
        invalidKey,
        missingModel,
        invalidLanguage,
        invalidStore,
        // The keychain refused the key; nothing was saved.
        keychainFailure,
    };

    constexpr SpeechConfigurationError(Code code) : code(code) {}
    static SpeechConfigurationError keychainFailure(Keychain::Error error);

    // Fixed English text.
    QString message() const;
    // The text in the interface language.
    QString errorDescription() const;

    bool operator==(const SpeechConfigurationError&) const = default;

    Code code;
    // Set for keychainFailure only.
    std::optional<Keychain::Error> keychainError;
};
