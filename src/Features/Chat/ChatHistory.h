#pragma once

#include "Features/Chat/ChatHistoryStoring.h"
#include "Platform/SerialQueue.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The saved chat conversations: "index.json" lists every conversation by id, title and date, and
// each conversation has its own file in the "conversations" folder beside it. Nothing is read until
// the first operation; the single file of the older format is migrated once. The in-memory index
// belongs to the main thread, every file operation runs on the store's serial queue in the order it
// was queued. An index this version cannot use (a newer version's, or a damaged one) is never
// written over: the first save keeps it aside first.
class ChatHistory final : public ChatHistoryStoring
{
public:
    // With the default index and no legacy location, the default legacy file is migrated.
    explicit ChatHistory(
        QString fileURL = defaultFileURL(), std::optional<QString> legacyFileURL = std::nullopt);
    ~ChatHistory() override;
    ChatHistory(const ChatHistory&) = delete;
    ChatHistory& operator=(const ChatHistory&) = delete;

    static QString defaultFileURL();
    static QString defaultLegacyFileURL();
    // The conversations folder of an index: "conversations" beside an "index.json", otherwise the
    // index's path with its extension replaced by ".conversations".
    static QString itemsDirectoryURL(const QString& indexURL);

    QList<ChatRecordSummary> summaries() override;
    void save(const ChatRecord& record) override;
    // None for an id that is not listed, and for a file that cannot be read or that holds another
    // conversation.
    std::optional<ChatRecord> record(const QUuid& id) override;
    void remove(const QUuid& id) override;
    void clear() override;
    void flush() override;

    // The index on disk was written by a newer version; nothing was loaded.
    bool hasNewerFile() const { return newerFile; }

private:
    struct Pending {
        qint64 sequence;
        ChatRecord record;
    };

    void loadIfNeeded();
    void loadIndex(const QJsonDocument& document);
    void migrate(const QList<ChatRecord>& records);
    // Moves an index that must not be overwritten out of the way; false when that failed.
    bool keepIndexAside();
    static bool archiveNewerFile(const QString& fileURL, qint64 version);
    static void writeNow(const QString& fileURL, const QList<ChatRecordSummary>& entries,
        const QList<ChatRecord>& records, const QSet<QUuid>& removed);
    static std::optional<ChatRecord> readRecord(const QString& fileURL, const QUuid& id);
    static QString uniqueBackupURL(const QString& fileURL, qint64 version);
    static std::optional<qint64> version(const QJsonDocument& document);

    bool newerFile = false;
    std::optional<qint64> newerFileVersion;
    // The index on disk could not be read; it is moved aside before anything is written over it.
    bool unreadableIndex = false;
    QList<ChatRecordSummary> entries;
    QHash<QUuid, Pending> pendingRecords;
    qint64 sequence = 0;
    bool isLoaded = false;
    QString fileURL;
    std::optional<QString> legacyFileURL;
    // Save completions posted to the main thread check this before touching the store.
    std::shared_ptr<ChatHistory*> life;
    // Declared last so it finishes the queued writes before the fields are destroyed.
    SerialQueue queue;
};
