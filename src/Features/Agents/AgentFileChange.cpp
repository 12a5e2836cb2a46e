#include "Features/Agents/AgentFileChange.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Localization/L10n.h"

#include <QTextBoundaryFinder>

namespace {

// The length in UTF-16 code units of the first `limit` grapheme clusters, or nothing when the text
// has no more clusters than that.
std::optional<qsizetype> prefixOfClusters(const QString& text, int limit)
{
    // A cluster is at least one code unit, so a text this short cannot exceed the limit.
    if (text.size() <= limit)
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++clusters == limit)
            return finder.position() < text.size() ? std::optional<qsizetype>(finder.position()) : std::nullopt;
    }
    return std::nullopt;
}

int countLines(const QString& diff, QChar mark)
{
    const QString header(3, mark);
    int count = 0;
    for (QStringView line : QStringView(diff).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.front() == mark && !line.startsWith(header))
            ++count;
    return count;
}

} // namespace

AgentFileChange::AgentFileChange(QString path, const QString& diff) : path(std::move(path))
{
    const auto cut = prefixOfClusters(diff, diffLimit);
    this->diff = cut ? diff.left(*cut) + QStringLiteral("\n…\n") + L10n::string("Diff preview truncated.") : diff;
}

AgentFileChange::AgentFileChange(Stored, QString path, QString diff) : path(std::move(path)), diff(std::move(diff)) { }

int AgentFileChange::additions() const
{
    return countLines(diff, QLatin1Char('+'));
}

int AgentFileChange::removals() const
{
    return countLines(diff, QLatin1Char('-'));
}

QString AgentFileChange::summary() const
{
    // Both wordings of the placeholder: a change stored under either interface language.
    if (diff.isEmpty() || diff == QLatin1String("Diff not provided by the agent.")
        || diff == QStringLiteral("Agent 未提供 diff。"))
        return L10n::string("Diff unavailable");
    return L10n::format("+%ld -%ld", qint64(additions()), qint64(removals()));
}

QJsonObject AgentFileChange::toJson() const
{
    return QJsonObject { { QStringLiteral("path"), path }, { QStringLiteral("diff"), diff } };
}

std::optional<AgentFileChange> AgentFileChange::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QString path;
    QString diff;
    if (!AgentCoding::read(object, QLatin1String("path"), path) || !AgentCoding::read(object, QLatin1String("diff"), diff))
        return std::nullopt;
    return AgentFileChange(Stored {}, path, diff);
}
