#pragma once

#include "Features/Agents/AgentTextPartition.h"

#include <QString>

// Folds the transcripts of a model vendor's built-in tools (web search and the like), which some
// tools print into the streamed answer after a marker line, out of one turn's answer. Ordinary text
// passes at once; the start of a line that may still become a marker is held back; from a marker
// line on everything is hidden until the turn's end decides: a final answer text folds the hidden
// text into a notice, while a turn without one gets it back, so nothing is lost. Fenced code blocks
// are never searched for markers.
class AgentAssistantTextFilter
{
public:
    static inline const QString vendorMarker = QStringLiteral("Z.ai Built-in Tool:");
    static inline const QString lowerVendorMarker = QStringLiteral("z.ai built-in tool:");
    static inline const QString globeMarker = QStringLiteral("\U0001F310 ") + vendorMarker;

    // One streamed chunk; folded is always empty.
    AgentTextPartition append(const QString& chunk);
    // The tool's final answer, returned unchanged as visible, with the hidden transcript as folded.
    AgentTextPartition finalize(const QString& snapshot);
    // What is still held back or hidden, for the answer, when a turn ends.
    QString flush();
    void reset();

private:
    static bool couldBeToolMarker(const QString& text);
    static bool isToolMarker(const QString& line);
    static bool isFenceLine(const QString& line);
    // A line outside a fence ended: a fence line opens a fenced block.
    void endVisibleLine();

    QString pending;
    QString hidden;
    bool hidingToolTranscript = false;
    bool insideCodeFence = false;
    QString currentLine;
};
