#include "Features/Chat/ChatRecord.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Platform/DocumentCoding.h"

#include <QJsonArray>
#include <QJsonObject>

void ChatRecord::appendJson(QByteArray& out) const
{
    VoiceHistoryCoding::ObjectWriter object(out);
    object.field("id", DocumentCoding::uuidText(id));
    object.field("title", title);
    object.field("updatedAt", DocumentCoding::dateText(updatedAt));
    QByteArray& list = object.key("messages");
    list += '[';
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0)
            list += ',';
        VoiceHistoryCoding::ObjectWriter message(list);
        message.field("role", ChatMessage::rawValue(messages[i].role));
        message.field("text", messages[i].text);
        message.close();
    }
    list += ']';
    object.close();
}

std::optional<ChatRecord> ChatRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto id = DocumentCoding::uuid(object.value(QLatin1String("id")));
    const QJsonValue title = object.value(QLatin1String("title"));
    const auto updatedAt = DocumentCoding::date(object.value(QLatin1String("updatedAt")));
    const QJsonValue messages = object.value(QLatin1String("messages"));
    if (!id || !title.isString() || !updatedAt || !messages.isArray())
        return std::nullopt;
    ChatRecord record { *id, title.toString(), *updatedAt, {} };
    const QJsonArray array = messages.toArray();
    record.messages.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto message = ChatMessage::fromJson(element);
        if (!message)
            return std::nullopt;
        record.messages.append(std::move(*message));
    }
    return record;
}
