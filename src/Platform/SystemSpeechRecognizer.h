#pragma once

#include "Platform/AudioPCMBuffer.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The system's speech recogniser for one language. A recognition (a task) either takes live
// audio buffers until the audio ends or reads a whole audio file, and answers through one
// handler, on a thread of the recogniser's own, with growing partial results, then a final
// result or an error.
class SystemSpeechRecognizer {
public:
    struct Result {
        QString formattedText;
        bool isFinal = false;
    };
    struct Error {
        QString domain;
        int code = 0;
        friend bool operator==(const Error&, const Error&) = default;
    };
    // The domain of the recogniser's own errors, and its codes.
    static inline const QString errorDomain = QStringLiteral("Tolvane.SpeechRecognition");
    enum ErrorCode : int {
        // The speech model could not be loaded.
        modelFailed = 1,
        // The audio could not be read or converted.
        audioFailed = 2,
        // A recogniser may answer a cancelled live task with this code.
        cancelledCode = 216,
        // A file held no speech.
        noSpeechCode = 1110,
    };

    struct Request {
        enum class Source { liveAudio, file };
        Source source = Source::liveAudio;
        // The audio file of a file request.
        QUrl url;
        bool requiresOnDeviceRecognition = false;
        bool shouldReportPartialResults = true;
        bool addsPunctuation = false;
    };

    // One recognition.
    class Task {
    public:
        virtual ~Task() = default;
        // Live requests only: the next audio, in capture order, in any format.
        virtual void append(const AudioPCMBuffer& buffer) = 0;
        // Live requests only: no more audio; the final answer follows.
        virtual void endAudio() = 0;
        // Nothing is reported after this.
        virtual void cancel() = 0;
    };

    using ResultHandler = std::function<void(std::optional<Result> result, std::optional<Error> error)>;
    using Maker = std::function<std::shared_ptr<SystemSpeechRecognizer>(const QLocale& locale)>;

    virtual ~SystemSpeechRecognizer() = default;

    // The installed recogniser for the locale's language and region; none when no model is
    // installed for it.
    static std::shared_ptr<SystemSpeechRecognizer> make(const QLocale& locale);
    // The languages with an installed model.
    static QList<QLocale> installedLocales();

    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Every recognition runs on this computer, also when a server would be allowed: its final
    // answer takes as long as on-device recognition does.
    virtual bool recognizesOnDeviceOnly() const = 0;
    virtual std::shared_ptr<Task> recognize(const Request& request, ResultHandler handler) = 0;
};
