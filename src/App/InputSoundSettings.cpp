#include "App/InputSoundSettings.h"

#include "Platform/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

float clampedVolume(double volume)
{
    if (!std::isfinite(volume))
        return 0.5f;
    return float(std::clamp(volume, 0.0, 1.0));
}

// The float written the way it reads ("0.3", not the double nearest to the float 0.3), so the file
// holds the value the user chose.
double storedNumber(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double number = value;
    std::from_chars(text, result.ptr, number);
    return number;
}

} // namespace

QString InputSoundSettings::rawValue(InputSoundStyle style)
{
    switch (style) {
    case InputSoundStyle::soft: return QStringLiteral("soft");
    case InputSoundStyle::glass: return QStringLiteral("glass");
    case InputSoundStyle::minimal: return QStringLiteral("minimal");
    case InputSoundStyle::classic: return QStringLiteral("classic");
    case InputSoundStyle::silent: return QStringLiteral("silent");
    }
    return QStringLiteral("soft");
}

std::optional<InputSoundStyle> InputSoundSettings::styleFromRawValue(const QString& rawValue)
{
    for (const InputSoundStyle style : allStyles()) {
        if (InputSoundSettings::rawValue(style) == rawValue)
            return style;
    }
    return std::nullopt;
}

const QList<InputSoundStyle>& InputSoundSettings::allStyles()
{
    static const QList<InputSoundStyle> styles {InputSoundStyle::soft, InputSoundStyle::glass,
        InputSoundStyle::minimal, InputSoundStyle::classic, InputSoundStyle::silent};
    return styles;
}

InputSoundSettings InputSoundSettings::load(const UserDefaults& defaults)
{
    InputSoundSettings settings;
    if (const auto raw = defaults.string(styleKey))
        settings.style = styleFromRawValue(*raw).value_or(InputSoundStyle::soft);
    // Only a stored number counts: a string or a flag under the key is not a volume.
    if (const auto value = defaults.json(volumeKey); value && value->isDouble())
        settings.volume = clampedVolume(float(value->toDouble()));
    return settings;
}

void InputSoundSettings::save(UserDefaults& defaults) const
{
    defaults.setString(styleKey, rawValue(style));
    defaults.setDouble(volumeKey, storedNumber(clampedVolume(volume)));
}
