#include "Features/Chat/ChatHistory.h"
#include "Support/DesktopTools.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

// A writer killed at any moment of a save must leave an index that loads, and every conversation it
// lists must read back: a conversation's file always reaches the disk before the index that lists it.
TEST(ChatHistoryCrash, KillingTheWriterMidSaveLeavesALoadableIndexOfReadableConversations)
{
    QTemporaryDir dir;
    const QString index = dir.filePath("chat-history/index.json");
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pause(0, 300);
    QSet<QUuid> completed;

    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        QProcess writer;
        writer.start(DesktopTools::helperBinary("chat_history_writer"), { index });
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(60000)) << writer.readAllStandardError().toStdString();
        QThread::msleep(pause(random));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);

        // Only whole lines were printed after a save finished; a cut-off last line proves nothing.
        QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        lines.removeLast();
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
