#include "Features/Agents/AgentTurn.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Localization/L10n.h"

#include <QJsonArray>

#include <algorithm>

namespace {

template <typename Record>
QJsonArray arrayOf(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& record : records)
        array.append(record.toJson());
    return array;
}

// A missing key gives the empty list; anything but an array of readable records fails.
template <typename Record>
bool readList(const QJsonObject& object, QLatin1String key, QList<Record>& target)
{
    const QJsonValue value = object.value(key);
    if (JSONFields::isAbsent(value))
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& element : value.toArray()) {
        auto record = Record::fromJson(element);
        if (!record)
            return false;
        target.append(std::move(*record));
    }
    return true;
}

} // namespace

AgentTurn::AgentTurn(QString prompt) : id(QUuid::createUuid()), prompt(std::move(prompt)) { }

void AgentTurn::receive(const AgentToolUpdate& update, const QDateTime& now)
{
    auto call = std::find_if(tools.begin(), tools.end(), [&](const AgentToolCall& tool) { return tool.id == update.id; });
    if (call != tools.end()) {
        call->receive(update, now);
        return;
    }
    AgentToolCall created;
    created.id = update.id;
    created.startedAt = now;
    created.receive(update, now);
    tools.append(std::move(created));
}

void AgentTurn::receive(const AgentFileChange& change)
{
    auto known = std::find_if(fileChanges.begin(), fileChanges.end(),
                              [&](const AgentFileChange& existing) { return existing.path == change.path; });
    if (known != fileChanges.end())
        *known = change;
    else
        fileChanges.append(change);
}

QString AgentTurn::statusTitle() const
{
    if (status == AgentRunStatus::failed && exitCode)
        return L10n::format("Exited with code %d", int(*exitCode));
    return status.title();
}

QJsonObject AgentTurn::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), AgentCoding::uuidText(id) },
        { QStringLiteral("prompt"), prompt },
        { QStringLiteral("additionalPrompts"), QJsonArray::fromStringList(additionalPrompts) },
        { QStringLiteral("assistantText"), assistantText },
        { QStringLiteral("tools"), arrayOf(tools) },
        { QStringLiteral("fileChanges"), arrayOf(fileChanges) },
        { QStringLiteral("notices"), arrayOf(notices) },
        { QStringLiteral("status"), status.rawValue() },
    };
    if (transport)
        object.insert(QStringLiteral("transport"), transport->rawValue());
    if (exitCode)
        object.insert(QStringLiteral("exitCode"), *exitCode);
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return object;
}

std::optional<AgentTurn> AgentTurn::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QString prompt;
    if (!AgentCoding::read(object, QLatin1String("prompt"), prompt))
        return std::nullopt;
    AgentTurn turn(prompt);

    const QJsonValue id = object.value(QLatin1String("id"));
    if (!JSONFields::isAbsent(id)) {
        const auto stored = AgentCoding::uuid(id);
        if (!stored)
            return std::nullopt;
        turn.id = *stored;
    }
    if (!JSONFields::isAbsent(object.value(QLatin1String("additionalPrompts")))
        && !AgentCoding::read(object, QLatin1String("additionalPrompts"), turn.additionalPrompts))
        return std::nullopt;
    std::optional<QString> assistantText;
    std::optional<AgentRunStatus> status;
    if (!AgentCoding::readCase(object, QLatin1String("transport"), turn.transport)
        || !AgentCoding::read(object, QLatin1String("assistantText"), assistantText)
        || !readList(object, QLatin1String("tools"), turn.tools)
        || !readList(object, QLatin1String("fileChanges"), turn.fileChanges)
        || !readList(object, QLatin1String("notices"), turn.notices)
        || !AgentCoding::readCase(object, QLatin1String("status"), status)
        || !AgentCoding::read(object, QLatin1String("exitCode"), turn.exitCode)
        || !AgentCoding::read(object, QLatin1String("error"), turn.error))
        return std::nullopt;
    turn.assistantText = assistantText.value_or(QString());
    turn.status = status.value_or(AgentRunStatus::running);
    return turn;
}
