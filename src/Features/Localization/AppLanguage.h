#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The interface language the user chose: follow the system, English or Simplified Chinese.
// Stored as its raw value under "interfaceLanguage".
class AppLanguage {
public:
    enum Value { system, english, simplifiedChinese };

    constexpr AppLanguage(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static inline const QString storageKey = QStringLiteral("interfaceLanguage");

    // Exact, case-sensitive match of "system", "en" or "zh-Hans".
    static std::optional<AppLanguage> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static QList<AppLanguage> allCases();

    // The stored choice; absent or unknown values mean system.
    static AppLanguage load(const UserDefaults& defaults);

    // The effective language, never system: the first preferred language that begins with "zh"
    // or "en" decides, English when none does.
    AppLanguage resolved(const QStringList& preferredLanguages) const;

    // The system's preferred languages, most preferred first, from LANGUAGE, LC_ALL, LC_MESSAGES
    // and LANG (as BCP 47 tags such as "zh-CN").
    static QStringList systemPreferredLanguages();

private:
    Value value;
};
