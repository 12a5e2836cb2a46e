#include "Features/Settings/Panes/SettingsStatus.h"

#include "Features/Panel/PanelTheme.h"

#include <QLabel>

void SettingsStatus::show(QLabel& label, const SettingsStatus& status)
{
    label.setText(status.text);
    if (status.tone == Tone::secondary) {
        label.setForegroundRole(QPalette::PlaceholderText);
    } else {
        QPalette colors = label.palette();
        const PanelTheme::Color color = status.tone == Tone::error ? PanelTheme::systemRed() : PanelTheme::systemGreen();
        colors.setColor(QPalette::WindowText, color.resolved(colors));
        label.setPalette(colors);
        label.setForegroundRole(QPalette::WindowText);
    }
    label.setVisible(!status.text.isEmpty());
}
