#include "Features/SelectionAssistant/SelectionAssistantHistory.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonFile.h"
#include "Platform/Log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace
{

const QString logComponent = QStringLiteral("SelectionAssistantHistory");

std::optional<QList<SelectionAssistantHistory::Record>> decode(const QJsonDocument& document)
{
    const QJsonValue records = document.object().value(QLatin1String("records"));
    if (!records.isArray())
        return std::nullopt;
    QList<SelectionAssistantHistory::Record> list;
    const QJsonArray array = records.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto record = SelectionAssistantHistory::Record::fromJson(element);
        if (!record)
            return std::nullopt;
        list.append(std::move(*record));
    }
    return list;
}

} // namespace

SelectionAssistantHistory::SelectionAssistantHistory(QString fileURL)
    : fileURL(std::move(fileURL))
    , queue(QStringLiteral("Tolvane.selection-history"))
{
    queue.async([path = this->fileURL] { AtomicFile::removeLeftovers(path); });
    const JsonFile::Read read = JsonFile::read(this->fileURL);
    if (read.outcome == JsonFile::Outcome::missing)
        return;
    auto decoded = read.outcome == JsonFile::Outcome::parsed ? decode(read.document) : std::nullopt;
    if (decoded)
        list = std::move(*decoded);
    else
        unreadableFileInPlace = true;
}

SelectionAssistantHistory::~SelectionAssistantHistory() = default;

QString SelectionAssistantHistory::defaultFileURL()
{
    return AppPaths::applicationSupport() + QStringLiteral("/selection-assistant-history-v1.json");
}

void SelectionAssistantHistory::add(const Record& record)
{
    list.prepend(record);
    if (list.size() > maximumRecords)
        list.resize(maximumRecords);
    store();
}

void SelectionAssistantHistory::clear()
{
    if (list.isEmpty())
        return;
    list.clear();
    store();
}

void SelectionAssistantHistory::flush()
{
    queue.drain();
}

void SelectionAssistantHistory::store()
{
    queue.async([this, snapshot = list] {
        QByteArray bytes = "{\"records\":[";
        for (qsizetype i = 0; i < snapshot.size(); ++i) {
            if (i > 0)
                bytes += ',';
            snapshot[i].appendJson(bytes);
        }
        bytes += "]}";
        QString reason;
        if (!AppPaths::makePrivateFolder(QFileInfo(fileURL).absolutePath()))
            reason = QStringLiteral("The folder of the history file cannot be created.");
        else if (unreadableFileInPlace && !moveUnreadableFileAside())
            reason = QStringLiteral("An unreadable history file is in the way and cannot be moved aside.");
        else
            reason = AtomicFile::write(fileURL, bytes);
        if (!reason.isEmpty())
            Log::error(logComponent, QStringLiteral("Unable to save history: %1").arg(reason));
    });
}

bool SelectionAssistantHistory::moveUnreadableFileAside()
{
    const QFileInfo info(fileURL);
    if (info.exists() || info.isSymLink()) {
        const QString aside = AtomicFile::moveAside(fileURL);
        if (aside.isEmpty())
            return false;
        Log::error(logComponent,
            QStringLiteral("Unable to read history; kept it as %1").arg(QFileInfo(aside).fileName()));
    }
    unreadableFileInPlace = false;
    return true;
}
