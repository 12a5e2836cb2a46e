#include "Features/Chat/ChatRecord.h"

#include "Features/Chat/ChatRecordSummary.h"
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
    const auto summary = ChatRecordSummary::fromJson(value);
    const QJsonValue messages = value.toObject().value(QLatin1String("messages"));
    if (!summary || !messages.isArray())
        return std::nullopt;
    ChatRecord record { summary->id, summary->title, summary->updatedAt, {} };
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
