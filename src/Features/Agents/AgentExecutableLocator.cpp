#include "Features/Agents/AgentExecutableLocator.h"

#include "Features/Agents/AgentPreferences.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> AgentExecutableLocator::locate(AgentProviderKind provider)
{
    return locate(provider, UserDefaults::standard(), QProcessEnvironment::systemEnvironment());
}

std::optional<QString> AgentExecutableLocator::locate(AgentProviderKind provider, const UserDefaults& defaults,
                                                      const QProcessEnvironment& environment)
{
    if (const auto saved = AgentPreferences::executable(provider, defaults); saved && isUsableExecutable(*saved))
        return saved;

    const QString name = provider.executableName();
    QStringList candidates;
    // Only absolute entries: "." or another relative entry would run whatever program of that name
    // lies in the current folder.
    for (const QString& folder : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            candidates.append(QDir(folder).filePath(name));
    const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    candidates << QStringLiteral("/opt/homebrew/bin/") + name << QStringLiteral("/usr/local/bin/") + name
               << QStringLiteral("/usr/bin/") + name;
    if (QDir::isAbsolutePath(home))
        candidates << QDir(home).filePath(QStringLiteral(".local/bin/") + name)
                   << QDir(home).filePath(QStringLiteral("Library/pnpm/") + name);

    for (const QString& candidate : candidates)
        if (isUsableExecutable(candidate))
            return candidate;
    return std::nullopt;
}

bool AgentExecutableLocator::isUsableExecutable(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}
