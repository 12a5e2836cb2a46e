#include "Features/History/VoiceHistoryStore.h"
#include "Support/KilledWriter.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

// A writer killed at any moment of a save must leave the old or the new file: the history always
// loads and holds every record whose save had returned.
TEST(VoiceHistoryStoreCrash, KillingTheWriterMidSaveNeverLosesACompletedRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("voice-history-v1.json");
    std::mt19937 random(std::random_device {}());
    QSet<QString> completed;

    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const QList<QByteArray> lines
            = runAndKillWriter("voice_history_writer", { path, QString("run%1").arg(run) }, random);
        ASSERT_FALSE(lines.isEmpty());
        for (const QByteArray& line : lines)
            completed.insert(QString::fromUtf8(line));

        const VoiceHistoryStore reloaded(path);
        EXPECT_TRUE(QDir(dir.path()).entryList({ "*.unreadable-*" }).isEmpty()) << "the file was unreadable";
        const auto snapshot = reloaded.snapshot();
        QSet<QString> stored;
        for (const auto& record : snapshot.records)
            stored.insert(record.text);
        for (const QString& text : completed)
            ASSERT_TRUE(stored.contains(text)) << text.toStdString();
        EXPECT_EQ(snapshot.outbox.size(), snapshot.records.size());
    }
}
