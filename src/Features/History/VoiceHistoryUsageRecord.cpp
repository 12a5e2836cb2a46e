#include "Features/History/VoiceHistoryUsageRecord.h"

#include <QTextBoundaryFinder>

namespace
{

std::optional<QString> trimmedOrNone(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool isCJK(char32_t scalar)
{
    static constexpr struct {
        char32_t from, to;
    } ranges[] = {
        { 0x2E80, 0x2FFF },
        { 0x3040, 0x318F },
        { 0x31A0, 0x31BF },
        { 0x31F0, 0x31FF },
        { 0x3400, 0x4DBF },
        { 0x4E00, 0x9FFF },
        { 0xAC00, 0xD7AF },
        { 0xF900, 0xFAFF },
        { 0x20000, 0x2FA1F },
    };
    for (const auto& range : ranges)
        if (scalar >= range.from && scalar <= range.to)
            return true;
    return false;
}

bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

VoiceHistoryUsageRecord::VoiceHistoryUsageRecord(QString recordedAt, std::optional<qint64> durationMs,
    const QString& text, std::optional<VoiceHistoryRecordKind> sourceKind,
    const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName)
    : recordedAt(std::move(recordedAt))
    , durationMs(durationMs)
    , sourceAppBundleID(trimmedOrNone(sourceAppBundleID))
    , sourceAppName(trimmedOrNone(sourceAppName))
{
    // Records of earlier versions carry no kind; only dictation named the application it went to.
    isVoiceInput = sourceKind ? *sourceKind == VoiceHistoryRecordKind::voiceInput
                              : (this->sourceAppBundleID.has_value() || this->sourceAppName.has_value());

    bool inWord = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        bool cjk = false;
        bool alphanumeric = false;
        for (qsizetype i = start; i < end; ++i) {
            char32_t scalar = text.at(i).unicode();
            if (QChar::isHighSurrogate(scalar) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
                scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            cjk = cjk || isCJK(scalar);
            alphanumeric = alphanumeric || isAlphanumeric(scalar);
        }
        start = end;
        ++characterCount;
        if (cjk) {
            ++cjkCharacterCount;
            inWord = false;
            continue;
        }
        if (alphanumeric && !inWord)
            ++wordCount;
        inWord = alphanumeric;
    }
}
