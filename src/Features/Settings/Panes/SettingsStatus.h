#pragma once

#include <QString>

class QLabel;

// One feedback or status line of a settings page: its text, already in the interface language, and
// its tone. An empty text hides the line.
struct SettingsStatus {
    enum class Tone { secondary, error, success };

    QString text;
    Tone tone = Tone::secondary;

    // Shows the status in a note label: the secondary text colour, red for errors, green for success.
    static void show(QLabel& label, const SettingsStatus& status);

    bool operator==(const SettingsStatus&) const = default;
};
