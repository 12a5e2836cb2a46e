#include "Features/History/VoiceHistoryFileReader.h"

#include "Features/History/VoiceHistoryCoding.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "Features/History/StrictJsonReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <string>
#include <vector>

namespace
{

using PersistedStore = VoiceHistoryStore::PersistedStore;

// Members whose texts repeat from record to record, and bounds on how many are kept and how long.
constexpr std::array<std::string_view, 5> sharedKeys
    = { "language", "source_app_bundle_id", "source_app_name", "source_kind", "sync_state" };
constexpr qsizetype sharedTextCount = 1024;
constexpr qsizetype sharedTextLimit = 256;

// As deep as QJsonDocument goes; the reader keeps its own stack, so a deeper file is refused rather
// than overflowing ours.
constexpr int nestingLimit = 1024;

// How far the reading comes between two reports of it.
constexpr qsizetype progressStep = qsizetype(1) << 20;

// The records are collected member by member and decoded at their end. Everything else (the few
// outbox entries, the root's numbers, members the file does not define) is built as Qt JSON values
// and read by the same code that reads them from a QJsonDocument.
class Handler {
public:
    Handler(const StrictJsonReader<Handler>& reader, const std::function<void(qsizetype)>* onRead)
        : json(reader)
        , onRead(onRead)
    {
    }

    bool Null() { return deliver(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool value) { return deliver(QJsonValue(value)); }
    bool Int64(int64_t value) { return deliver(QJsonValue(qint64(value))); }
    // Beyond the signed range QJsonDocument keeps the number as a double too.
    bool Uint64(uint64_t value) { return deliver(QJsonValue(double(value))); }
    bool Double(double value) { return deliver(QJsonValue(value)); }

    bool String(const char* text, size_t length)
    {
        if (frames.empty() && inRecord && depth == 3) {
            fields.addText(memberKey, recordText(text, qsizetype(length)));
            return true;
        }
        return deliver(QJsonValue(QString::fromUtf8(text, qsizetype(length))));
    }

    bool Key(const char* text, size_t length)
    {
        if (!frames.empty())
            frames.back().key = QString::fromUtf8(text, qsizetype(length));
        else if (depth == 1)
            rootKey.assign(text, length);
        else
            memberKey.assign(text, length);
        return true;
    }

    bool StartObject() { return start(true); }
    bool StartArray() { return start(false); }
    bool EndObject() { return end(); }
    bool EndArray() { return end(); }

    std::optional<PersistedStore> result()
    {
        if (!recordsIsArray || !outboxIsArray
            || !VoiceHistoryCoding::readInteger(root, QLatin1String("pullCursor"), store.pullCursor)
            || !VoiceHistoryCoding::readInteger(root, QLatin1String("pullHighWatermark"), store.pullHighWatermark))
            return std::nullopt;
        return std::move(store);
    }

    // Where the last records array's elements begin and end in the document: from the first record's
    // opening brace to the last one's closing brace, an empty place at the closing bracket when none.
    qsizetype recordsBegin = -1;
    qsizetype recordsEnd = -1;

private:
    enum class Section { none, records, outbox };

    // A container being built as a Qt JSON value.
    struct Frame {
        bool isObject;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

    bool start(bool isObject)
    {
        if (depth >= nestingLimit)
            return false;
        if (depth == 0) {
            // The document must be an object.
            if (!isObject)
                return false;
        } else if (!frames.empty()) {
            frames.push_back(Frame { isObject, {}, {}, {} });
        } else if (depth == 1 && !isObject && (rootKey == "records" || rootKey == "outbox")) {
            // A key given twice counts with its last value.
            section = rootKey == "records" ? Section::records : Section::outbox;
            if (section == Section::records) {
                store.records.clear();
                recordsIsArray = true;
                recordsBegin = -1;
                recordsEnd = -1;
            } else {
                store.outbox.clear();
                outboxIsArray = true;
            }
        } else if (depth == 2 && section == Section::records) {
            if (!isObject)
                return false;
            // The reader calls this at the opening brace, and end() at the closing one.
            if (recordsBegin < 0)
                recordsBegin = qsizetype(json.position());
            fields.clear();
            recordedAtBytes.clear();
            inRecord = true;
        } else {
            frames.push_back(Frame { isObject, {}, {}, {} });
        }
        ++depth;
        return true;
    }

    bool end()
    {
        --depth;
        if (!frames.empty()) {
            Frame frame = std::move(frames.back());
            frames.pop_back();
            return deliver(frame.isObject ? QJsonValue(frame.object) : QJsonValue(frame.array));
        }
        if (inRecord && depth == 2) {
            inRecord = false;
            auto record = VoiceHistoryRecord::fromFields(fields);
            if (!record)
                return false;
            store.records.append(std::move(*record));
            recordsEnd = qsizetype(json.position()) + 1;
            if (onRead && *onRead && recordsEnd - reported >= progressStep) {
                reported = recordsEnd;
                (*onRead)(recordsEnd);
            }
        } else if (depth == 1) {
            if (section == Section::records && recordsBegin < 0)
                recordsBegin = recordsEnd = qsizetype(json.position());
            section = Section::none;
        }
        return true;
    }

    // Most records share their language, source application, kind and state, and were last updated
    // when they were recorded. Those texts are made once and shared between the records, which spares
    // a long history most of its allocations and much of its memory.
    QString recordText(const char* text, qsizetype length)
    {
        const QByteArray bytes = QByteArray::fromRawData(text, length);
        if (memberKey == "recorded_at") {
            recordedAt = QString::fromUtf8(bytes);
            recordedAtBytes.assign(text, size_t(length));
            return recordedAt;
        }
        if (memberKey == "updated_at" && !recordedAtBytes.empty()
            && std::string_view(text, size_t(length)) == recordedAtBytes)
            return recordedAt;
        if (std::ranges::find(sharedKeys, memberKey) == sharedKeys.end() || length > sharedTextLimit)
            return QString::fromUtf8(bytes);
        if (const auto found = sharedTexts.constFind(bytes); found != sharedTexts.cend())
            return *found;
        QString string = QString::fromUtf8(bytes);
        if (sharedTexts.size() < sharedTextCount)
            sharedTexts.insert(QByteArray(text, length), string);
        return string;
    }

    // A finished value: a scalar, or a container built as a Qt value.
    bool deliver(QJsonValue value)
    {
        if (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.isObject)
                frame.object.insert(frame.key, std::move(value));
            else
                frame.array.append(std::move(value));
            return true;
        }
        switch (depth) {
        case 0:
            return false;
        case 1:
            if (rootKey == "records")
                recordsIsArray = false;
            else if (rootKey == "outbox")
                outboxIsArray = false;
            root.addValue(rootKey, std::move(value));
            return true;
        case 2:
            if (section == Section::outbox) {
                auto entry = VoiceHistoryOutbox::fromJson(value);
                if (!entry)
                    return false;
                store.outbox.append(std::move(*entry));
                return true;
            }
            // Every record is an object.
            return false;
        default:
            fields.addValue(memberKey, std::move(value));
            return true;
        }
    }

    const StrictJsonReader<Handler>& json;
    const std::function<void(qsizetype)>* onRead;
    qsizetype reported = 0;
    PersistedStore store;
    int depth = 0;
    Section section = Section::none;
    bool recordsIsArray = false;
    bool outboxIsArray = false;
    std::string rootKey;
    VoiceHistoryCoding::Fields root;
    // The record being read, its members at depth 3.
    bool inRecord = false;
    std::string memberKey;
    VoiceHistoryCoding::Fields fields;
    std::vector<Frame> frames;
    // The texts shared between records, as described at recordText().
    QHash<QByteArray, QString> sharedTexts;
    QString recordedAt;
    std::string recordedAtBytes;
};

} // namespace

std::optional<VoiceHistoryStore::PersistedStore> VoiceHistoryFileReader::read(const QByteArray& bytes)
{
    auto document = readDocument(bytes);
    if (!document)
        return std::nullopt;
    return std::move(document->store);
}

std::optional<VoiceHistoryFileReader::Document> VoiceHistoryFileReader::readDocument(QByteArrayView bytes)
{
    return readDocument(bytes, {});
}

std::optional<VoiceHistoryFileReader::Document> VoiceHistoryFileReader::readDocument(
    QByteArrayView bytes, const std::function<void(qsizetype)>& onRead)
{
    StrictJsonReader<Handler> reader(bytes.data(), size_t(bytes.size()));
    Handler handler(reader, &onRead);
    if (!reader.read(handler))
        return std::nullopt;
    auto store = handler.result();
    if (!store)
        return std::nullopt;
    Document document { std::move(*store), std::nullopt };
    // Told from the reading's own positions, not by looking at the bytes again: they may be gone.
    const qsizetype begin = handler.recordsBegin;
    const qsizetype end = handler.recordsEnd;
    if (begin >= 0 && end >= begin && end <= bytes.size())
        document.recordsText = bytes.sliced(begin, end - begin);
    return document;
}
