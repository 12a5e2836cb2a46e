#pragma once

#include "Features/Speech/SpeechRecognizing.h"

#include <QStringList>

#include <optional>

// A speech engine driven by the test: it records what it was asked and reports what the test says.
class FakeSpeechRecognizer final : public SpeechRecognizing
{
public:
    void startRecording(const SpeechConfiguration& configuration) override;
    void stopRecording() override;
    void cancel() override;

    // Reports, as the engine would, on the caller's (main) thread.
    void recordingStarted();
    void partial(const QString& text);
    void final(const QString& text);
    void error(const QString& message);
    void level(float value);
    void automaticFinish();

    int starts = 0;
    int stops = 0;
    int cancels = 0;
    QLocale localeAtStart;
    // Reported through onError from within startRecording, like a configuration that fails validation.
    std::optional<QString> errorOnStart;
    // Every call in order: "start", "stop", "cancel".
    QStringList calls;
};
