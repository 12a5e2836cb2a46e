#pragma once

#include "Features/Agents/AgentAdapter.h"
#include "Features/Agents/AgentToolUpdate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// The base of the four tool adapters, and the library of JSON operations their parsers and the
// protocol transports share. Tool messages are read leniently: a missing member, a member of another
// type and an empty text all count as absent, and no message is an error. An absent value is
// QJsonValue::Undefined.
class BaseAgentAdapter : public AgentAdapter {
public:
    explicit BaseAgentAdapter(AgentProviderKind kind);

    AgentProviderKind kind() const override { return providerKind; }
    std::optional<AgentSessionTransport> sessionTransport() const override { return std::nullopt; }

    using AgentAdapter::command;
    // The located program with the arguments, started in the workspace with this application's
    // environment and "TERM" set to "dumb". Fails when the program cannot be found.
    Result<AgentCommand, AgentAdapterError> command(const QStringList& arguments, const QString& workspace) const;
    // A session id or reasoning effort for a command line: letters, digits and "._:-", not beginning
    // with "-", so that it is never read as an option or split. Anything else fails the command.
    Result<QString, AgentAdapterError> commandValue(const QString& value) const;
    static bool isSafeCommandValue(const QString& value);

    // A line that is a JSON object goes through the generic parser; any other non-empty line is one
    // status event.
    AgentParseResult parse(const QString& line, const QString& emittedText) const override;
    virtual AgentParseResult parse(const QJsonObject& object, const QString& emittedText) const;
    AgentParseResult parseGeneric(const QJsonObject& object, const QString& emittedText) const;

    std::optional<AgentFileChange> fileChange(const AgentToolCall& call) const override;
    // The first change found in the input, else in the output, of a tool whose name says it edits files.
    std::optional<AgentFileChange> fileChangeForTool(const std::optional<QString>& name, const QJsonValue& input,
                                                     const QJsonValue& output) const;
    // The changes described by an object, an array of objects or a text holding either.
    QList<AgentFileChange> fileChangeUpdates(const QJsonValue& value) const;

    // Merges what the caller knows with what the object says; every given field wins.
    AgentToolUpdate toolUpdate(const QJsonObject& object, const QString& phase,
                               const std::optional<QString>& id = std::nullopt,
                               const std::optional<QString>& name = std::nullopt,
                               const QJsonValue& input = QJsonValue(QJsonValue::Undefined),
                               const QJsonValue& output = QJsonValue(QJsonValue::Undefined),
                               std::optional<AgentRunStatus> status = std::nullopt) const;
    // The permission flags of the tool's command line.
    virtual QStringList permissionArguments(AgentPermissionMode permission) const;

    // A JSON object read from text; anything else is absent.
    static std::optional<QJsonObject> jsonObject(const QString& text);
    // An array whose elements are all objects; anything else is absent.
    static std::optional<QJsonArray> objectArray(const QJsonValue& value);
    // A string of at least one character.
    static std::optional<QString> string(const QJsonValue& value);
    // A whole number of less than 2^53 in size, where JSON numbers are exact; fractions, texts and
    // anything else are absent.
    static std::optional<qint64> integer(const QJsonValue& value);
    // Strings as they are, containers as pretty JSON ("k" : v, two-space indent, sorted keys, "/" not
    // escaped), numbers as their decimal text, booleans as 1 or 0; null and absent give absent.
    static std::optional<QString> formatted(const QJsonValue& value);
    // The display name of a call without one: "Running: …", "Tool: …" or "Agent tool activity".
    static QString toolSummary(const QJsonObject& object);
    // The first non-empty string under any of keys: exact name first, then without regard to case,
    // then in the nested containers ("parameters", "args", "input", "file", "change"), also where
    // those hold JSON text.
    static std::optional<QString> firstString(const QJsonObject& object, const QStringList& keys);
    // A diff from old and new texts: every old line with "-", then every new line with "+".
    static QString generatedDiff(const QJsonObject& object);

private:
    AgentProviderKind providerKind;
};
