#include "Support/WindowCorners.h"

#include "Platform/WindowEffects.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <vector>

namespace
{

constexpr int margin = 8;

std::vector<QPoint> candidates(const QSize& size)
{
    const int w = size.width(), h = size.height();
    return { { 1, 1 }, { w - 2, 1 }, { 1, h - 2 }, { w - 2, h - 2 }, { 2, 2 }, { w - 3, 2 }, { 2, h - 3 },
        { w - 3, h - 3 }, { 3, 1 }, { 1, 3 }, { w - 4, 1 }, { w - 2, 3 }, { 3, h - 2 }, { 1, h - 4 }, { w - 4, h - 2 },
        { w - 2, h - 4 } };
}

bool clearlyOutside(const QRegion& outline, const QPoint& point)
{
    return !outline.intersects(QRect(point - QPoint(1, 1), QSize(3, 3)));
}

} // namespace

WindowCorners::WindowCorners()
    : backdrop(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint))
{
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, behind);
    backdrop->setPalette(palette);
    backdrop->setAutoFillBackground(true);
    backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(backdrop.get());
    // Unmanaged, so no window manager restacks it: below whatever the test shows.
    backdrop->lower();
}

WindowCorners::~WindowCorners()
{
    stopCompositor();
}

bool WindowCorners::startCompositor()
{
    compositor = std::make_unique<QProcess>();
    compositor->start(QStringLiteral("xcompmgr"), {});
    if (!compositor->waitForStarted())
        return false;
    return DesktopTools::waitUntil([] { return WindowEffects::shared().isCompositing(); });
}

void WindowCorners::stopCompositor()
{
    if (!compositor)
        return;
    compositor->terminate();
    compositor->waitForFinished(5000);
    compositor.reset();
    DesktopTools::waitUntil([] { return !WindowEffects::shared().isCompositing(); });
}

QImage WindowCorners::shoot(const QWidget& window, const QString& name) const
{
    backdrop->lower();
    DesktopTools::waitUntil([] { return false; }, 200);
    const QRect frame = window.geometry();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, frame.x() - margin, frame.y() - margin, frame.width() + 2 * margin,
                                frame.height() + 2 * margin)
                            .toImage();
    shot.save(Screenshots::folder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return shot;
}

QStringList WindowCorners::stainedCorners(const QImage& shot, const QSize& size, const QRegion& outline) const
{
    QStringList stained;
    for (const QPoint& point : candidates(size)) {
        if (!clearlyOutside(outline, point))
            continue;
        const QColor seen = shot.pixelColor(point + QPoint(margin, margin));
        if (seen != behind)
            stained.append(QStringLiteral("%1,%2 shows %3").arg(point.x()).arg(point.y()).arg(seen.name()));
    }
    return stained;
}

int WindowCorners::cornerPointsOutside(const QSize& size, const QRegion& outline)
{
    int outside = 0;
    for (const QPoint& point : candidates(size))
        outside += clearlyOutside(outline, point) ? 1 : 0;
    return outside;
}
