#pragma once

#include "Platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What the streaming recogniser needs of a WebSocket. Completions may run on any thread (the
// socket's own); their callers hop to where their state lives.
class SpeechWebSocket {
public:
    struct Message {
        enum class Kind { text, binary };

        static Message text(const QByteArray& utf8) { return { Kind::text, utf8 }; }
        static Message binary(const QByteArray& bytes) { return { Kind::binary, bytes }; }

        bool operator==(const Message&) const = default;

        Kind kind;
        // A text message as UTF-8.
        QByteArray bytes;
    };

    // The platform's description of why a send, a receive or the connection failed.
    using Failure = QString;

    virtual ~SpeechWebSocket() = default;

    // The completion runs once the message has left this side, or with the failure.
    virtual void send(const Message& message, std::function<void(std::optional<Failure>)> completion) = 0;
    // The next message, in arrival order; messages that arrived before the socket failed come first.
    virtual void receive(std::function<void(const Result<Message, Failure>&)> completion) = 0;
    // Closes the connection with the close code; no completion runs afterwards.
    virtual void cancel(quint16 closeCode, const QString& reason = {}) = 0;
};
