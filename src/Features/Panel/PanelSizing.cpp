#include "Features/Panel/PanelSizing.h"

#include "Platform/UserDefaults.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace {

// The default panel covers 80 % of the visible area: each side is the square root of 0.8 of it.
constexpr double defaultSideFraction = 0.8944271909999159;

bool acceptable(QSizeF size, QSizeF minimum)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= minimum.width()
        && size.height() >= minimum.height();
}

// Bottom-left-origin rectangles flip around the bottom of the primary screen.
double flipHeight()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect geometry = primary->geometry();
    return geometry.y() + geometry.height();
}

} // namespace

PanelSizing PanelSizing::chatPanel(UserDefaults& defaults)
{
    return PanelSizing(chatPanelKey, QSizeF(640, 400), std::nullopt, defaults);
}

PanelSizing PanelSizing::agentWorkbench(UserDefaults& defaults)
{
    return PanelSizing(agentWorkbenchPanelKey, QSizeF(720, 500), std::nullopt, defaults);
}

PanelSizing PanelSizing::selectionAssistant(UserDefaults& defaults)
{
    return PanelSizing(selectionAssistantPanelKey, QSizeF(480, 142), QSizeF(560, 420), defaults);
}

PanelSizing PanelSizing::voiceAssistant(UserDefaults& defaults)
{
    return PanelSizing(voiceAssistantPanelKey, QSizeF(420, 240), QSizeF(560, 360), defaults);
}

PanelSizing::PanelSizing(QString preferenceKey, QSizeF minimumSize, std::optional<QSizeF> defaultSize,
                         UserDefaults& defaults)
    : minimum(minimumSize)
    , key(std::move(preferenceKey))
    , defaults(&defaults)
    , fallbackSize(defaultSize)
{
    const QSizeF stored = sizeFromString(defaults.string(key).value_or(QString()));
    if (acceptable(stored, minimum))
        saved = stored;
}

void PanelSizing::remember(QSizeF size)
{
    if (!acceptable(size, minimum))
        return;
    if (saved && *saved == size)
        return;
    saved = size;
    defaults->setString(key, sizeString(size));
}

QRectF PanelSizing::visibleFrame()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QPoint pointer = QCursor::pos();
    const QScreen* chosen = nullptr;
    for (const QScreen* screen : screens) {
        if (screen->geometry().contains(pointer)) {
            chosen = screen;
            break;
        }
    }
    if (!chosen)
        chosen = QGuiApplication::primaryScreen();
    if (!chosen && !screens.isEmpty())
        chosen = screens.first();
    if (!chosen)
        return QRectF(0, 0, 1280, 800);
    return screenGeometry(QRectF(chosen->availableGeometry()));
}

QRectF PanelSizing::frame(std::optional<QSizeF> size, QSizeF minimumSize, QRectF visible)
{
    const QSizeF wanted = size.value_or(QSizeF(visible.width() * defaultSideFraction, visible.height() * defaultSideFraction));
    const double width = std::min(visible.width(), std::max(minimumSize.width(), wanted.width()));
    const double height = std::min(visible.height(), std::max(minimumSize.height(), wanted.height()));
    const double x = visible.center().x() - width / 2;
    // y counts upwards: the panel's top edge touches the top of the area.
    const double y = visible.y() + visible.height() - height;
    return QRectF(x, y, width, height);
}

QRectF PanelSizing::screenGeometry(const QRectF& frame)
{
    return QRectF(frame.x(), flipHeight() - frame.y() - frame.height(), frame.width(), frame.height());
}

QString PanelSizing::sizeString(QSizeF size)
{
    const auto number = [](double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QSizeF PanelSizing::sizeFromString(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*,\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QSizeF(0, 0);
    return QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
}
