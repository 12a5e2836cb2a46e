#include "Support/LongHistory.h"

#include "Features/History/VoiceHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool LongHistory::write(const QString& path, int size, int outboxSize)
{
    VoiceHistoryStore::PersistedStore document;
    document.records.reserve(size);
    const QDateTime start(QDate(2021, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < size; ++i) {
        VoiceHistoryRecord record;
        record.clientID = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        record.isDeleted = i % 50 == 0;
        if (!record.isDeleted) {
            record.text = i % 3 == 0 ? QStringLiteral("请在周五之前把季度报告发给我，谢谢")
                                     : QStringLiteral("Let's move the design review to Thursday afternoon at three");
            record.language = i % 3 == 0 ? QStringLiteral("zh-Hans") : QStringLiteral("en-US");
            record.durationMs = 2000 + i % 9000;
            record.sourceAppBundleID = QStringLiteral("org.example.editor");
            record.sourceAppName = QStringLiteral("Editor");
        }
        record.sourceKind = VoiceHistoryRecordKind::voiceInput;
        record.recordedAt = start.addSecs(qint64(i) * 900).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
        record.cloudRevision = i + 1;
        record.syncState = VoiceHistorySyncState::synced;
        record.updatedAt = record.recordedAt;
        document.records.append(record);
    }
    for (int i = std::max(0, size - outboxSize); i < size; ++i) {
        VoiceHistoryOutbox entry;
        entry.clientID = document.records[i].clientID;
        entry.record = document.records[i];
        entry.createdAt = start;
        entry.recordUpdatedAt = document.records[i].updatedAt;
        document.outbox.append(entry);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(document.toJson()) >= 0;
}
