#include "Infrastructure/Networking/ChatStreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

const QString dataPrefix = QStringLiteral("data:");
const QString lengthReason = QStringLiteral("length");

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0, end = text.size();
    auto blank = [&](qsizetype i) { return text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'); };
    while (start < end && blank(start))
        ++start;
    while (end > start && blank(end - 1))
        --end;
    return text.mid(start, end - start);
}

// The first element of a non-empty "choices" array made only of objects.
std::optional<QJsonObject> firstChoice(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (!choices.isArray())
        return std::nullopt;
    const QJsonArray array = choices.toArray();
    if (array.isEmpty())
        return std::nullopt;
    for (const QJsonValue& choice : array)
        if (!choice.isObject())
            return std::nullopt;
    return array.first().toObject();
}

} // namespace

std::optional<QString> ChatStreamParser::feed(const QString& line)
{
    if (line.startsWith(dataPrefix)) {
        sawData = true;
        raw.clear();
        const QString payload = trimmedOfSpacesAndTabs(line.mid(dataPrefix.size()));
        if (payload == QLatin1String("[DONE]")) {
            done = true;
            return std::nullopt;
        }
        // Error events and keep-alive chunks carry no choices and are passed over.
        const auto choice = firstChoice(payload.toUtf8());
        if (!choice)
            return std::nullopt;
        const QJsonValue reason = choice->value(QLatin1String("finish_reason"));
        if (reason.isString())
            finishReason = reason.toString();
        const QJsonValue content = choice->value(QLatin1String("delta")).toObject().value(QLatin1String("content"));
        if (content.isString() && !content.toString().isEmpty())
            return content.toString();
        return std::nullopt;
    }
    if (!sawData)
        raw += line + QLatin1Char('\n');
    return std::nullopt;
}

Result<std::optional<QString>, ServiceError> ChatStreamParser::finish() const
{
    if (sawData) {
        if (finishReason == lengthReason)
            return ServiceError::invalidResponse();
        return std::optional<QString>();
    }
    const auto answer = plainAnswer(raw.toUtf8());
    if (!answer.ok())
        return answer.error();
    return std::optional<QString>(answer.value());
}

Result<QString, ServiceError> ChatStreamParser::plainAnswer(const QByteArray& body)
{
    const auto choice = firstChoice(body);
    if (!choice)
        return ServiceError::invalidResponse();
    const QJsonValue message = choice->value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isString())
        return ServiceError::invalidResponse();
    const QJsonValue reason = choice->value(QLatin1String("finish_reason"));
    if (reason.isString() && reason.toString() == lengthReason)
        return ServiceError::invalidResponse();
    return content.toString();
}
