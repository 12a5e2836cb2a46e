#pragma once

#include <QString>

// Why the system recogniser could not transcribe. Its description is already in the interface
// language.
class AppleSpeechError {
public:
    enum class Kind { recognitionFailed, unavailable, onDeviceUnavailable };

    static AppleSpeechError recognitionFailed(QString domain, int code) { return {Kind::recognitionFailed, std::move(domain), code}; }
    static AppleSpeechError unavailable() { return {Kind::unavailable, {}, 0}; }
    static AppleSpeechError onDeviceUnavailable() { return {Kind::onDeviceUnavailable, {}, 0}; }

    Kind kind;
    // The recogniser's error, for recognitionFailed.
    QString domain;
    int code = 0;

    QString localizedDescription() const;

    friend bool operator==(const AppleSpeechError&, const AppleSpeechError&) = default;
};
