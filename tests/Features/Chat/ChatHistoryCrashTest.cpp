#include "Features/Chat/ChatHistory.h"
#include "Support/KilledWriter.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

// A writer killed at any moment of a save must leave an index that loads, and every conversation it
// lists must read back: a conversation's file always reaches the disk before the index that lists it.
TEST(ChatHistoryCrash, KillingTheWriterMidSaveLeavesALoadableIndexOfReadableConversations)
{
    QTemporaryDir dir;
    const QString index = dir.filePath("chat-history/index.json");
    std::mt19937 random(std::random_device {}());
    QSet<QUuid> completed;

    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const QList<QByteArray> lines = runAndKillWriter("chat_history_writer", { index }, random);
        ASSERT_FALSE(lines.isEmpty());
        for (const QByteArray& line : lines)
            completed.insert(QUuid::fromString(QString::fromUtf8(line)));

        ChatHistory reloaded(index);
        QSet<QUuid> listed;
        for (const ChatRecordSummary& summary : reloaded.summaries()) {
            listed.insert(summary.id);
            const auto record = reloaded.record(summary.id);
            ASSERT_TRUE(record) << summary.title.toStdString();
            EXPECT_EQ(record->title, summary.title);
        }
        for (const QUuid& id : completed)
            ASSERT_TRUE(listed.contains(id)) << id.toString().toStdString();
        EXPECT_TRUE(QDir(dir.filePath("chat-history")).entryList({ "*.unreadable-*" }).isEmpty());
    }
}
