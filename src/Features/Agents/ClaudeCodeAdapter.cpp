#include "Features/Agents/ClaudeCodeAdapter.h"

#include <QJsonArray>

namespace {

QString lowerType(const QJsonObject& object)
{
    return BaseAgentAdapter::string(object.value(QStringLiteral("type"))).value_or(QString()).toLower();
}

} // namespace

ClaudeCodeAdapter::ClaudeCodeAdapter() : BaseAgentAdapter(AgentProviderKind::claudeCode) { }

std::optional<AgentSessionTransport> ClaudeCodeAdapter::sessionTransport() const
{
    return AgentSessionTransport::claudeStreamJSON;
}

Result<AgentCommand, AgentAdapterError> ClaudeCodeAdapter::command(const QString& prompt, const QString& workspace,
                                                                   AgentPermissionMode permission,
                                                                   const std::optional<QString>& sessionID) const
{
    QStringList arguments { QStringLiteral("-p"),
                            prompt,
                            QStringLiteral("--output-format"),
                            QStringLiteral("stream-json"),
                            QStringLiteral("--verbose"),
                            QStringLiteral("--include-partial-messages"),
                            QStringLiteral("--permission-prompts"),
                            QStringLiteral("none") };
    if (sessionID) {
        const auto session = commandValue(*sessionID);
        if (!session)
            return session.error();
        arguments << QStringLiteral("--resume") << session.value();
    }
    return BaseAgentAdapter::command(arguments + permissionArguments(permission), workspace);
}

QStringList ClaudeCodeAdapter::permissionArguments(AgentPermissionMode permission) const
{
    const bool writes = permission == AgentPermissionMode::workspaceWrite;
    return { QStringLiteral("--permission-mode"), writes ? QStringLiteral("acceptEdits") : QStringLiteral("plan") };
}

AgentParseResult ClaudeCodeAdapter::parse(const QString& line, const QString& emittedText) const
{
    if (const auto object = jsonObject(line))
        return parse(*object, emittedText);
    return BaseAgentAdapter::parse(line, emittedText);
}

AgentParseResult ClaudeCodeAdapter::parse(const QJsonObject& message, const QString& emittedText) const
{
    AgentParseResult result;
    result.sessionID = string(message.value(QStringLiteral("session_id")));
    const QString type = lowerType(message);

    if (type == QLatin1String("stream_event") && message.value(QStringLiteral("event")).isObject()) {
        const QJsonObject event = message.value(QStringLiteral("event")).toObject();
        const QString eventType = lowerType(event);
        if (eventType == QLatin1String("content_block_delta")) {
            const QJsonValue delta = event.value(QStringLiteral("delta"));
            if (const auto text = delta.isObject() ? string(delta.toObject().value(QStringLiteral("text"))) : std::nullopt)
                result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *text));
        } else if (eventType == QLatin1String("content_block_start")) {
            const QJsonValue block = event.value(QStringLiteral("content_block"));
            if (block.isObject() && string(block.toObject().value(QStringLiteral("type"))) == QStringLiteral("tool_use"))
                result.tools.append(toolUpdate(block.toObject(), QStringLiteral("content_block_start")));
        }
        return result;
    }

    const QJsonValue body = message.value(QStringLiteral("message"));
    const auto content = body.isObject() ? objectArray(body.toObject().value(QStringLiteral("content"))) : std::nullopt;
    if (type == QLatin1String("assistant") && content) {
        QString text;
        for (const QJsonValue& block : *content)
            text += string(block.toObject().value(QStringLiteral("text"))).value_or(QString());
        if (!text.isEmpty() && !emittedText.endsWith(text))
            result.events.append(AgentEvent(AgentEvent::Kind::assistantText, text));
        for (const QJsonValue& block : *content)
            if (string(block.toObject().value(QStringLiteral("type"))) == QStringLiteral("tool_use"))
                result.tools.append(toolUpdate(block.toObject(), QStringLiteral("tool_use")));
        return result;
    }
    if (type == QLatin1String("user") && content) {
        for (const QJsonValue& value : *content) {
            const QJsonObject block = value.toObject();
            if (block.value(QStringLiteral("type")).toString() != QLatin1String("tool_result"))
                continue;
            // The id comes from "tool_use_id" and the status from "is_error" and the phase.
            result.tools.append(toolUpdate(block, QStringLiteral("tool_result"), std::nullopt, QString(),
                                           QJsonValue(QJsonValue::Undefined), block.value(QStringLiteral("content"))));
        }
        return result;
    }
    if (type == QLatin1String("tool_use") || type == QLatin1String("tool_result")) {
        const std::optional<QString> name = type == QLatin1String("tool_result") ? std::optional<QString>(QString()) : std::nullopt;
        result.tools.append(toolUpdate(message, type, std::nullopt, name, QJsonValue(QJsonValue::Undefined),
                                       message.value(QStringLiteral("content"))));
        return result;
    }
    if (type == QLatin1String("result")) {
        if (const auto text = string(message.value(QStringLiteral("result")))) {
            result.finalText = text;
            return result;
        }
    }
    if (const auto error = string(message.value(QStringLiteral("error"))))
        result.events.append(AgentEvent(AgentEvent::Kind::error, *error));
    return result;
}
