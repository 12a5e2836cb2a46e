#include "Features/History/VoiceHistoryStore.h"
#include "Support/DesktopTools.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

// A writer killed at any moment of a save must leave the old or the new file: the history always
// loads and holds every record whose save had returned.
TEST(VoiceHistoryStoreCrash, KillingTheWriterMidSaveNeverLosesACompletedRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("voice-history-v1.json");
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pause(0, 300);
    QSet<QString> completed;

    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        QProcess writer;
        writer.start(DesktopTools::helperBinary("voice_history_writer"), { path, QString("run%1").arg(run) });
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(60000)) << writer.readAllStandardError().toStdString();
        QThread::msleep(pause(random));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);

        // Only whole lines were printed after a save returned; a cut-off last line proves nothing.
        QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        lines.removeLast();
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
