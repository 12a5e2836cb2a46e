#include "Features/Chat/ChatRecordSummary.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Platform/DocumentCoding.h"

#include <QJsonObject>

ChatRecordSummary ChatRecordSummary::of(const ChatRecord& record)
{
    return { record.id, record.title, record.updatedAt };
}

void ChatRecordSummary::appendJson(QByteArray& out) const
{
    VoiceHistoryCoding::ObjectWriter object(out);
    object.field("id", DocumentCoding::uuidText(id));
    object.field("title", title);
    object.field("updatedAt", DocumentCoding::dateText(updatedAt));
    object.close();
}

std::optional<ChatRecordSummary> ChatRecordSummary::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto id = DocumentCoding::uuid(object.value(QLatin1String("id")));
    const QJsonValue title = object.value(QLatin1String("title"));
    const auto updatedAt = DocumentCoding::date(object.value(QLatin1String("updatedAt")));
    if (!id || !title.isString() || !updatedAt)
        return std::nullopt;
    return ChatRecordSummary { *id, title.toString(), *updatedAt };
}
