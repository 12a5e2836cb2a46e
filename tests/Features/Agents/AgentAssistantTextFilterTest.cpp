#include "Features/Agents/AgentAssistantTextFilter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{

const QString globe = QStringLiteral("\U0001F310 ");
const QString marker = globe + QStringLiteral("Z.ai Built-in Tool: web_search\n");

// Streams the chunks and returns what became visible, joined.
QString stream(AgentAssistantTextFilter& filter, const QStringList& chunks)
{
    QString visible;
    for (const QString& chunk : chunks) {
        const AgentTextPartition part = filter.append(chunk);
        EXPECT_TRUE(part.folded.isEmpty());
        visible += part.visible;
    }
    return visible;
}

} // namespace

TEST(AgentAssistantTextFilter, StreamsOrdinaryTextAndFoldsMarkerLines)
{
    struct Case {
        const char* name;
        QStringList chunks;
        QString visible;
        // What flush hands back at the turn's end.
        QString flushed;
    };
    const QList<Case> cases {
        { "two words", { "one\ntwo" }, "one\ntwo", "" },
        { "word and line feed", { "one\n" }, "one\n", "" },
        { "lone line feed", { "\n" }, "\n", "" },
        { "empty chunk", { "" }, "", "" },
        { "line start passed at once", { "Hel", "lo\n" }, "Hello\n", "" },
        { "globe held back, then no marker", { globe, "word\n" }, globe + "word\n", "" },
        { "globe marker and a result", { marker + "result 1\n", "more" }, "", marker + "result 1\nmore" },
        { "marker split over chunks", { "Answer:\n\U0001F310 Z.ai Bu", "ilt-in Tool: x\nhit" }, "Answer:\n",
            globe + "Z.ai Built-in Tool: x\nhit" },
        { "vendor marker", { "  Z.ai Built-in Tool: search\nr" }, "", "  Z.ai Built-in Tool: search\nr" },
        { "other capitals are ordinary", { "Z.AI BUILT-IN TOOL: search\n" }, "Z.AI BUILT-IN TOOL: search\n", "" },
        { "held-back partial line at the end", { "Z.ai Bui" }, "", "Z.ai Bui" },
        { "marker inside a fence passes", { "```swift\n", marker, "```\n" }, "```swift\n" + marker + "```\n", "" },
        { "tilde fence after blanks", { "   ~~~\n" + marker + "~~~\n" }, "   ~~~\n" + marker + "~~~\n", "" },
        { "fence line across chunks", { "``", "`\n", marker }, "```\n" + marker, "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AgentAssistantTextFilter filter;
        EXPECT_EQ(stream(filter, test.chunks), test.visible);
        EXPECT_EQ(filter.flush(), test.flushed);
        EXPECT_EQ(filter.append(QStringLiteral("after\n")).visible, "after\n") << "flush resets";
    }
}

TEST(AgentAssistantTextFilter, MarkerAfterAClosedFenceIsFoldedAgain)
{
    AgentAssistantTextFilter filter;
    EXPECT_EQ(stream(filter, { "```\n", marker, "```\n" }), "```\n" + marker + "```\n");
    EXPECT_EQ(stream(filter, { marker, "hidden" }), "");
    const AgentTextPartition final = filter.finalize(QStringLiteral("The answer."));
    EXPECT_EQ(final.visible, "The answer.");
    EXPECT_EQ(final.folded, marker + "hidden");
}

TEST(AgentAssistantTextFilter, FinalizeFoldsAHeldBackMarkerAndResets)
{
    AgentAssistantTextFilter filter;
    EXPECT_EQ(stream(filter, { "Z.ai Built-in Tool: search" }), "");
    EXPECT_EQ(filter.finalize(QStringLiteral("done")), (AgentTextPartition { "done", "Z.ai Built-in Tool: search" }));

    EXPECT_EQ(stream(filter, { "Z.ai" }), "");
    EXPECT_EQ(filter.finalize(QStringLiteral("done")), (AgentTextPartition { "done", "" }))
        << "a partial line that is no marker is not folded";
    EXPECT_EQ(filter.flush(), "");
}
