#pragma once

#include "Platform/Result.h"
#include "Platform/Workspace.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// A picture of the active application's window, for the selection assistant to work on when no
// text can be read. Windows cannot be captured yet: every capture ends with noWindow.
struct ActiveWindowScreenshot {
    enum class CaptureError { secureField, accessibilityPermission, screenPermission, noWindow, captureFailed };
    // The English key of the error's text.
    static QString message(CaptureError error);

    QString applicationName;
    // JPEG.
    QByteArray imageData;
    QImage image;

    using Completion = std::function<void(const Result<ActiveWindowScreenshot, CaptureError>&)>;

    // Why no screenshot may or can be taken of the application, known before trying.
    static std::optional<CaptureError> focusedFieldError(const Workspace::RunningApplication& application);
    // The application's frontmost ordinary window.
    static std::optional<quint32> frontmostWindowID(const std::optional<Workspace::RunningApplication>& application);
    // completion runs exactly once, on the main queue, never before this returns.
    static void capture(const std::optional<Workspace::RunningApplication>& application,
        std::optional<quint32> windowID, std::optional<CaptureError> focusError, Completion completion);
};
