#include "Features/Agents/AgentModelOption.h"

#include "Features/Agents/AgentCoding.h"

#include <QRegularExpression>

namespace {

// Decomposed, without combining marks, case-folded: "É" and "e" compare equal.
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            out.append(c);
    return out.toCaseFolded();
}

} // namespace

bool AgentModelOption::matches(const QString& query) const
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = query.split(whitespace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QStringList fields { folded(id), folded(name), folded(detail), folded(group) };
    for (const QString& word : words) {
        const QString needle = folded(word);
        if (std::none_of(fields.cbegin(), fields.cend(), [&](const QString& field) { return field.contains(needle); }))
            return false;
    }
    return true;
}

QJsonObject AgentModelOption::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("group"), group },
    };
    if (reasoning)
        object.insert(QStringLiteral("reasoning"), reasoning->toJson());
    return object;
}

std::optional<AgentModelOption> AgentModelOption::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentModelOption option;
    if (!AgentCoding::read(object, QLatin1String("id"), option.id)
        || !AgentCoding::read(object, QLatin1String("name"), option.name)
        || !AgentCoding::read(object, QLatin1String("detail"), option.detail)
        || !AgentCoding::read(object, QLatin1String("group"), option.group))
        return std::nullopt;
    const QJsonValue reasoning = object.value(QLatin1String("reasoning"));
    if (!JSONFields::isAbsent(reasoning)) {
        option.reasoning = AgentReasoningOptions::fromJson(reasoning);
        if (!option.reasoning)
            return std::nullopt;
    }
    return option;
}
