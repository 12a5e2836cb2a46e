#pragma once

#include "Features/Speech/AudioCapture.h"
#include "Features/Speech/SpeechProvider.h"
#include "Features/Speech/SpeechRecognizing.h"
#include "Platform/AnyError.h"
#include "Platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

struct SpeechConfiguration;

// Runs one dictation recording at a time: opens the microphone, feeds every captured buffer to
// the recogniser the configuration names, measures an input level per buffer and reports start,
// partial text, the final text or an error on the main thread. Every report carries the identity
// of its recording, so reports of a recording that has ended are dropped.
class SpeechEngine final : public QObject, public SpeechRecognizing {
public:
    using ProviderMaker = std::function<std::shared_ptr<SpeechProvider>(
        const SpeechConfiguration& configuration, const QLocale& locale, std::shared_ptr<SerialQueue> queue)>;

    explicit SpeechEngine(AudioCapture::InputMaker makeInput = AudioInput::makeDefault,
                          ProviderMaker makeProvider = {}, QObject* parent = nullptr);
    ~SpeechEngine() override;

    // Called on the main thread.
    void startRecording(const SpeechConfiguration& configuration) override;
    void stopRecording() override;
    void cancel() override;

    // The input level of a buffer of float samples, 0 at -50 dBFS or below to 1 at -10 dBFS or
    // above, linear in decibels between; none for other sample types.
    static std::optional<float> level(const AudioPCMBuffer& buffer);

    bool isRecording() const { return sessionID.has_value(); }

private:
    using Outcome = std::variant<QString, AnyError>;
    static void complete(const QPointer<SpeechEngine>& engine, const QUuid& id, Outcome outcome);
    // Runs work on the main queue while the recording is still the current one.
    static void onMain(const QPointer<SpeechEngine>& engine, const QUuid& id,
                       std::function<void(SpeechEngine&)> work);

    const AudioCapture::InputMaker makeInput;
    const ProviderMaker makeProvider;
    // Opens and closes the microphone, in the order asked.
    const std::unique_ptr<SerialQueue> microphoneQueue;
    std::shared_ptr<AudioCapture> capture;
    std::shared_ptr<SpeechProvider> provider;
    std::optional<QUuid> sessionID;
    bool stopping = false;
};
