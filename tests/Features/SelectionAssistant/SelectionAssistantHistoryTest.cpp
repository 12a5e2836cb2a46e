#include "Features/SelectionAssistant/SelectionAssistantHistory.h"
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

using Record = SelectionAssistantHistory::Record;

Record makeRecord(int n)
{
    return { QUuid::createUuid(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).addSecs(n),
        QStringLiteral("selection %1 with \"quotes\"\n").arg(n), "Fix it", QStringLiteral("result %1").arg(n),
        "gpt-test" };
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray fileOf(const QList<Record>& records)
{
    QByteArray bytes = "{\"records\":[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            bytes += ',';
        records[i].appendJson(bytes);
    }
    return bytes + "]}";
}

} // namespace

TEST(SelectionAssistantHistory, KeepsTheNewestFiftyAndWritesThemPrivately)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("support/selection-assistant-history-v1.json");
    QList<Record> added;
    {
        SelectionAssistantHistory history(path);
        for (int n = 0; n < 51; ++n) {
            added.prepend(makeRecord(n));
            history.add(added.first());
        }
        added.removeLast();
        EXPECT_EQ(history.records(), added);
        history.flush();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QJsonObject first = QJsonDocument::fromJson(readAll(path)).object()["records"].toArray()[0].toObject();
    EXPECT_EQ(first["id"].toString(), DocumentCoding::uuidText(added.first().id));
    EXPECT_EQ(first["createdAt"].toString(), "2026-01-02T03:04:55Z");
    EXPECT_EQ(SelectionAssistantHistory(path).records(), added);

    // A longer list written elsewhere is loaded in full and trimmed only by the next addition.
    QList<Record> many = added;
    many.append(makeRecord(100));
    many.append(makeRecord(101));
    writeFile(path, fileOf(many));
    SelectionAssistantHistory history(path);
    EXPECT_EQ(history.records().size(), 52);
    history.add(makeRecord(200));
    EXPECT_EQ(history.records().size(), 50);
    EXPECT_EQ(history.records()[1], many[0]);
}

TEST(SelectionAssistantHistory, OpeningRemovesWhatSavesOfEndedProcessesLeftBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("selection-assistant-history-v1.json");
    InterruptedSaves saves;
    saves.leaveBeside(path);

    SelectionAssistantHistory history(path);
    history.flush();
    EXPECT_EQ(saves.mistakes(), QStringList());
}

TEST(SelectionAssistantHistory, ClearingWritesOnlyWhenThereWasSomethingToClear)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("selection-assistant-history-v1.json");
    SelectionAssistantHistory history(path);
    history.clear();
    history.flush();
    EXPECT_FALSE(QFileInfo::exists(path));

    history.add(makeRecord(1));
    history.clear();
    history.flush();
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(readAll(path), "{\"records\":[]}");
}

TEST(SelectionAssistantHistory, AFileThatCannotBeReadIsKeptAsideOnTheNextWrite)
{
    QByteArray withoutModel = fileOf({ makeRecord(1) });
    withoutModel.replace(",\"model\":\"gpt-test\"", "");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "a record without a model", withoutModel },
        { "records that are not a list", "{\"records\":{}}" },
        { "not JSON", "{\"records\":[" },
        { "a record with a date without a zone", fileOf({ makeRecord(1) }).replace("Z\"", "\"") },
        { "nested beyond any document", QByteArray(5000, '[') + QByteArray(5000, ']') },
    };
    QStringList logged;
    Log::setSink([&](Log::Level, const QString& line) { logged.append(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("selection-assistant-history-v1.json");
        writeFile(path, c.bytes);
        logged.clear();

        SelectionAssistantHistory history(path);
        EXPECT_TRUE(history.records().isEmpty());
        history.clear();
        history.flush();
        EXPECT_EQ(readAll(path), c.bytes);

        const Record added = makeRecord(2);
        history.add(added);
        history.flush();
        const QStringList aside = QDir(dir.path()).entryList({ "*.unreadable-*" });
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(dir.filePath(aside[0])), c.bytes);
        EXPECT_EQ(SelectionAssistantHistory(path).records(), QList { added });
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains("[SelectionAssistantHistory]")) << logged[0].toStdString();
    }
    Log::setSink(nullptr);
}
