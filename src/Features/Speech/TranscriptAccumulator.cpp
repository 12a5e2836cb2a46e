#include "Features/Speech/TranscriptAccumulator.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace
{

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

std::optional<int> sentenceNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 1 && number <= std::numeric_limits<int>::max()) || std::floor(number) != number)
        return std::nullopt;
    return int(number);
}

} // namespace

std::optional<ServiceError> TranscriptAccumulator::update(const QJsonObject& sentence)
{
    if (sentence.value(QLatin1String("heartbeat")) == QJsonValue(true))
        return std::nullopt;
    const std::optional<int> number = sentenceNumber(sentence.value(QLatin1String("sentence_id")));
    const QJsonValue text = sentence.value(QLatin1String("text"));
    if (!number || !text.isString())
        return ServiceError::invalidResponse();

    const auto existing = sentences.find(*number);
    if (existing != sentences.end() && existing->second.final)
        return std::nullopt;

    Sentence updated { text.toString(), sentence.value(QLatin1String("sentence_end")) == QJsonValue(true) };
    qsizetype characters = updated.text.size();
    for (const auto& [id, kept] : sentences)
        if (id != *number)
            characters += kept.text.size();
    if (characters > maximumCharacters || (existing == sentences.end() && int(sentences.size()) >= maximumSentences))
        return ServiceError::invalidResponse();
    sentences[*number] = std::move(updated);
    return std::nullopt;
}

QString TranscriptAccumulator::text() const
{
    QString joined;
    for (const auto& [id, sentence] : sentences) {
        if (sentence.text.isEmpty())
            continue;
        if (!joined.isEmpty() && isAsciiLetter(joined.back()) && isAsciiLetter(sentence.text.front()))
            joined += u' ';
        joined += sentence.text;
    }
    return joined;
}

bool TranscriptAccumulator::allFinal() const
{
    for (const auto& [id, sentence] : sentences)
        if (!sentence.final)
            return false;
    return true;
}
