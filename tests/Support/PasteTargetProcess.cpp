#include "Support/PasteTargetProcess.h"

#include "Support/DesktopTools.h"

PasteTarget::PasteTarget(Accessible accessible, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (accessible == Accessible::yes)
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    else // cut off from the session bus, so it never reaches the accessibility bus
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(DesktopTools::helperBinary("paste_target"), arguments);
}

PasteTarget::PasteTarget(const QString& helper, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(DesktopTools::helperBinary(helper), arguments);
}

PasteTarget::~PasteTarget()
{
    send("quit");
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

void PasteTarget::send(const QString& command)
{
    process.write((command + '\n').toUtf8());
}

void PasteTarget::readLines()
{
    process.waitForReadyRead(0);
    while (process.canReadLine())
        seen.append(QString::fromUtf8(process.readLine()).chopped(1));
}

std::optional<QString> PasteTarget::waitFor(const QString& prefix, int timeoutMs, int pollMs)
{
    std::optional<QString> found;
    DesktopTools::waitUntil(
        [&] {
            readLines();
            while (consumed < seen.size()) {
                const QString& line = seen[consumed++];
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return false;
        },
        timeoutMs, pollMs);
    return found;
}

QString PasteTarget::fieldText() const
{
    for (auto line = seen.crbegin(); line != seen.crend(); ++line) {
        if (line->startsWith("text:"))
            return line->mid(5);
    }
    return QString();
}
