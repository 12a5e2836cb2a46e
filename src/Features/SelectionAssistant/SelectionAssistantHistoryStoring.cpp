#include "Features/SelectionAssistant/SelectionAssistantHistoryStoring.h"

#include "Features/History/VoiceHistoryCoding.h"
#include "Platform/DocumentCoding.h"

#include <QJsonObject>

void SelectionAssistantHistoryStoring::Record::appendJson(QByteArray& out) const
{
    VoiceHistoryCoding::ObjectWriter object(out);
    object.field("id", DocumentCoding::uuidText(id));
    object.field("createdAt", DocumentCoding::dateText(createdAt));
    object.field("selection", selection);
    object.field("instruction", instruction);
    object.field("result", result);
    object.field("model", model);
    object.close();
}

std::optional<SelectionAssistantHistoryStoring::Record> SelectionAssistantHistoryStoring::Record::fromJson(
    const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto id = DocumentCoding::uuid(object.value(QLatin1String("id")));
    const auto createdAt = DocumentCoding::date(object.value(QLatin1String("createdAt")));
    Record record;
    if (!id || !createdAt || !VoiceHistoryCoding::readString(object, QLatin1String("selection"), record.selection)
        || !VoiceHistoryCoding::readString(object, QLatin1String("instruction"), record.instruction)
        || !VoiceHistoryCoding::readString(object, QLatin1String("result"), record.result)
        || !VoiceHistoryCoding::readString(object, QLatin1String("model"), record.model))
        return std::nullopt;
    record.id = *id;
    record.createdAt = *createdAt;
    return record;
}
