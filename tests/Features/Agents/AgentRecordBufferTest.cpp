#include "Features/Agents/AgentRecordBuffer.h"

#include <gtest/gtest.h>

TEST(AgentRecordBuffer, SplitsTrimsAndDropsOnlyInvalidRecords)
{
    AgentRecordBuffer buffer;
    auto taken = buffer.append("one\r\n  two  \n\npar");
    EXPECT_EQ(taken.lines, (QStringList { "one", "two", "" }));
    EXPECT_FALSE(taken.overflow);
    taken = buffer.append("tial\n\xff\xfe bad\n\xc3\xa9t\xc3\xa9\nrest");
    EXPECT_EQ(taken.lines, (QStringList { "partial", QStringLiteral("été") }));
    EXPECT_EQ(buffer.takeTrailing(), "rest");
    EXPECT_FALSE(buffer.takeTrailing());
    buffer.append("\xc3");
    EXPECT_FALSE(buffer.takeTrailing());
    EXPECT_EQ(buffer.size(), 0);
}

TEST(AgentRecordBuffer, ARecordOfExactlyTheLimitPassesAndOneByteMoreBreaksTheStream)
{
    const QByteArray limit(AgentRecordBuffer::recordLimit, 'a');
    {
        AgentRecordBuffer buffer;
        EXPECT_FALSE(buffer.append(limit).overflow);
        const auto taken = buffer.append("\nnext\n");
        EXPECT_FALSE(taken.overflow);
        ASSERT_EQ(taken.lines.size(), 2);
        EXPECT_EQ(taken.lines[0].size(), AgentRecordBuffer::recordLimit);
    }
    {
        // Terminated in the chunk: the lines before it are kept.
        AgentRecordBuffer buffer;
        const auto taken = buffer.append("first\n" + limit + "b\nafter\n");
        EXPECT_TRUE(taken.overflow);
        EXPECT_EQ(taken.lines, QStringList { "first" });
        EXPECT_EQ(buffer.size(), 0);
    }
    {
        // Not yet terminated: the chunk's lines go with it.
        AgentRecordBuffer buffer;
        const auto taken = buffer.append("first\n" + limit + "b");
        EXPECT_TRUE(taken.overflow);
        EXPECT_TRUE(taken.lines.isEmpty());
        EXPECT_EQ(buffer.size(), 0);
    }
}
