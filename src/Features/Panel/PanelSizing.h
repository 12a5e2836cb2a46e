#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class UserDefaults;

// The size a floating panel remembers between openings, and the frame it opens in. Frames here count
// y upwards from the bottom of the primary screen; screenGeometry() turns one into window coordinates.
class PanelSizing {
public:
    static inline const QString chatPanelKey = QStringLiteral("chatPanelSize");
    static inline const QString agentWorkbenchPanelKey = QStringLiteral("agentWorkbenchPanelSize");
    static inline const QString selectionAssistantPanelKey = QStringLiteral("selectionAssistantPanelSize.v2");
    static inline const QString voiceAssistantPanelKey = QStringLiteral("voiceAssistantPanelSize");

    // The panels' own sizings, read from the settings.
    static PanelSizing chatPanel(UserDefaults& defaults);
    static PanelSizing agentWorkbench(UserDefaults& defaults);
    static PanelSizing selectionAssistant(UserDefaults& defaults);
    static PanelSizing voiceAssistant(UserDefaults& defaults);

    // Reads the remembered size: kept only when it is readable, finite and not below the minimum.
    PanelSizing(QString preferenceKey, QSizeF minimumSize, std::optional<QSizeF> defaultSize, UserDefaults& defaults);

    const QSizeF& minimumSize() const { return minimum; }
    const QString& preferenceKey() const { return key; }
    const std::optional<QSizeF>& defaultSize() const { return fallbackSize; }
    const std::optional<QSizeF>& savedSize() const { return saved; }
    // The size to open at: the remembered one, else the default.
    std::optional<QSizeF> openingSize() const { return saved ? saved : fallbackSize; }

    // Keeps a size the user gave the panel; sizes below the minimum, not finite, or equal to the one
    // kept are ignored and write nothing.
    void remember(QSizeF size);

    // The usable area of the screen under the mouse pointer.
    static QRectF visibleFrame();
    // The frame a panel opens in: the size (80 % of the area when none) at least the minimum and at
    // most the area, centred horizontally, its top edge at the top of the area.
    static QRectF frame(std::optional<QSizeF> size, QSizeF minimumSize, QRectF visible);
    // A frame of this class in window coordinates (y downwards from the top of the primary screen),
    // and back: the conversion is its own inverse.
    static QRectF screenGeometry(const QRectF& frame);

    // "{640, 400}", and back; an unreadable text gives 0 x 0.
    static QString sizeString(QSizeF size);
    static QSizeF sizeFromString(const QString& text);

private:
    QSizeF minimum;
    QString key;
    UserDefaults* defaults;
    std::optional<QSizeF> fallbackSize;
    std::optional<QSizeF> saved;
};
