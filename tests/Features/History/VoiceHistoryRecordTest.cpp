#include "Features/History/VoiceHistoryFileReader.h"
#include "Features/History/VoiceHistoryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

QJsonObject fullRecord()
{
    return QJsonObject {
        { "client_id", "0b5e6f8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b" },
        { "text", "hello" },
        { "language", "en-US" },
        { "duration_ms", 1500 },
        { "source_app_bundle_id", "org.example.editor" },
        { "source_app_name", "Editor" },
        { "source_kind", "voiceInput" },
        { "recorded_at", "2024-03-01T08:15:30.250Z" },
        { "cloud_revision", 7 },
        { "is_deleted", false },
        { "deleted_at", "2024-03-02T08:15:30.250Z" },
        { "sync_state", "synced" },
        { "updated_at", "2024-03-01T08:15:30.250Z" },
    };
}

QJsonObject fullOutboxEntry()
{
    return QJsonObject {
        { "clientID", "0b5e6f8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b" },
        { "kind", "upsert" },
        { "baseRevision", 7 },
        { "record", fullRecord() },
        { "conflictSnapshot",
            QJsonObject { { "client_id", "0b5e6f8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b" },
                { "recorded_at", "2024-03-01T08:15:30.250Z" }, { "revision", 9 }, { "is_deleted", true } } },
        { "attemptCount", 2 },
        { "nextRetryAt", 731000000.5 },
        { "lastError", "HTTP 503" },
        { "createdAt", 730000000.125 },
        { "recordUpdatedAt", "2024-03-01T08:15:30.250Z" },
    };
}

QJsonObject fullDocument()
{
    return QJsonObject { { "records", QJsonArray { fullRecord() } }, { "outbox", QJsonArray { fullOutboxEntry() } },
        { "pullCursor", 42 }, { "pullHighWatermark", 99 } };
}

QByteArray bytes(const QJsonObject& document)
{
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QJsonObject firstRecord(const QJsonObject& document)
{
    return document["records"].toArray().first().toObject();
}

QJsonObject withRecord(QJsonObject document, const std::function<void(QJsonObject&)>& change)
{
    QJsonObject record = firstRecord(document);
    change(record);
    document["records"] = QJsonArray { record };
    return document;
}

QJsonObject withOutboxEntry(QJsonObject document, const std::function<void(QJsonObject&)>& change)
{
    QJsonObject entry = document["outbox"].toArray().first().toObject();
    change(entry);
    document["outbox"] = QJsonArray { entry };
    return document;
}

} // namespace

TEST(VoiceHistoryFile, DecodesEveryFieldAndEncodesTheSameDocument)
{
    const auto store = VoiceHistoryStore::PersistedStore::fromJson(bytes(fullDocument()));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->records.size(), 1);
    const VoiceHistoryRecord& record = store->records[0];
    EXPECT_EQ(record.durationMs, 1500);
    EXPECT_EQ(record.sourceKind, VoiceHistoryRecordKind::voiceInput);
    EXPECT_EQ(record.cloudRevision, 7);
    EXPECT_EQ(record.syncState, VoiceHistorySyncState::synced);
    ASSERT_EQ(store->outbox.size(), 1);
    const VoiceHistoryOutbox& entry = store->outbox[0];
    EXPECT_EQ(entry.record, record);
    ASSERT_TRUE(entry.conflictSnapshot);
    EXPECT_TRUE(entry.conflictSnapshot->isDeleted);
    EXPECT_FALSE(entry.conflictSnapshot->text);
    // Outbox dates are seconds since 2001-01-01 UTC.
    EXPECT_EQ(entry.createdAt, QDateTime(QDate(2024, 2, 19), QTime(1, 46, 40, 125), Qt::UTC));
    EXPECT_EQ(store->pullCursor, 42);
    EXPECT_EQ(store->pullHighWatermark, 99);

    EXPECT_EQ(QJsonDocument::fromJson(store->toJson()).object(), fullDocument());
    EXPECT_FALSE(store->toJson().contains('\n')) << "compact output";
}

TEST(VoiceHistoryFile, TextOfAnyKindSurvivesTheRoundTrip)
{
    const QString text = QString::fromUtf8("say \"hi\" \\ back\n\ttab \x01\x1f\x7f caf\u00e9 你好 👍🏽 \u2028");
    const QJsonObject document = withRecord(fullDocument(), [&](QJsonObject& record) {
        record["text"] = text;
        record["source_app_name"] = "";
    });
    const auto decoded = VoiceHistoryStore::PersistedStore::fromJson(bytes(document));
    ASSERT_TRUE(decoded);
    const QByteArray written = decoded->toJson();
    EXPECT_EQ(QJsonDocument::fromJson(written).object(), document);
    const auto again = VoiceHistoryStore::PersistedStore::fromJson(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->records[0].text, text);
    EXPECT_EQ(again->records[0].sourceAppName, QString(""));
}

TEST(VoiceHistoryFile, AbsentOptionalsAreLeftOutAgainNeverWrittenAsNull)
{
    const QStringList optionalKeys { "language", "duration_ms", "source_app_bundle_id", "source_app_name",
        "source_kind", "deleted_at" };
    QJsonObject document = withRecord(fullDocument(), [&](QJsonObject& record) {
        for (const QString& key : optionalKeys)
            record.remove(key);
        record["language"] = QJsonValue::Null;
    });
    document["pullHighWatermark"] = QJsonValue::Null;
    document["outbox"] = QJsonArray {};
    const auto store = VoiceHistoryStore::PersistedStore::fromJson(bytes(document));
    ASSERT_TRUE(store);
    const VoiceHistoryRecord& record = store->records[0];
    EXPECT_FALSE(record.language || record.durationMs || record.sourceAppBundleID || record.sourceAppName
        || record.sourceKind || record.deletedAt);
    EXPECT_FALSE(store->pullHighWatermark);

    const QJsonObject written = QJsonDocument::fromJson(store->toJson()).object();
    EXPECT_FALSE(written.contains("pullHighWatermark"));
    for (const QString& key : optionalKeys)
        EXPECT_FALSE(firstRecord(written).contains(key)) << key.toStdString();
}

TEST(VoiceHistoryFile, BrokenRulesMakeTheWholeDocumentUnreadable)
{
    using Change = std::function<void(QJsonObject&)>;
    const auto record = [](Change change) { return withRecord(fullDocument(), change); };
    const auto entry = [](Change change) { return withOutboxEntry(fullDocument(), change); };
    const auto root = [](Change change) {
        QJsonObject document = fullDocument();
        change(document);
        return document;
    };
    const struct {
        const char* name;
        QJsonObject document;
        bool readable;
    } cases[] = {
        { "unknown keys are ignored", record([](auto& r) { r["mood"] = "cheerful"; }), true },
        { "file transcription kind", record([](auto& r) { r["source_kind"] = "fileTranscription"; }), true },
        { "whole number written with a fraction part", record([](auto& r) { r["duration_ms"] = 2.0; }), true },
        { "largest revision", record([](auto& r) { r["cloud_revision"] = qint64(9223372036854775807LL); }), true },
        { "unknown source kind", record([](auto& r) { r["source_kind"] = "meeting"; }), false },
        { "unknown sync state", record([](auto& r) { r["sync_state"] = "archived"; }), false },
        { "fractional duration", record([](auto& r) { r["duration_ms"] = 1.5; }), false },
        { "revision as a string", record([](auto& r) { r["cloud_revision"] = "7"; }), false },
        { "revision beyond 64 bits", record([](auto& r) { r["cloud_revision"] = 1.0e19; }), false },
        { "deleted flag as a number", record([](auto& r) { r["is_deleted"] = 0; }), false },
        { "null text", record([](auto& r) { r["text"] = QJsonValue::Null; }), false },
        { "missing updated_at", record([](auto& r) { r.remove("updated_at"); }), false },
        { "unknown outbox kind", entry([](auto& e) { e["kind"] = "move"; }), false },
        { "created date as text", entry([](auto& e) { e["createdAt"] = "2024-03-01T08:15:30.250Z"; }), false },
        { "conflict snapshot without revision", entry([](auto& e) {
             QJsonObject snapshot = e["conflictSnapshot"].toObject();
             snapshot.remove("revision");
             e["conflictSnapshot"] = snapshot;
         }),
            false },
        { "missing outbox", root([](auto& d) { d.remove("outbox"); }), false },
        { "missing pull cursor", root([](auto& d) { d.remove("pullCursor"); }), false },
        { "records not a list", root([](auto& d) { d["records"] = QJsonObject {}; }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceHistoryStore::PersistedStore::fromJson(bytes(c.document)).has_value(), c.readable) << c.name;

    for (const QByteArray& text :
        { QByteArray("{not json"), QByteArray("[]"), QByteArray(""), bytes(fullDocument()).chopped(10) })
        EXPECT_FALSE(VoiceHistoryStore::PersistedStore::fromJson(text)) << text.toStdString();
}

// The file is read as a stream, not through QJsonDocument; what QJsonDocument would accept or refuse
// must stay the same.
TEST(VoiceHistoryFile, ReadsAsAWholeJsonDocumentWouldBeRead)
{
    const QByteArray record = bytes(fullRecord());
    const QByteArray tail = R"("outbox":[],"pullCursor":1})";
    const auto withRecords = [&](const QByteArray& records) { return "{\"records\":" + records + "," + tail; };
    QByteArray deep = QByteArray(1100, '[') + QByteArray(1100, ']');
    const struct {
        const char* name;
        QByteArray text;
        bool readable;
    } cases[] = {
        { "no records", withRecords("[]"), true },
        { "nested members of any shape are ignored",
            withRecords("[" + record.chopped(1) + R"(,"extra":{"a":[1,{"b":null}],"c":[]}})" + "]"), true },
        { "unknown root members of any shape", R"({"future":{"x":[[],{}]},"records":[],)" + tail, true },
        { "fairly deep unknown member", R"({"future":)" + QByteArray(500, '[') + QByteArray(500, ']') + R"(,"records":[],)" + tail, true },
        { "whole-number cursor with a fraction part", R"({"records":[],"outbox":[],"pullCursor":1.0})", true },
        { "record that is a number", withRecords("[1]"), false },
        { "record that is a list", withRecords("[[]]"), false },
        { "records given again as an object", withRecords("[]").chopped(1) + R"(,"records":{}})", false },
        { "cursor as text", R"({"records":[],"outbox":[],"pullCursor":"1"})", false },
        { "outbox entry that is text", R"({"records":[],"outbox":["x"],"pullCursor":1})", false },
        { "text after the document", withRecords("[]") + " {}", false },
        { "invalid UTF-8 in a text", withRecords("[" + QByteArray(record).replace("hello", "he\xffllo") + "]"), false },
        { "nesting deeper than QJsonDocument allows", R"({"future":)" + deep + R"(,"records":[],)" + tail, false },
        // A file cut short by a crash and padded with zeros by the file system is damaged, whatever follows.
        { "zeros after the document", withRecords("[]") + QByteArray(16, '\0'), false },
        { "text after a zero byte", withRecords("[]") + QByteArray("\0garbage", 8), false },
        { "zero with any exponent, and a number close to zero that a double still holds",
            R"({"future":[0e-99,-0.0,0e999999999999,1e-310],"records":[],)" + tail, true },
        { "a long run of zeros", R"({"future":)" + QByteArray(4000, '0') + R"(,"records":[],)" + tail, false },
        { "a whole number beyond 64 bits", R"({"future":123456789012345678901234567890,"records":[],)" + tail, true },
        { "an escaped pair of surrogates", R"({"future":"\ud83d\ude00","records":[],)" + tail, true },
        { "a lone escaped surrogate", R"({"future":"\ud83d","records":[],)" + tail, false },
        { "a control character in a text", R"({"future":")" + QByteArray("\x01", 1) + R"(","records":[],)" + tail, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceHistoryStore::PersistedStore::fromJson(c.text).has_value(), c.readable) << c.name;

    // A key given twice counts with its last value.
    const auto twice = VoiceHistoryStore::PersistedStore::fromJson(
        withRecords("[]").chopped(1) + ",\"records\":[" + record.chopped(1) + R"(,"text":"later"}]})");
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->records.size(), 1);
    EXPECT_EQ(twice->records[0].text, "later");
}

// A number outside a double's range is refused, however it is written, and so is the document that
// holds it; one that a double holds is read, however many digits it takes. Each is checked against
// QJsonDocument too, which is what the file's rules follow.
TEST(VoiceHistoryFile, NumbersBeyondADoubleMakeTheDocumentUnreadableAsForQJsonDocument)
{
    const QByteArray zeros(500, '0');
    const struct {
        QByteArray number;
        bool readable;
    } cases[] = {
        { "1e400", false },
        { "0.5e400", false },
        { "-0.1e999", false },
        { "1" + zeros + "e-10", false },
        { "1" + zeros, false },
        { "1.7976931348623159e308", false },
        { "1e-400", false },
        { "-0." + zeros + "1", false },
        { "2.4703282292062327e-324", false },
        { "1" + zeros + "e-500", true },
        { "0." + zeros + "1e400", true },
        { "1." + zeros + "1", true },
        { "1.7976931348623157e308", true },
        { "2.4703282292062328e-324", true },
        { "0.000e-400", true },
    };
    for (const auto& c : cases) {
        const QByteArray text = R"({"future":)" + c.number + R"(,"records":[],"outbox":[],"pullCursor":1})";
        EXPECT_EQ(!QJsonDocument::fromJson(text).isNull(), c.readable)
            << "QJsonDocument: " << c.number.left(40).toStdString();
        EXPECT_EQ(VoiceHistoryStore::PersistedStore::fromJson(text).has_value(), c.readable)
            << c.number.left(40).toStdString();
    }
}

// Some editors start a UTF-8 file with a byte-order mark; nothing else about the document changes.
TEST(VoiceHistoryFile, ALeadingByteOrderMarkIsSkipped)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const auto withMark = VoiceHistoryStore::PersistedStore::fromJson(bom + bytes(fullDocument()));
    const auto without = VoiceHistoryStore::PersistedStore::fromJson(bytes(fullDocument()));
    ASSERT_TRUE(withMark);
    ASSERT_TRUE(without);
    EXPECT_EQ(withMark->records, without->records);
    EXPECT_EQ(withMark->outbox, without->outbox);
    EXPECT_EQ(withMark->pullCursor, 42);
    // Only at the very start, and only whole.
    EXPECT_FALSE(VoiceHistoryStore::PersistedStore::fromJson(" " + bom + bytes(fullDocument())));
    EXPECT_FALSE(VoiceHistoryStore::PersistedStore::fromJson(bom.first(2) + bytes(fullDocument())));
    EXPECT_FALSE(VoiceHistoryStore::PersistedStore::fromJson(bom + bom + bytes(fullDocument())));
}

TEST(VoiceHistoryFile, RecordsCompareEveryFieldAndTextByCanonicalEquivalence)
{
    const auto decoded = VoiceHistoryStore::PersistedStore::fromJson(bytes(fullDocument()));
    ASSERT_TRUE(decoded);
    const VoiceHistoryRecord record = decoded->records[0];

    VoiceHistoryRecord touched = record;
    touched.updatedAt = "2024-03-01T08:15:30.251Z";
    EXPECT_FALSE(touched == record);

    VoiceHistoryRecord precomposed = record;
    precomposed.text = QString::fromUtf8("caf\u00e9");
    VoiceHistoryRecord decomposed = record;
    decomposed.text = QString::fromUtf8("cafe\u0301");
    EXPECT_TRUE(precomposed == decomposed);

    VoiceHistoryRecord withoutLanguage = record;
    withoutLanguage.language.reset();
    EXPECT_FALSE(withoutLanguage == record);
}

// The reader shares texts that repeat between records; each record must still read as written,
// including one last updated at the moment the record before it was recorded.
TEST(VoiceHistoryFile, RepeatedTextsReadAsEachRecordHoldsThem)
{
    QJsonArray records;
    const char* languages[] = { "en-US", "zh-Hans", "en-US", "de-DE" };
    const char* recorded[] = { "2024-03-01T08:00:00.000Z", "2024-03-01T09:00:00.000Z", "2024-03-01T10:00:00.000Z",
        "2024-03-01T11:00:00.000Z" };
    for (int i = 0; i < 4; ++i) {
        QJsonObject record = fullRecord();
        record["client_id"] = QString("record-%1").arg(i);
        record["language"] = languages[i];
        record["source_app_name"] = i % 2 ? "Editor" : "Mail";
        record["recorded_at"] = recorded[i];
        record["updated_at"] = i == 2 ? recorded[1] : recorded[i];
        if (i == 3)
            record.remove("language");
        records.append(record);
    }
    QJsonObject document = fullDocument();
    document["records"] = records;
    const auto decoded = VoiceHistoryStore::PersistedStore::fromJson(bytes(document));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto expected = VoiceHistoryRecord::fromJson(records[i]);
        ASSERT_TRUE(expected);
        EXPECT_EQ(decoded->records[i], *expected) << i;
        EXPECT_EQ(decoded->records[i].updatedAt, expected->updatedAt) << i;
        EXPECT_EQ(decoded->records[i].language, expected->language) << i;
    }
}

// A long history's file is given back to the system behind the reader while it reads: whatever it
// said it was done with may be gone, and the document must read the same.
TEST(VoiceHistoryFile, ALongFileReadsTheSameWhenTheBytesBehindTheReaderAreGone)
{
    QJsonArray records;
    for (int i = 0; i < 8000; ++i) {
        QJsonObject record = fullRecord();
        record["client_id"] = QString("record-%1").arg(i);
        record["text"] = QString("line \"%1\"\n\u4f60\u597d %2").arg(i).arg(QString(i % 40, QChar('x')));
        record["recorded_at"] = QString("2024-03-01T08:%1:00.000Z").arg(i % 60, 2, 10, QChar('0'));
        records.append(record);
    }
    QJsonObject document = fullDocument();
    document["records"] = records;
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    const auto whole = VoiceHistoryFileReader::readDocument(text);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->recordsText);

    QByteArray scribbled = text;
    char* bytes = scribbled.data();
    qsizetype given = 0;
    const auto scribble = [&](qsizetype offset) {
        EXPECT_GT(offset, given);
        std::fill(bytes + given, bytes + offset, '\x01');
        given = offset;
    };
    const auto read = VoiceHistoryFileReader::readDocument(QByteArrayView(bytes, scribbled.size()), scribble);
    EXPECT_GT(given, text.size() / 2) << "the reading told how far it came";
    ASSERT_TRUE(read);
    EXPECT_EQ(read->store.records, whole->store.records);
    EXPECT_EQ(read->store.outbox, whole->store.outbox);
    EXPECT_EQ(read->store.pullCursor, whole->store.pullCursor);
    ASSERT_TRUE(read->recordsText);
    EXPECT_EQ(read->recordsText->data() - bytes, whole->recordsText->data() - text.constData());
    EXPECT_EQ(read->recordsText->size(), whole->recordsText->size());
    // From the first record's brace to the last one's.
    EXPECT_TRUE(whole->recordsText->startsWith("{"));
    EXPECT_TRUE(whole->recordsText->endsWith("}"));
    const auto again = VoiceHistoryStore::PersistedStore::fromJson(
        "{\"records\":[" + whole->recordsText->toByteArray() + "],\"outbox\":[],\"pullCursor\":0}");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->records, whole->store.records);
}
