#include "Features/Speech/SpeechEngine.h"

#include "Features/Speech/Providers/CloudSpeechProvider.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechProviderFactory.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/MainQueue.h"

#include <algorithm>
#include <cmath>

SpeechEngine::SpeechEngine(AudioCapture::InputMaker makeInput, ProviderMaker makeProvider, QObject* parent)
    : QObject(parent), makeInput(std::move(makeInput)),
      makeProvider(makeProvider ? std::move(makeProvider) : ProviderMaker(&SpeechProviderFactory::make)),
      microphoneQueue(std::make_unique<SerialQueue>(QStringLiteral("Tolvane.microphone")))
{
}

SpeechEngine::~SpeechEngine()
{
    cancel();
}

std::optional<float> SpeechEngine::level(const AudioPCMBuffer& buffer)
{
    const float* samples = buffer.floatSamples();
    if (!samples)
        return std::nullopt;
    const int frames = buffer.frameLength();
    const int stride = buffer.format().channelCount;
    float sum = 0;
    for (int i = 0; i < frames; ++i) {
        const float sample = samples[qsizetype(i) * stride];
        sum += sample * sample;
    }
    const float rms = std::sqrt(sum / float(std::max(frames, 1)));
    const float level = (20.f * std::log10(std::max(rms, 0.000001f)) + 50.f) / 40.f;
    if (std::isnan(level))
        return 0.f;
    return std::clamp(level, 0.f, 1.f);
}

void SpeechEngine::onMain(const QPointer<SpeechEngine>& engine, const QUuid& id,
                          std::function<void(SpeechEngine&)> work)
{
    MainQueue::async([engine, id, work = std::move(work)] {
        if (engine && engine->sessionID == id)
            work(*engine);
    });
}

void SpeechEngine::complete(const QPointer<SpeechEngine>& engine, const QUuid& id, Outcome outcome)
{
    onMain(engine, id, [outcome = std::move(outcome)](SpeechEngine& self) {
        // Idle before the owner hears of the result, so it may start again from its callback.
        self.cancel();
        if (auto* error = std::get_if<AnyError>(&outcome)) {
            if (self.onError)
                self.onError(error->localizedDescription());
        } else if (self.onFinalResult) {
            self.onFinalResult(std::get<QString>(outcome));
        }
    });
}

void SpeechEngine::startRecording(const SpeechConfiguration& configuration)
{
    cancel();
    if (auto invalid = configuration.validate()) {
        if (onError)
            onError(invalid->errorDescription());
        return;
    }
    auto newCapture = AudioCapture::make(makeInput);
    auto newProvider = makeProvider(configuration, locale, newCapture->queue);
    if (!newProvider) {
        if (onError)
            onError(ServiceError::invalidResponse().errorDescription());
        return;
    }

    const QUuid id = QUuid::createUuid();
    sessionID = id;
    stopping = false;
    capture = newCapture;
    provider = newProvider;
    const QPointer<SpeechEngine> weak(this);

    provider->onError = [weak, id](const AnyError& error) { complete(weak, id, error); };
    provider->onResult = [weak, id](const QString& text, bool isFinal) {
        if (isFinal) {
            complete(weak, id, text);
            return;
        }
        onMain(weak, id, [text](SpeechEngine& self) {
            if (self.onPartialResult)
                self.onPartialResult(text);
        });
    };
    if (auto* cloud = dynamic_cast<CloudSpeechProvider*>(provider.get())) {
        cloud->onLimit = [weak, id] {
            onMain(weak, id, [](SpeechEngine& self) {
                if (!self.stopping && self.onAutomaticFinish)
                    self.onAutomaticFinish();
            });
        };
    }

    capture->onError = [weak, id] { complete(weak, id, AudioCapture::AudioError::unavailable); };
    // The capture holds this closure, so it holds the recogniser but never the capture itself.
    capture->onBuffer = [weak, id, feeding = std::weak_ptr<SpeechProvider>(provider)](const AudioPCMBuffer& buffer) {
        auto recognizer = feeding.lock();
        if (!recognizer)
            return;
        if (auto error = recognizer->append(buffer)) {
            complete(weak, id, *error);
            return;
        }
        if (auto value = level(buffer)) {
            onMain(weak, id, [value = *value](SpeechEngine& self) {
                if (self.onAudioLevel)
                    self.onAudioLevel(value);
            });
        }
    };

    // The capture's queue gets the recogniser's start before the capture can hand it any buffer.
    capture->queue->async([weak, id, recognizer = provider] {
        if (auto error = recognizer->start())
            complete(weak, id, *error);
    });
    microphoneQueue->async([weak, id, opening = capture] {
        auto started = opening->start();
        if (!started.ok()) {
            complete(weak, id, started.error());
            return;
        }
        if (started.value()) {
            onMain(weak, id, [](SpeechEngine& self) {
                if (!self.stopping && self.onRecordingStarted)
                    self.onRecordingStarted();
            });
        }
    });
}

void SpeechEngine::stopRecording()
{
    if (stopping || !sessionID)
        return;
    stopping = true;
    capture->stopAccepting();
    microphoneQueue->async([weak = QPointer<SpeechEngine>(this), id = *sessionID, closing = capture,
                            recognizer = provider] {
        const bool hadTap = closing->stop();
        // Behind every buffer the tap accepted.
        closing->queue->async([weak, id, hadTap, recognizer] {
            if (!hadTap) {
                complete(weak, id, QString());
                return;
            }
            if (auto error = recognizer->finish())
                complete(weak, id, *error);
        });
    });
}

void SpeechEngine::cancel()
{
    sessionID.reset();
    if (capture && provider) {
        capture->stopAccepting();
        microphoneQueue->async([closing = capture] { closing->stop(); });
        capture->queue->async([ending = provider] { ending->cancel(); });
    }
    capture.reset();
    provider.reset();
    stopping = false;
}
