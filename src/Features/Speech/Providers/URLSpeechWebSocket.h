#pragma once

#include "Features/Speech/Providers/SpeechWebSocket.h"

#include <QNetworkRequest>

#include <memory>

// The streaming recogniser's socket: a QWebSocket that lives on the main thread. Every operation
// is posted there in call order and may be called from any thread; completions run on the main
// thread. Messages sent before the handshake completes wait for it, and a send completes only
// when the connection has taken every byte written so far, so a caller that waits for it never
// piles up audio in the socket.
class URLSpeechWebSocket final : public SpeechWebSocket {
public:
    // Starts connecting at once. Received messages longer than maximumMessageBytes end the
    // connection.
    static std::shared_ptr<URLSpeechWebSocket> open(const QNetworkRequest& request, qint64 maximumMessageBytes);
    // Closes the connection as going away unless it was cancelled.
    ~URLSpeechWebSocket() override;

    void send(const Message& message, std::function<void(std::optional<Failure>)> completion) override;
    void receive(std::function<void(const Result<Message, Failure>&)> completion) override;
    void cancel(quint16 closeCode, const QString& reason = {}) override;

private:
    struct Task;
    explicit URLSpeechWebSocket(std::shared_ptr<Task> task) : task(std::move(task)) {}

    std::shared_ptr<Task> task;
};
