#pragma once

#include <QColor>
#include <QIcon>

// The tray icon, drawn in code: three bars of a sound wave and a text cursor; the recording form has
// taller bars. The shapes are drawn afresh at every size asked for, so they stay sharp, in an ink
// chosen for the panel they show on.
class StatusBarIcon
{
public:
    StatusBarIcon() = delete;

    // The ink that stands out on a panel of the given background: black on a light panel, white on a
    // dark one, both at 0.92 alpha.
    static QColor ink(const QColor& panelBackground);
    // The red of the recording form.
    static QColor recordingTint();

    // The idle or recording image drawn in ink.
    static QIcon makeImage(bool recording, const QColor& ink);
};
