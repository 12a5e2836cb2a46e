#pragma once

#include "Platform/Result.h"
#include "Platform/Workspace.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// A picture of the active application's window, for the selection assistant to work on when no
// text can be read. It never leaves memory.
struct ActiveWindowScreenshot {
    enum class CaptureError { secureField, accessibilityPermission, screenPermission, noWindow, captureFailed };
    // The English key of the error's text.
    static QString message(CaptureError error);
    // The error's text in the interface language.
    static QString errorDescription(CaptureError error);

    // Localised name of the captured application; empty when it has none.
    QString applicationName;
    // JPEG.
    QByteArray imageData;
    // One pixel per point.
    QImage image;
    // Parts of the window the desktop could not show of its own (covered or off the screen without a
    // compositing manager) are blank in the picture.
    bool blankParts = false;

    using Completion = std::function<void(const Result<ActiveWindowScreenshot, CaptureError>&)>;

    // Windows smaller than this are never captured.
    static constexpr double minimumWidth = 80;
    static constexpr double minimumHeight = 60;
    static constexpr int longestSide = 1600;
    static constexpr int jpegQuality = 72;

    // Why no screenshot may or can be taken of the application, known before trying.
    static std::optional<CaptureError> focusedFieldError(const Workspace::RunningApplication& application);
    // The application's frontmost ordinary window.
    static std::optional<quint32> frontmostWindowID(const std::optional<Workspace::RunningApplication>& application);
    // completion runs exactly once, on the main queue, never before this returns.
    static void capture(const std::optional<Workspace::RunningApplication>& application,
        std::optional<quint32> windowID, std::optional<CaptureError> focusError, Completion completion);

    // The size of the picture of a window of that frame: its longer side 1600 pixels, but never
    // more than twice the window's size.
    static QSize imageSize(const QSizeF& frame);
    // None when the image cannot be encoded.
    static std::optional<QByteArray> jpegData(const QImage& image);

private:
    static void capture(const Workspace::WindowInfo& window, const QString& applicationName, Completion completion);
};
