#include "Features/Agents/AgentAssistantTextFilter.h"

#include <QStringList>

AgentTextPartition AgentAssistantTextFilter::append(const QString& chunk)
{
    if (chunk.isEmpty())
        return {};
    if (hidingToolTranscript) {
        hidden += chunk;
        return {};
    }
    const QStringList pieces = chunk.split(QLatin1Char('\n'));
    QString visible;
    bool markerFound = false;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QString& piece = pieces[index];
        const bool complete = index + 1 < pieces.size();
        const QString terminator = complete ? QStringLiteral("\n") : QString();
        if (markerFound) {
            hidden += piece + terminator;
            continue;
        }
        if (insideCodeFence) {
            visible += piece + terminator;
            currentLine += piece;
            if (complete) {
                if (isFenceLine(currentLine))
                    insideCodeFence = false;
                currentLine.clear();
            }
            continue;
        }
        const QString candidate = pending + piece;
        if (pending.isEmpty() && !couldBeToolMarker(candidate)) {
            visible += piece + terminator;
            currentLine += piece;
            if (complete)
                endVisibleLine();
            continue;
        }
        if (!complete) {
            if (couldBeToolMarker(candidate)) {
                pending = candidate;
            } else {
                visible += candidate;
                currentLine += candidate;
                pending.clear();
            }
            continue;
        }
        pending.clear();
        if (isToolMarker(candidate)) {
            hidingToolTranscript = true;
            hidden = candidate + QLatin1Char('\n');
            markerFound = true;
            continue;
        }
        visible += candidate + QLatin1Char('\n');
        currentLine += candidate;
        endVisibleLine();
    }
    return { visible, QString() };
}

AgentTextPartition AgentAssistantTextFilter::finalize(const QString& snapshot)
{
    if (!hidingToolTranscript && isToolMarker(pending)) {
        hidingToolTranscript = true;
        hidden = pending;
        pending.clear();
    }
    const QString folded = hidingToolTranscript ? hidden + pending : QString();
    reset();
    return { snapshot, folded };
}

QString AgentAssistantTextFilter::flush()
{
    const QString rest = hidingToolTranscript ? hidden + pending : pending;
    reset();
    return rest;
}

void AgentAssistantTextFilter::reset()
{
    pending.clear();
    hidden.clear();
    currentLine.clear();
    hidingToolTranscript = false;
    insideCodeFence = false;
}

void AgentAssistantTextFilter::endVisibleLine()
{
    if (isFenceLine(currentLine))
        insideCodeFence = true;
    currentLine.clear();
}

bool AgentAssistantTextFilter::couldBeToolMarker(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    const QString rest = text.mid(start);
    return rest.startsWith(globeMarker) || rest.startsWith(vendorMarker) || globeMarker.startsWith(rest)
        || vendorMarker.startsWith(rest);
}

bool AgentAssistantTextFilter::isToolMarker(const QString& line)
{
    const QString trimmed = line.trimmed();
    const QString lower = trimmed.toLower();
    return lower.contains(QStringLiteral("built-in tool:"))
        && (trimmed.startsWith(QStringLiteral("\U0001F310")) || lower.startsWith(lowerVendorMarker));
}

bool AgentAssistantTextFilter::isFenceLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
}
