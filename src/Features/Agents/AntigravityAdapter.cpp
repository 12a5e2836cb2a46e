#include "Features/Agents/AntigravityAdapter.h"
#include "Platform/JSONFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList failedStates { "ERROR", "FAILED" };
const QStringList finishedStates { "DONE", "SUCCESS", "COMPLETED" };

// Refusals nest their JSON a few levels deep at most; anything deeper is shown as it stands.
constexpr int errorNestingLimit = 6;
// Where a text holds JSON behind a prefix, the first few brackets are tried as its start.
constexpr int embeddedValueTries = 8;
// Of several errors the first few distinct messages are shown; a streaming refusal may repeat one
// per chunk.
constexpr int shownMessages = 3;

std::optional<QString> messageOf(const QJsonValue& value, int depth);

// Messages of a value that has none are its compact JSON, which other messages beside it make moot.
bool isJSONFallback(const QString& message)
{
    return message.startsWith(QLatin1Char('{'));
}

// A text may carry the service's JSON, alone or behind a prefix such as "[API Error: …]": an object
// or an array of them, from one of its first brackets to where that value ends.
std::optional<QString> messageOfText(const QString& raw, int depth)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (depth >= errorNestingLimit)
        return text;
    const QByteArray utf8 = text.toUtf8();
    int tries = 0;
    for (qsizetype open = 0; open < utf8.size() && tries < embeddedValueTries; ++open) {
        if (utf8.at(open) != '{' && utf8.at(open) != '[')
            continue;
        ++tries;
        QJsonParseError problem;
        QJsonDocument embedded = QJsonDocument::fromJson(utf8.mid(open), &problem);
        if (problem.error == QJsonParseError::GarbageAtEnd)
            embedded = QJsonDocument::fromJson(utf8.mid(open, problem.offset), &problem);
        if (problem.error != QJsonParseError::NoError)
            continue;
        const QJsonValue value = embedded.isObject() ? QJsonValue(embedded.object()) : QJsonValue(embedded.array());
        if (const auto message = messageOf(value, depth + 1); message && !isJSONFallback(*message))
            return message;
    }
    return text;
}

std::optional<QString> messagesOf(const QJsonArray& array, int depth)
{
    QStringList messages;
    std::optional<QString> fallback;
    bool more = false;
    for (const QJsonValue& element : array) {
        const auto message = messageOf(element, depth + 1);
        if (!message || messages.contains(*message))
            continue;
        if (isJSONFallback(*message)) {
            if (!fallback)
                fallback = message;
        } else if (messages.size() == shownMessages) {
            more = true;
            break;
        } else {
            messages.append(*message);
        }
    }
    if (messages.isEmpty())
        return fallback;
    if (more)
        messages.append(QStringLiteral("…"));
    return messages.join(QLatin1Char('\n'));
}

std::optional<QString> messageOf(const QJsonValue& value, int depth)
{
    if (value.isString())
        return messageOfText(value.toString(), depth);
    if (value.isArray())
        return depth < errorNestingLimit ? messagesOf(value.toArray(), depth) : std::nullopt;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    if (object.isEmpty())
        return std::nullopt;
    if (depth < errorNestingLimit) {
        for (const char* key : { "error", "errors" })
            if (const auto nested = messageOf(object.value(QLatin1String(key)), depth + 1))
                return nested;
        std::optional<QString> message;
        for (const char* key : { "message", "msg", "detail", "details", "description", "error_description" }) {
            const QJsonValue member = object.value(QLatin1String(key));
            if (member.isString() && (message = messageOf(member, depth + 1)))
                break;
        }
        // A JSON-RPC error keeps the service's own words in its data; its message may be only
        // "Internal error".
        const auto data = messageOf(object.value(QLatin1String("data")), depth + 1);
        if (message && data && !message->contains(*data) && !isJSONFallback(*data))
            return *message + QStringLiteral(": ") + *data;
        if (message)
            return message;
        if (data)
            return data;
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

AntigravityAdapter::AntigravityAdapter() : BaseAgentAdapter(AgentProviderKind::antigravity) { }

std::optional<AgentSessionTransport> AntigravityAdapter::sessionTransport() const
{
    return AgentSessionTransport::antigravityACP;
}

Result<AgentCommand, AgentAdapterError> AntigravityAdapter::command(const QString& prompt, const QString& workspace,
                                                                    AgentPermissionMode permission,
                                                                    const std::optional<QString>& sessionID) const
{
    QStringList arguments { QStringLiteral("-p"),          prompt,
                            QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                            QStringLiteral("--print-timeout"), QStringLiteral("15m") };
    if (sessionID) {
        const auto session = commandValue(*sessionID);
        if (!session)
            return session.error();
        arguments << QStringLiteral("--conversation") << session.value();
    }
    const bool writes = permission == AgentPermissionMode::workspaceWrite;
    arguments << QStringLiteral("--mode") << (writes ? QStringLiteral("accept-edits") : QStringLiteral("plan"));
    return BaseAgentAdapter::command(arguments, workspace);
}

AgentParseResult AntigravityAdapter::parse(const QString& line, const QString& emittedText) const
{
    const auto event = jsonObject(line);
    if (!event)
        return BaseAgentAdapter::parse(line, emittedText);

    AgentParseResult result;
    const QJsonObject resultObject = event->value(QLatin1String("result")).toObject();
    result.sessionID = string(event->value(QLatin1String("conversation_id")));
    if (!result.sessionID)
        result.sessionID = string(resultObject.value(QLatin1String("conversation_id")));
    const QString eventName = string(event->value(QLatin1String("event"))).value_or(QString()).toLower();
    const QJsonValue stepUpdate = event->value(QLatin1String("step_update"));

    if (const auto delta = string(stepUpdate.toObject().value(QLatin1String("text_delta")))) {
        result.events.append(AgentEvent(AgentEvent::Kind::assistantText, *delta));
        return result;
    }
    if (eventName == QLatin1String("result")) {
        if ((result.finalText = string(resultObject.value(QLatin1String("response")))))
            return result;
    }
    if (eventName.contains(QLatin1String("tool")) || eventName.contains(QLatin1String("step"))) {
        const QJsonObject step = stepUpdate.isObject() ? stepUpdate.toObject() : *event;
        const bool toolStep = string(step.value(QLatin1String("step_type"))) == QStringLiteral("tool")
            || step.contains(QLatin1String("tool_call"));
        if (!eventName.contains(QLatin1String("tool")) && !toolStep)
            return result;

        const QJsonValue toolInfoValue = step.value(QLatin1String("tool_info"));
        const QJsonValue toolCallValue = step.value(QLatin1String("tool_call"));
        const QJsonObject tool = toolInfoValue.isObject() ? toolInfoValue.toObject()
            : toolCallValue.isObject()                    ? toolCallValue.toObject()
                                                          : step;

        std::optional<QString> id = string(tool.value(QLatin1String("id")));
        if (!id)
            id = string(step.value(QLatin1String("step_id")));
        if (!id) {
            if (const auto index = integer(step.value(QLatin1String("step_index"))))
                id = QStringLiteral("step-%1").arg(*index);
        }
        const QString state = string(step.value(QLatin1String("state"))).value_or(QString()).toUpper();
        const AgentRunStatus status = failedStates.contains(state) ? AgentRunStatus::failed
            : finishedStates.contains(state)                       ? AgentRunStatus::completed
                                                                   : AgentRunStatus::running;
        std::optional<QString> name = string(step.value(QLatin1String("tool_name")));
        if (!name)
            name = string(tool.value(QLatin1String("name")));
        const QJsonValue input = JSONFields::firstPresent(tool, { "parameters", "input" });
        const QJsonValue output = tool.value(QLatin1String("output"));

        AgentToolUpdate update = toolUpdate(tool, state.isEmpty() ? eventName : state, id, name, input, output, status);
        update.raw = formatted(QJsonValue(*event)).value_or(QString());
        result.tools.append(update);
        if (status == AgentRunStatus::completed) {
            const QJsonValue changed = input.isUndefined() ? QJsonValue(tool) : input;
            if (const auto change = fileChangeForTool(update.name, changed, output))
                result.fileChanges.append(*change);
        }
        return result;
    }

    auto error = errorText(resultObject.value(QLatin1String("error")));
    if (!error)
        error = errorText(event->value(QLatin1String("error")));
    if (error)
        result.events.append(AgentEvent(AgentEvent::Kind::error, *error));
    return result;
}

std::optional<QString> AntigravityAdapter::errorText(const QJsonValue& error)
{
    return messageOf(error, 0);
}
