#include "Features/Speech/ASRTranscriptSegment.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double longestOffset = 86400;
constexpr double noSpeechLimit = 0.6;
constexpr double logProbabilityLimit = -1.0;
constexpr double sparseCheckDuration = 15;

int letterCount(const QString& text)
{
    int count = 0;
    for (const char32_t scalar : text.toUcs4()) {
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            ++count;
            break;
        default:
            break;
        }
    }
    return count;
}

} // namespace

std::optional<ASRTranscriptSegment> ASRTranscriptSegment::parse(const QJsonObject& object)
{
    const QJsonValue startValue = object.value(QLatin1String("start"));
    const QJsonValue endValue = object.value(QLatin1String("end"));
    if (!startValue.isDouble() || !endValue.isDouble())
        return std::nullopt;
    const double start = startValue.toDouble();
    const double end = endValue.toDouble();
    if (!std::isfinite(start) || !std::isfinite(end) || !(0 <= start && start <= end && end <= longestOffset))
        return std::nullopt;

    const QJsonValue textValue = object.value(QLatin1String("text"));
    if (!textValue.isString())
        return std::nullopt;
    const QString text = textValue.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;

    const QJsonValue noSpeech = object.value(QLatin1String("no_speech_prob"));
    const QJsonValue logProbability = object.value(QLatin1String("avg_logprob"));
    const double duration = end - start;
    const bool sparse = duration >= sparseCheckDuration && double(letterCount(text)) / std::max(duration, 1.0) < 1;
    const bool needsReview = (noSpeech.isDouble() && noSpeech.toDouble() > noSpeechLimit)
        || (logProbability.isDouble() && logProbability.toDouble() < logProbabilityLimit) || sparse;

    return ASRTranscriptSegment { QUuid::createUuid(), start, end, text, needsReview };
}
