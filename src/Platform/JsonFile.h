#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

// Reads a JSON document from disk with bounds, so a damaged or hostile file cannot exhaust memory or
// the parser's stack: a file over the byte limit, or nested beyond the parser's depth limit, is
// unreadable like any other bad file.
class JsonFile
{
public:
    enum class Outcome { missing, unreadable, parsed };
    struct Read {
        Outcome outcome;
        QJsonDocument document;
    };

    // Generous for any document a person fills by hand or by chatting.
    static constexpr qint64 defaultMaximumBytes = 64LL * 1024 * 1024;

    static Read read(const QString& path, qint64 maximumBytes = defaultMaximumBytes);
    // The bytes of a regular file of at most maximumBytes; none for anything else.
    static std::optional<QByteArray> readBytes(const QString& path, qint64 maximumBytes = defaultMaximumBytes);
};
