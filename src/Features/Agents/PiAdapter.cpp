#include "Features/Agents/PiAdapter.h"

#include <QJsonArray>
#include <QUuid>

namespace {

// The text blocks of a message's content, joined without separator.
QString messageText(const QJsonArray& content)
{
    QString text;
    for (const QJsonValue& block : content)
        if (BaseAgentAdapter::string(block.toObject().value(QStringLiteral("type"))) == QStringLiteral("text"))
            text += BaseAgentAdapter::string(block.toObject().value(QStringLiteral("text"))).value_or(QString());
    return text;
}

bool isAssistant(const QJsonObject& message)
{
    return BaseAgentAdapter::string(message.value(QStringLiteral("role"))) == QStringLiteral("assistant");
}

} // namespace

PiAdapter::PiAdapter() : BaseAgentAdapter(AgentProviderKind::pi) { }

std::optional<AgentSessionTransport> PiAdapter::sessionTransport() const
{
    return AgentSessionTransport::piRPC;
}

Result<AgentCommand, AgentAdapterError> PiAdapter::command(const QString& prompt, const QString& workspace,
                                                           AgentPermissionMode permission,
                                                           const std::optional<QString>& sessionID) const
{
    const auto session = commandValue(sessionID.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()));
    if (!session)
        return session.error();
    QStringList arguments { QStringLiteral("--mode"), QStringLiteral("json"), QStringLiteral("--print"),
                            QStringLiteral("--session-id"), session.value() };
    if (permission == AgentPermissionMode::workspaceWrite)
        arguments << QStringLiteral("--tools") << QStringLiteral("read,grep,find,ls,bash,edit,write");
    else
        arguments << QStringLiteral("--tools") << QStringLiteral("read,grep,find,ls") << QStringLiteral("--no-approve");
    return BaseAgentAdapter::command(arguments << prompt, workspace);
}

AgentParseResult PiAdapter::parse(const QString& line, const QString& emittedText) const
{
    if (const auto object = jsonObject(line))
        return parse(*object, emittedText);
    return BaseAgentAdapter::parse(line, emittedText);
}

AgentParseResult PiAdapter::parse(const QJsonObject& event, const QString&) const
{
    AgentParseResult result;
    const auto rawType = string(event.value(QStringLiteral("type")));
    result.sessionID = string(event.value(QStringLiteral("session_id")));
    if (!result.sessionID && rawType == QStringLiteral("session"))
        result.sessionID = string(event.value(QStringLiteral("id")));
    const QString type = rawType.value_or(QString()).toLower();

    const QJsonValue messageEvent = event.value(QStringLiteral("assistantMessageEvent"));
    if (messageEvent.isObject() && string(messageEvent.toObject().value(QStringLiteral("type"))) == QStringLiteral("text_delta")) {
        if (const auto delta = string(messageEvent.toObject().value(QStringLiteral("delta")))) {
            result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *delta));
            return result;
        }
    }
    if (type == QLatin1String("message_end")) {
        const QJsonObject message = event.value(QStringLiteral("message")).toObject();
        const auto content = BaseAgentAdapter::objectArray(message.value(QStringLiteral("content")));
        if (event.value(QStringLiteral("message")).isObject() && isAssistant(message) && content) {
            result.finalText = messageText(*content);
            return result;
        }
    }
    if (type == QLatin1String("agent_end")) {
        if (const auto messages = BaseAgentAdapter::objectArray(event.value(QStringLiteral("messages")))) {
            for (qsizetype i = messages->size() - 1; i >= 0; --i) {
                const QJsonObject message = messages->at(i).toObject();
                if (!isAssistant(message))
                    continue;
                if (const auto content = BaseAgentAdapter::objectArray(message.value(QStringLiteral("content"))))
                    result.finalText = messageText(*content);
                break;
            }
            return result;
        }
    }
    if (type.startsWith(QLatin1String("tool_execution_"))) {
        const QJsonValue output = event.contains(QStringLiteral("result")) ? event.value(QStringLiteral("result"))
                                                                           : event.value(QStringLiteral("partialResult"));
        const AgentToolUpdate update = toolUpdate(event, type, std::nullopt, std::nullopt, QJsonValue(QJsonValue::Undefined), output);
        result.tools.append(update);
        if (update.status == AgentRunStatus::completed)
            if (const auto change = fileChangeForTool(string(event.value(QStringLiteral("toolName"))),
                                                      event.value(QStringLiteral("args")), output))
                result.fileChanges.append(*change);
        return result;
    }
    if (const auto error = string(event.value(QStringLiteral("error"))))
        result.events.append(AgentEvent(AgentEvent::Kind::error, *error));
    return result;
}
