#pragma once

#include "Features/Speech/CloudASRTransport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>

// Records what a cloud transport reports on its queue, for the test thread to read.
class TransportRecorder {
public:
    struct Result {
        QString text;
        bool isFinal = false;
        bool operator==(const Result&) const = default;
    };

    void attach(CloudASRTransport& transport)
    {
        transport.onResult = [this](const QString& text, bool isFinal) {
            std::lock_guard lock(mutex);
            recordedResults.append({text, isFinal});
        };
        transport.onError = [this](const AnyError& error) {
            std::lock_guard lock(mutex);
            recordedErrors.append(error);
        };
    }

    QList<Result> results() const
    {
        std::lock_guard lock(mutex);
        return recordedResults;
    }
    QList<AnyError> errors() const
    {
        std::lock_guard lock(mutex);
        return recordedErrors;
    }
    // Results and errors so far.
    int reports() const
    {
        std::lock_guard lock(mutex);
        return int(recordedResults.size() + recordedErrors.size());
    }
    // The descriptions of the errors so far, in English.
    QStringList errorTexts() const
    {
        QStringList texts;
        for (const AnyError& error : errors())
            texts.append(error.localizedDescription());
        return texts;
    }

private:
    mutable std::mutex mutex;
    QList<Result> recordedResults;
    QList<AnyError> recordedErrors;
};

inline void PrintTo(const TransportRecorder::Result& result, std::ostream* os)
{
    *os << '(' << '"' << result.text.toStdString() << "\", " << (result.isFinal ? "final" : "partial") << ')';
}

inline void PrintTo(const AnyError& error, std::ostream* os)
{
    *os << "error \"" << error.localizedDescription().toStdString() << '"';
}
