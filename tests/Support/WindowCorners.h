#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <memory>

// A check that a shaped top-level window shows the desktop behind it outside its outline, with and
// without a compositing manager. Runs inside scripts/desktop-session.
class WindowCorners
{
public:
    // Covers the screen with one colour, behind everything the test shows afterwards.
    WindowCorners();
    ~WindowCorners();
    WindowCorners(const WindowCorners&) = delete;
    WindowCorners& operator=(const WindowCorners&) = delete;

    // Starts xcompmgr and waits until it owns the compositing selection; false when it cannot.
    bool startCompositor();
    void stopCompositor();

    // The screen around the window (8 pixels each side), saved under the test's output folder.
    QImage shoot(const QWidget& window, const QString& name) const;
    // The points near the window's edges (in its own coordinates) that lie clearly outside outline,
    // and whose pixels in a shot do not show the backdrop: empty when the corners are clean.
    QStringList stainedCorners(const QImage& shot, const QSize& size, const QRegion& outline) const;
    // How many of the checked points lie clearly outside outline.
    static int cornerPointsOutside(const QSize& size, const QRegion& outline);

    static inline const QColor behind { 46, 139, 87 };

private:
    std::unique_ptr<QWidget> backdrop;
    std::unique_ptr<class QProcess> compositor;
};
