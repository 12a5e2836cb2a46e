#include "Features/Localization/AppLanguage.h"

#include "Platform/UserDefaults.h"

#include <QLocale>

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& rawValue)
{
    for (AppLanguage language : allCases())
        if (language.rawValue() == rawValue)
            return language;
    return std::nullopt;
}

QString AppLanguage::rawValue() const
{
    switch (value) {
    case system:
        return QStringLiteral("system");
    case english:
        return QStringLiteral("en");
    case simplifiedChinese:
        return QStringLiteral("zh-Hans");
    }
    return QStringLiteral("system");
}

QList<AppLanguage> AppLanguage::allCases()
{
    return {system, english, simplifiedChinese};
}

AppLanguage AppLanguage::load(const UserDefaults& defaults)
{
    const auto stored = defaults.string(storageKey);
    if (!stored)
        return system;
    return fromRawValue(*stored).value_or(system);
}

AppLanguage AppLanguage::resolved(const QStringList& preferredLanguages) const
{
    if (value != system)
        return *this;
    for (const QString& identifier : preferredLanguages) {
        if (identifier.startsWith(QLatin1String("zh")))
            return simplifiedChinese;
        if (identifier.startsWith(QLatin1String("en")))
            return english;
    }
    return english;
}

QStringList AppLanguage::systemPreferredLanguages()
{
    QStringList names;
    const QString languageList = qEnvironmentVariable("LANGUAGE");
    if (!languageList.isEmpty())
        names += languageList.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            names.append(name);
    }
    QStringList result;
    for (QString name : names) {
        // "zh_CN.UTF-8@modifier" -> "zh_CN"
        name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
            continue;
        const QLocale locale(name);
        QString tag = locale.language() == QLocale::C ? name : locale.bcp47Name();
        if (name.contains(QLatin1Char('_')) && !tag.contains(QLatin1Char('-')))
            tag = name; // keep the region the user named
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!result.contains(tag))
            result.append(tag);
    }
    return result;
}
