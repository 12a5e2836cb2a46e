#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// Builders of the small pieces every settings page is made of.
class SettingsUI {
public:
    SettingsUI() = delete;

    // A wrapping label with an English text looked up in the interface language, in the small
    // secondary style of explanatory notes. An empty text gives an empty label.
    static QLabel* note(const QString& text, QWidget* parent = nullptr);

    // A named symbol from the application's icons, drawn in a colour at a size in points.
    static QIcon symbol(const QString& name, const QColor& color, double size);
};
