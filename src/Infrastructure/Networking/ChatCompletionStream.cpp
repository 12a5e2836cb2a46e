#include "Infrastructure/Networking/ChatCompletionStream.h"

std::shared_ptr<ChatCompletionStream> ChatCompletionStream::start(
    const ServiceHTTP::Session& session, ServiceHTTP::Request request, Handlers handlers)
{
    std::shared_ptr<ChatCompletionStream> stream(new ChatCompletionStream(std::move(handlers)));
    // The exchange holds the stream until it completes; the stream drops the exchange when it ends.
    ServiceHTTP::Handlers exchange;
    exchange.onResponse = [stream](const ServiceHTTP::Response& head) {
        if (!head.isSuccess())
            stream->complete(ServiceError::http(head.statusCode));
    };
    exchange.onData = [stream](const QByteArray& bytes) { stream->received(bytes); };
    exchange.onComplete = [stream](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        if (!outcome.ok()) {
            stream->complete(outcome.error());
            return;
        }
        if (!outcome.value().isSuccess()) {
            stream->complete(ServiceError::http(outcome.value().statusCode));
            return;
        }
        if (!stream->pending.isEmpty())
            stream->line(std::exchange(stream->pending, QByteArray()));
        // A stream ends with its end marker or a finish reason. An answer without either was cut short,
        // although its body ended cleanly (a service or proxy that closed it early): what came is kept
        // and said to be incomplete.
        if (!stream->ended && !stream->answer.isEmpty() && stream->parser.sawData && !stream->parser.done
            && !stream->parser.finishReason) {
            stream->complete(ServiceError::endedEarly());
            return;
        }
        stream->finish();
    };
    stream->task = session.send(std::move(request), std::move(exchange));
    return stream;
}

void ChatCompletionStream::cancel()
{
    // Cancelling the exchange lets go of its handlers, which may hold the last reference.
    const auto self = shared_from_this();
    ended = true;
    handlers = {};
    if (auto running = std::exchange(task, nullptr))
        running->cancel();
}

void ChatCompletionStream::received(const QByteArray& bytes)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size() && !ended; ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r') {
            afterCarriageReturn = false;
            continue;
        }
        const bool lineFeedOfCarriageReturn = c == '\n' && afterCarriageReturn;
        afterCarriageReturn = c == '\r';
        if (!lineFeedOfCarriageReturn)
            line(pending + bytes.mid(start, i - start));
        pending.clear();
        start = i + 1;
    }
    if (!ended)
        pending += bytes.mid(start);
}

void ChatCompletionStream::line(const QByteArray& bytes)
{
    if (auto piece = parser.feed(QString::fromUtf8(bytes))) {
        answer += *piece;
        // A copy: the handler may cancel the stream, which clears the handlers.
        if (auto onPiece = handlers.onPiece)
            onPiece(*piece);
    }
    if (parser.done && !ended)
        finish();
}

void ChatCompletionStream::finish()
{
    const auto result = parser.finish();
    if (!result.ok()) {
        complete(result.error());
        return;
    }
    if (result.value())
        answer = *result.value();
    if (answer.isEmpty())
        complete(ServiceError::invalidResponse());
    else
        complete(answer);
}

void ChatCompletionStream::complete(const Result<QString, ServiceError>& result)
{
    if (ended)
        return;
    const auto self = shared_from_this();
    ended = true;
    auto report = std::move(handlers.onComplete);
    handlers = {};
    // The rest of the body is not wanted (a "[DONE]" line, an error status).
    if (auto running = std::exchange(task, nullptr))
        running->cancel();
    if (report)
        report(result);
}
