#pragma once

#include "Infrastructure/Networking/ServiceError.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

// The transcript of a streaming recognition, kept sentence by sentence: the service reports each
// sentence many times as it grows, and once more when it is complete.
struct TranscriptAccumulator {
    struct Sentence {
        QString text;
        bool final = false;

        bool operator==(const Sentence&) const = default;
    };

    // Past these the service's answers are treated as broken rather than kept without bound.
    static constexpr int maximumSentences = 4096;
    static constexpr qsizetype maximumCharacters = 4 * 1024 * 1024;

    // Takes one "sentence" object of a result. A malformed sentence changes nothing.
    std::optional<ServiceError> update(const QJsonObject& sentence);
    // The sentences in order, joined.
    QString text() const;

    bool allFinal() const;

    bool operator==(const TranscriptAccumulator&) const = default;

    // By sentence number, at least 1.
    std::map<int, Sentence> sentences;
};
