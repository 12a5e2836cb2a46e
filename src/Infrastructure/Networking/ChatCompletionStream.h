#pragma once

#include "Infrastructure/Networking/ChatStreamParser.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A streamed chat-completions answer, read as it arrives: every piece of text is reported at
// once, then the whole answer. A service that ignores the stream switch answers with one JSON
// object; its text then comes only with the whole answer. Handlers run on the session's thread.
class ChatCompletionStream : public std::enable_shared_from_this<ChatCompletionStream>
{
public:
    struct Handlers {
        std::function<void(const QString& piece)> onPiece;
        // Once, unless cancelled: the whole answer, or http(status) for a status outside 200 to
        // 299, transport, timeout, endedEarly for a stream with text whose body ended before its end
        // marker or finish reason, or invalidResponse for an answer that was cut at its token
        // limit, unreadable, too long or without any text.
        std::function<void(const Result<QString, ServiceError>& result)> onComplete;
    };

    // Sends request (a streamed request made by LLMRefiner::makeRequest) on session.
    static std::shared_ptr<ChatCompletionStream> start(
        const ServiceHTTP::Session& session, ServiceHTTP::Request request, Handlers handlers);
    // Stops reading; nothing is reported afterwards.
    void cancel();

private:
    explicit ChatCompletionStream(Handlers handlers)
        : handlers(std::move(handlers))
    {
    }
    void received(const QByteArray& bytes);
    void line(const QByteArray& bytes);
    void complete(const Result<QString, ServiceError>& result);
    void finish();

    Handlers handlers;
    std::shared_ptr<ServiceHTTP::Task> task;
    ChatStreamParser parser;
    QByteArray pending;
    // A carriage return ended the last line; a line feed right after it belongs to it.
    bool afterCarriageReturn = false;
    QString answer;
    bool ended = false;
};
