#include "Features/History/VoiceHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

// What the disk does to the history file's saves: writers that died mid-save, and a file-size limit.
namespace {

const QString fileName = QStringLiteral("voice-history-v1.json");

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"records\": [");
}

bool record(VoiceHistoryStore& store, const QString& text)
{
    return store.recordPersistently(text, QStringLiteral("en-US"), 1.5, QStringLiteral("org.example.editor"),
        QStringLiteral("Editor"), VoiceHistoryRecordKind::voiceInput);
}


} // namespace

TEST(VoiceHistoryStoreDisk, TemporaryFilesOfDeadWritersAreRemovedAtTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    QProcess running;
    running.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    ASSERT_TRUE(running.waitForStarted());
    const QString alive = QString::number(running.processId());
    const QStringList left = { fileName + ".tmp-" + dead, fileName + ".tmp-4194305" };
    const QStringList kept = {
        fileName + ".tmp-" + alive, // a save under way in a process that still runs
        fileName + ".tmp-notes", // not one of ours
        "chat-history.json.tmp-" + dead, // another file's
    };
    for (const QString& name : left + kept)
        touch(dir.filePath(name));

    VoiceHistoryStore store(path);
    ASSERT_TRUE(record(store, "after the crash"));

    QStringList expected = kept;
    expected.append(fileName);
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    running.kill();
    running.waitForFinished();
}

TEST(VoiceHistoryStoreDisk, ASaveBeyondTheFileSizeLimitFailsAndKeepsTheFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    VoiceHistoryStore store(path);
    ASSERT_TRUE(record(store, "the first utterance"));
    const QByteArray before = contents(path);
    ASSERT_FALSE(before.isEmpty());

    // In a child process, whose limit cannot leak into the other tests: the save must fail, not kill it.
    EXPECT_EXIT(
        {
            rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(before.size());
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool stored = record(store, "a second utterance, which does not fit");
            const bool intact = contents(path) == before && store.records(true).size() == 1
                && QDir(dir.path()).entryList({ "*.tmp-*" }, QDir::Files).isEmpty();
            std::_Exit(!stored && intact ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(contents(path), before);
}
