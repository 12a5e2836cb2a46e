#pragma once

#include "Features/Localization/AppLanguage.h"
#include "Features/Localization/LocalizationBundle.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Lookup of interface texts. Every text the interface shows is written as its English wording,
// which is also the key of its translation; a key without a translation is shown unchanged.
class L10n {
public:
    L10n() = delete;

    // The full lookup: the language is resolved against preferredLanguages, then the bundle's
    // localisation with that code (compared without case) gives the text.
    static QString string(const QString& key, AppLanguage language, const LocalizationBundle& bundle,
                          const QStringList& preferredLanguages);
    static QString string(const QString& key, AppLanguage language, const LocalizationBundle& bundle);
    static QString string(const QString& key, AppLanguage language);
    // With the language stored in the standard user defaults, read at the moment of the call.
    static QString string(const QString& key);

    // The looked-up format filled with arguments under the interface language's locale.
    template <typename... Args>
    static QString format(const QString& key, Args&&... args)
    {
        return formatList(currentLanguage(), key, QVariantList{QVariant::fromValue(args)...});
    }
    template <typename... Args>
    static QString format(AppLanguage language, const QString& key, Args&&... args)
    {
        return formatList(language, key, QVariantList{QVariant::fromValue(args)...});
    }
    static QString formatList(AppLanguage language, const QString& key, const QVariantList& arguments);

    // Fills a printf-style format ("%@", "%d", "%ld", "%lu", "%.1f", "%1$@", "%%") in one pass:
    // arguments are never scanned for placeholders themselves.
    static QString fillFormat(const QString& format, const QVariantList& arguments, const QLocale& locale);
    // "zh_Hans_CN" for Simplified Chinese, "en_US" otherwise.
    static QLocale locale(AppLanguage language);

    // Marks an interface text that is looked up later (tables of titles, error messages).
    static QString key(const char* text) { return QString::fromUtf8(text); }

    // The language stored in the standard user defaults.
    static AppLanguage currentLanguage();
    // The application's resource bundle, found once.
    static const LocalizationBundle& resources();
};
