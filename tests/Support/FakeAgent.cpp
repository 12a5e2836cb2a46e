#include "Support/FakeAgent.h"

#include "Support/DesktopTools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

FakeAgent::FakeAgent(const QString& name)
{
    installed = directory.path() + QLatin1Char('/') + name;
    QFile::copy(DesktopTools::helperBinary(QStringLiteral("fake_agent")), installed);
    QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void FakeAgent::setScript(const QString& script, std::optional<int> run) const
{
    const QString path = run ? QStringLiteral("%1.%2.script").arg(installed).arg(*run) : installed + QStringLiteral(".script");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(script.toUtf8());
}

std::optional<QJsonObject> FakeAgent::record(int run) const
{
    QFile file(QStringLiteral("%1.%2.json").arg(installed).arg(run));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QStringList FakeAgent::arguments(int run) const
{
    QStringList list;
    if (const auto saved = record(run))
        for (const QJsonValue& argument : saved->value(QStringLiteral("arguments")).toArray())
            list.append(argument.toString());
    return list;
}

QList<QJsonObject> FakeAgent::received(int run) const
{
    QList<QJsonObject> lines;
    if (const auto saved = record(run))
        for (const QJsonValue& line : saved->value(QStringLiteral("received")).toArray())
            lines.append(QJsonDocument::fromJson(line.toString().toUtf8()).object());
    return lines;
}

qint64 FakeAgent::pid(int run) const
{
    const auto saved = record(run);
    return saved ? saved->value(QStringLiteral("pid")).toInteger() : 0;
}

int FakeAgent::runCount() const
{
    int count = 0;
    while (QFile::exists(QStringLiteral("%1.%2.json").arg(installed).arg(count + 1)))
        ++count;
    return count;
}

bool FakeAgent::waitForReceived(int count, int run, int timeoutMs) const
{
    return DesktopTools::waitUntil([&] { return received(run).size() >= count; }, timeoutMs);
}
