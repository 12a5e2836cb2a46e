#pragma once

#include "Features/Speech/ASRTranscriptSegment.h"
#include "Features/Speech/CloudASRTransport.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/SerialQueue.h"

#include <QByteArray>
#include <QList>

#include <memory>

// Recognises a whole recording with one upload to an audio-transcription service: the PCM is
// collected while the user speaks and sent as a WAV file in one multipart form when the recording
// ends. Only final results are reported. Every operation, the response and every callback run on
// queue; the upload's completion holds the transport weakly.
class FileASRProvider final : public CloudASRTransport, public std::enable_shared_from_this<FileASRProvider> {
public:
    // language is sent to groq services only; detailed asks for timed segments ("verbose_json").
    static std::shared_ptr<FileASRProvider> make(SpeechConfiguration configuration, std::shared_ptr<SerialQueue> queue,
                                                 ServiceHTTP::Session session, qsizetype maximumPCMBytes,
                                                 double requestTimeout, std::optional<QString> language,
                                                 bool detailed);

    // The form body: with a model, the fields "model", "response_format", then "language" and,
    // when detailed, "temperature"; always the file part "recording.wav"; then the closing
    // delimiter.
    static QByteArray multipart(const QByteArray& pcm, const std::optional<QString>& model, const QString& boundary,
                                const std::optional<QString>& language, bool detailed);

    // The timed segments of a detailed answer, in the order received, before onResult.
    std::function<void(const QList<ASRTranscriptSegment>& segments)> onSegments;

    const SpeechConfiguration configuration;
    const std::shared_ptr<SerialQueue> queue;
    const ServiceHTTP::Session session;
    const qsizetype maximumPCMBytes;
    const double requestTimeout;
    const std::optional<QString> language;
    const bool detailed;

    std::optional<AnyError> start() override;
    // Audio past maximumPCMBytes cancels the upload and reports HTTP 413 at once.
    void append(const QByteArray& pcm) override;
    // Uploads once; with nothing collected the empty text is the final result at once.
    void finish() override;
    void cancel() override;

private:
    FileASRProvider(SpeechConfiguration configuration, std::shared_ptr<SerialQueue> queue,
                    ServiceHTTP::Session session, qsizetype maximumPCMBytes, double requestTimeout,
                    std::optional<QString> language, bool detailed);

    void handle(const Result<ServiceHTTP::Response, ServiceError>& result);
    void fail(const ServiceError& error);

    QByteArray pcm;
    std::shared_ptr<ServiceHTTP::Task> task;
    bool active = false;
};
