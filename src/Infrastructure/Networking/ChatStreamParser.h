#pragma once

#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Turns the body of a chat-completions answer, line by line, into its text: server-sent events
// carry the answer in pieces; a service that ignores the stream switch sends one JSON object,
// which is read as a whole at the end. One parser per response.
struct ChatStreamParser {
    // One line without its terminator; returns the piece of the answer it carries, if any.
    std::optional<QString> feed(const QString& line);
    // After the last line: none for a stream (its pieces were the answer), the whole answer of a
    // plain body. A stream cut at the token limit or an unusable plain body is invalidResponse.
    Result<std::optional<QString>, ServiceError> finish() const;
    // The text of a whole, non-streamed answer: the first choice's message content, untrimmed. A
    // body of another shape, or an answer cut at the token limit, is invalidResponse.
    static Result<QString, ServiceError> plainAnswer(const QByteArray& body);

    QString raw;
    bool sawData = false;
    std::optional<QString> finishReason;
    bool done = false;
};
