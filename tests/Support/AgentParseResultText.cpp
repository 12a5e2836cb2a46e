#include "Support/AgentParseResultText.h"

#include <QStringList>

QString agentParseResultText(const AgentParseResult& result)
{
    QStringList parts;
    for (const AgentEvent& event : result.events) {
        const QString kind = event.kind == AgentEvent::Kind::assistantText ? QStringLiteral("text") : event.kind.rawValue();
        parts << kind + ":" + event.text;
    }
    for (const AgentToolUpdate& tool : result.tools) {
        QString text = QStringLiteral("tool[%1] %2 %3").arg(tool.phase, tool.name.value_or("-"), tool.status.rawValue());
        if (tool.input)
            text += " in=" + *tool.input;
        if (tool.output)
            text += " out=" + *tool.output;
        parts << text;
    }
    for (const AgentFileChange& change : result.fileChanges)
        parts << "change " + change.path;
    if (result.sessionID)
        parts << "session:" + *result.sessionID;
    if (result.finalText)
        parts << "final:" + *result.finalText;
    return parts.join(" | ");
}
