#include "Features/Chat/ChatHistory.h"
#include "Platform/DocumentCoding.h"
#include "Platform/Log.h"
#include "Support/InterruptedSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

ChatRecord makeRecord(const QString& title, const QDateTime& updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC))
{
    return { QUuid::createUuid(), title, updatedAt,
        { { ChatMessage::Role::user, title + " question" }, { ChatMessage::Role::assistant, "An \"answer\"\n" } } };
}

QByteArray recordJson(const ChatRecord& record)
{
    QByteArray bytes;
    record.appendJson(bytes);
    return bytes;
}

int mode(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 0777);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList titles(const QList<ChatRecordSummary>& summaries)
{
    QStringList result;
    for (const auto& summary : summaries)
        result.append(summary.title);
    return result;
}

class ChatHistoryTest : public ::testing::Test
{
protected:
    QString folder() const { return dir.filePath("chat-history"); }
    QString indexPath() const { return folder() + "/index.json"; }
    QString conversationPath(const QUuid& id) const
    {
        return folder() + "/conversations/" + DocumentCoding::uuidText(id) + ".json";
    }
    QStringList entryIDs() const
    {
        QStringList ids;
        const auto entries = QJsonDocument::fromJson(readAll(indexPath())).object().value("entries").toArray();
        for (const auto& entry : entries)
            ids.append(entry.toObject().value("id").toString());
        return ids;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ChatHistoryTest, FirstSaveMakesPrivateFoldersAndFilesThatReadBackInWholeSeconds)
{
    ChatRecord record = makeRecord("Trip", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    {
        ChatHistory history(indexPath());
        EXPECT_TRUE(history.summaries().isEmpty());
        history.save(record);
        // The newest content answers before its write has finished.
        EXPECT_EQ(history.record(record.id), record);
        history.flush();
    }
    EXPECT_EQ(mode(folder()), 0700);
    EXPECT_EQ(mode(folder() + "/conversations"), 0700);
    EXPECT_EQ(mode(indexPath()), 0600);
    EXPECT_EQ(mode(conversationPath(record.id)), 0600);
    const QString id = DocumentCoding::uuidText(record.id);
    ASSERT_EQ(id, id.toUpper());
    EXPECT_EQ(readAll(indexPath()),
        QByteArray(R"({"version":1,"entries":[{"id":")") + id.toUtf8()
            + R"(","title":"Trip","updatedAt":"2026-01-02T03:04:05Z"}]})");
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { "index.json" });

    ChatHistory reopened(indexPath());
    record.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(reopened.summaries(), QList { ChatRecordSummary::of(record) });
    EXPECT_EQ(reopened.record(record.id), record);
}

// Each is a full private copy of a conversation or of the index: they must not pile up.
TEST_F(ChatHistoryTest, OpeningRemovesWhatSavesOfEndedProcessesLeftBehind)
{
    InterruptedSaves saves;
    saves.leaveBeside(indexPath());
    saves.leaveBeside(conversationPath(QUuid::createUuid()));
    saves.leaveBeside(folder() + "/index-v2-backup-3.json");

    ChatHistory history(indexPath());
    EXPECT_TRUE(history.summaries().isEmpty());
    history.flush();
    EXPECT_EQ(saves.mistakes(), QStringList());
}

TEST_F(ChatHistoryTest, SavingMovesAConversationToTheFrontAndRemovingCallsFirst)
{
    ChatHistory history(indexPath());
    QList<std::optional<QUuid>> removals;
    history.onWillRemove = [&](const std::optional<QUuid>& id) { removals.append(id); };
    ChatRecord a = makeRecord("A"), b = makeRecord("B"), c = makeRecord("C");
    for (const auto& record : { a, b, c })
        history.save(record);
    a.messages.append({ ChatMessage::Role::user, "more" });
    history.save(a);
    EXPECT_EQ(titles(history.summaries()), (QStringList { "A", "C", "B" }));
    EXPECT_EQ(history.record(a.id), a);

    history.remove(QUuid::createUuid());
    EXPECT_TRUE(removals.isEmpty());
    history.remove(c.id);
    EXPECT_EQ(removals, (QList<std::optional<QUuid>> { c.id }));
    EXPECT_EQ(history.record(c.id), std::nullopt);
    history.flush();
    EXPECT_FALSE(QFileInfo::exists(conversationPath(c.id)));
    EXPECT_EQ(entryIDs(), (QStringList { DocumentCoding::uuidText(a.id), DocumentCoding::uuidText(b.id) }));
    EXPECT_EQ(ChatHistory(indexPath()).record(a.id), a);
}

TEST_F(ChatHistoryTest, ClearRemovesOnlyTheFilesOfListedConversations)
{
    ChatHistory history(indexPath());
    int calls = 0;
    history.onWillRemove = [&](const std::optional<QUuid>& id) {
        EXPECT_EQ(id, std::nullopt);
        ++calls;
    };
    history.clear();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(folder())) << "clearing an empty history writes nothing";

    const ChatRecord a = makeRecord("A"), b = makeRecord("B");
    history.save(a);
    history.save(b);
    history.flush();
    const QString stranger = conversationPath(QUuid::createUuid());
    writeFile(stranger, recordJson(makeRecord("Not listed")));
    history.clear();
    history.flush();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(history.summaries().isEmpty());
    EXPECT_TRUE(entryIDs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(conversationPath(a.id)));
    EXPECT_FALSE(QFileInfo::exists(conversationPath(b.id)));
    EXPECT_TRUE(QFileInfo::exists(stranger));
}

TEST_F(ChatHistoryTest, LegacyConversationsAreMigratedInTheirOrderAndTheLegacyFileIsLeftAlone)
{
    const QList<ChatRecord> records = { makeRecord("Old", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)),
        makeRecord("New"), makeRecord("Middle", QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)) };
    QByteArray legacy = "{\"records\":[";
    for (qsizetype i = 0; i < records.size(); ++i)
        legacy += (i ? "," : "") + recordJson(records[i]);
    legacy += "]}";

    struct Case {
        const char* name;
        bool insideIndex;
    };
    for (const Case& c : { Case { "legacy file", false }, Case { "legacy document in index.json", true } }) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        const QString legacyPath = c.insideIndex ? indexPath() : dir.filePath("chat-history-v1.json");
        writeFile(legacyPath, legacy);
        {
            ChatHistory history(indexPath(), dir.filePath("chat-history-v1.json"));
            EXPECT_EQ(titles(history.summaries()), (QStringList { "Old", "New", "Middle" }));
        }
        if (!c.insideIndex) {
            EXPECT_EQ(readAll(legacyPath), legacy);
        }
        EXPECT_EQ(QDir(folder() + "/conversations").entryList(QDir::Files).size(), 3);
        EXPECT_EQ(entryIDs().size(), 3);

        // Once an index exists the legacy file is never read again.
        writeFile(dir.filePath("chat-history-v1.json"), "{\"records\":[]}");
        ChatHistory next(indexPath(), dir.filePath("chat-history-v1.json"));
        EXPECT_EQ(titles(next.summaries()), (QStringList { "Old", "New", "Middle" }));
        EXPECT_EQ(next.record(records[2].id), records[2]);
    }
}

TEST_F(ChatHistoryTest, ANewerIndexIsCopiedAsideAndItsConversationsSurvive)
{
    const ChatRecord newer = makeRecord("Written by a newer version");
    const QByteArray newerIndex = R"({"version":2,"entries":[{"id":")" + DocumentCoding::uuidText(newer.id).toUtf8()
        + R"(","title":"x","updatedAt":"2026-01-02T03:04:05Z","pinned":true}]})";
    writeFile(indexPath(), newerIndex);
    writeFile(conversationPath(newer.id), recordJson(newer));
    writeFile(folder() + "/index-v2-backup.json", "an earlier copy");

    ChatHistory history(indexPath());
    int removals = 0;
    history.onWillRemove = [&](const std::optional<QUuid>&) { ++removals; };
    EXPECT_TRUE(history.summaries().isEmpty());
    EXPECT_TRUE(history.hasNewerFile());
    EXPECT_EQ(history.record(newer.id), std::nullopt);
    history.remove(newer.id);
    history.clear();
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(readAll(indexPath()), newerIndex);

    const ChatRecord mine = makeRecord("Mine");
    history.save(mine);
    history.flush();
    EXPECT_FALSE(history.hasNewerFile());
    EXPECT_EQ(readAll(folder() + "/index-v2-backup.json"), "an earlier copy");
    EXPECT_EQ(readAll(folder() + "/index-v2-backup-2.json"), newerIndex);
    EXPECT_EQ(mode(folder() + "/index-v2-backup-2.json"), 0600);
    EXPECT_EQ(entryIDs(), QStringList { DocumentCoding::uuidText(mine.id) });

    history.clear();
    history.flush();
    EXPECT_FALSE(QFileInfo::exists(conversationPath(mine.id)));
    EXPECT_EQ(readAll(conversationPath(newer.id)), recordJson(newer)) << "the newer version's file was removed";
}

TEST_F(ChatHistoryTest, AnUnreadableIndexIsKeptAsideBeforeTheFirstSave)
{
    const ChatRecord listed = makeRecord("Listed");
    const QByteArray id = DocumentCoding::uuidText(listed.id).toUtf8();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "not JSON", "{\"version\":1,\"entries\":[" },
        { "not an object", "[]" },
        { "an entry without a title", R"({"version":1,"entries":[{"id":")" + id + R"(","updatedAt":"2026-01-02T03:04:05Z"}]})" },
        { "a date without a zone", R"({"version":1,"entries":[{"id":")" + id + R"(","title":"t","updatedAt":"2026-01-02T03:04:05"}]})" },
        { "entries without a version", R"({"entries":[]})" },
        { "a legacy document with a bad record", R"({"records":[{"id":"x"}]})" },
        { "an unknown object", R"({"conversations":[]})" },
        { "nested beyond any document", QByteArray(5000, '[') + QByteArray(5000, ']') },
    };
    QStringList logged;
    Log::setSink([&](Log::Level, const QString& line) { logged.append(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        writeFile(indexPath(), c.bytes);
        writeFile(conversationPath(listed.id), recordJson(listed));
        logged.clear();

        ChatHistory history(indexPath());
        EXPECT_TRUE(history.summaries().isEmpty());
        EXPECT_EQ(readAll(indexPath()), c.bytes) << "loading changed the index";
        const ChatRecord mine = makeRecord("Mine");
        history.save(mine);
        history.flush();

        const QStringList aside = QDir(folder()).entryList({ "index.json.unreadable-*" });
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(folder() + "/" + aside[0]), c.bytes);
        EXPECT_EQ(entryIDs(), QStringList { DocumentCoding::uuidText(mine.id) });
        EXPECT_TRUE(QFileInfo::exists(conversationPath(listed.id)));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains("[ChatHistory]")) << logged[0].toStdString();
    }
    Log::setSink(nullptr);
}

TEST_F(ChatHistoryTest, AConversationFileThatCannotBeUsedReadsAsNone)
{
    const ChatRecord listed = makeRecord("Listed");
    {
        ChatHistory history(indexPath());
        history.save(listed);
        history.flush();
    }
    const ChatRecord other = makeRecord("Someone else's");
    QByteArray badRole = recordJson(listed);
    badRole.replace("\"assistant\"", "\"system\"");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "another conversation's content", recordJson(other) },
        { "a message with another role", badRole },
        { "not JSON", "{" },
        { "no messages", R"({"id":")" + DocumentCoding::uuidText(listed.id).toUtf8()
                + R"(","title":"t","updatedAt":"2026-01-02T03:04:05Z"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(conversationPath(listed.id), c.bytes);
        ChatHistory history(indexPath());
        EXPECT_EQ(history.summaries().size(), 1);
        EXPECT_EQ(history.record(listed.id), std::nullopt);
    }
    // A file that is not listed is never read, even when it is perfectly good.
    writeFile(conversationPath(other.id), recordJson(other));
    EXPECT_EQ(ChatHistory(indexPath()).record(other.id), std::nullopt);
}

TEST(ChatHistoryPaths, ConversationsFolderAndDefaultLocations)
{
    EXPECT_EQ(ChatHistory::itemsDirectoryURL("/d/chat-history/index.json"), "/d/chat-history/conversations");
    EXPECT_EQ(ChatHistory::itemsDirectoryURL("/d/history.json"), "/d/history.conversations");
    EXPECT_EQ(ChatHistory::itemsDirectoryURL("/d/history"), "/d/history.conversations");
    EXPECT_TRUE(ChatHistory::defaultFileURL().endsWith("/Tolvane/chat-history/index.json"));
    EXPECT_TRUE(ChatHistory::defaultLegacyFileURL().endsWith("/Tolvane/chat-history-v1.json"));
}
