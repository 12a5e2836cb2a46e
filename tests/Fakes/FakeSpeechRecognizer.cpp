#include "Fakes/FakeSpeechRecognizer.h"

void FakeSpeechRecognizer::startRecording(const SpeechConfiguration&)
{
    ++starts;
    calls << QStringLiteral("start");
    localeAtStart = locale;
    if (errorOnStart && onError)
        onError(*errorOnStart);
}

void FakeSpeechRecognizer::stopRecording()
{
    ++stops;
    calls << QStringLiteral("stop");
}

void FakeSpeechRecognizer::cancel()
{
    ++cancels;
    calls << QStringLiteral("cancel");
}

void FakeSpeechRecognizer::recordingStarted()
{
    if (onRecordingStarted)
        onRecordingStarted();
}

void FakeSpeechRecognizer::partial(const QString& text)
{
    if (onPartialResult)
        onPartialResult(text);
}

void FakeSpeechRecognizer::final(const QString& text)
{
    if (onFinalResult)
        onFinalResult(text);
}

void FakeSpeechRecognizer::error(const QString& message)
{
    if (onError)
        onError(message);
}

void FakeSpeechRecognizer::level(float value)
{
    if (onAudioLevel)
        onAudioLevel(value);
}

void FakeSpeechRecognizer::automaticFinish()
{
    if (onAutomaticFinish)
        onAutomaticFinish();
}
