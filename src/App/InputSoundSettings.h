#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The sounds the start and completion cues make.
enum class InputSoundStyle { soft, glass, minimal, classic, silent };

// The stored choice of cue sounds. Read before each cue, so a change takes effect at the next one.
struct InputSoundSettings {
    static inline const QString styleKey = QStringLiteral("inputSoundStyle");
    static inline const QString volumeKey = QStringLiteral("inputSoundVolume");

    InputSoundStyle style = InputSoundStyle::soft;
    // 0 to 1.
    float volume = 0.5f;

    bool operator==(const InputSoundSettings&) const = default;

    static QString rawValue(InputSoundStyle style);
    static std::optional<InputSoundStyle> styleFromRawValue(const QString& rawValue);
    static const QList<InputSoundStyle>& allStyles();

    // Missing, mistyped or non-finite values give the defaults; the volume is clamped to 0…1.
    static InputSoundSettings load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;
};
