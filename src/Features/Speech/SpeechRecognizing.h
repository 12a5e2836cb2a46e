#pragma once

#include <QLocale>
#include <QString>

#include <functional>

struct SpeechConfiguration;

// What the dictation session needs of speech recognition. Every slot is called on the main thread
// and only for the recording that is current.
class SpeechRecognizing
{
public:
    virtual ~SpeechRecognizing() = default;

    // Capture and recogniser are running.
    std::function<void()> onRecordingStarted;
    // Interim transcript of the current recording.
    std::function<void(const QString&)> onPartialResult;
    // Final transcript, untrimmed; empty when nothing was recognised.
    std::function<void(const QString&)> onFinalResult;
    // The error's description, already localised.
    std::function<void(const QString&)> onError;
    // Input level 0...1 per captured buffer.
    std::function<void(float)> onAudioLevel;
    // The recording-length limit was reached; the owner is expected to stop the recording.
    std::function<void()> onAutomaticFinish;
    // Recognition language; the session sets it before every recording. Until then the language
    // of the model every installation has.
    QLocale locale { QStringLiteral("en-US") };

    // Ends any recording in progress silently and starts a new one. An invalid configuration is
    // reported through onError before this returns.
    virtual void startRecording(const SpeechConfiguration& configuration) = 0;
    // Asks for the final text of the current recording.
    virtual void stopRecording() = 0;
    // Ends the current recording with no further report of it.
    virtual void cancel() = 0;
};
