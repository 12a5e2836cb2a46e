#pragma once

#include <QJsonParseError>
#include <QString>

// A peer's message that is not JSON at all, as the JSON reader reported it. Kept apart from
// ServiceError: the streaming recogniser reports the reader's own failure for such a message.
class JSONReadError {
public:
    explicit JSONReadError(QJsonParseError::ParseError error, int offset) : error(error), offset(offset) {}

    // Fixed English text.
    QString message() const;
    // The text in the interface language.
    QString errorDescription() const;

    bool operator==(const JSONReadError&) const = default;

    QJsonParseError::ParseError error;
    // Where in the message the reader gave up.
    int offset;
};
