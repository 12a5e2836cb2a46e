#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"

#include "Features/Localization/L10n.h"
#include "Platform/Accessibility.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/ScreenCapture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{

const QString component = QStringLiteral("SelectionAssistant");

QString orUnknown(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("unknown"));
}

void deliver(ActiveWindowScreenshot::Completion completion,
    Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError> result)
{
    MainQueue::async([completion = std::move(completion), result = std::move(result)] { completion(result); });
}

bool isCandidate(const Workspace::WindowInfo& window, const Workspace::RunningApplication& application)
{
    if (!window.ownerPID)
        return false;
    const bool owned = *window.ownerPID == application.pid
        || (application.bundleIdentifier && window.ownerBundleIdentifier == application.bundleIdentifier);
    return owned && window.layer == 0 && window.isOnScreen
        && window.frame.width() >= ActiveWindowScreenshot::minimumWidth
        && window.frame.height() >= ActiveWindowScreenshot::minimumHeight;
}

QString describe(const QList<Workspace::WindowInfo>& windows)
{
    QStringList entries;
    for (const Workspace::WindowInfo& window : windows) {
        entries.append(QStringLiteral("%1:%2:%3")
                           .arg(QString::number(window.number),
                               window.ownerPID ? orUnknown(window.ownerBundleIdentifier) : QStringLiteral("unknown"),
                               QString::number(window.ownerPID.value_or(-1))));
    }
    return entries.join(',');
}

} // namespace

QString ActiveWindowScreenshot::message(CaptureError error)
{
    switch (error) {
    case CaptureError::secureField:
        return L10n::key("Screenshots are unavailable while a secure text field is focused.");
    case CaptureError::accessibilityPermission:
        return L10n::key("Allow Tolvane Accessibility access to check for secure fields.");
    case CaptureError::screenPermission:
        // clang-format off
        return L10n::key("Allow Tolvane in system settings → Privacy & Security → Screen Recording, then reopen Selection Assistant.");
        // clang-format on
    case CaptureError::noWindow:
        return L10n::key("No capturable window was found in the active app.");
    case CaptureError::captureFailed:
        break;
    }
    return L10n::key("The active app window could not be captured.");
}

QString ActiveWindowScreenshot::errorDescription(CaptureError error)
{
    return L10n::string(message(error));
}

std::optional<ActiveWindowScreenshot::CaptureError> ActiveWindowScreenshot::focusedFieldError(
    const Workspace::RunningApplication& application)
{
    // X11 has no system-wide secure input: only the focused control can say it is a password field.
    Accessibility& accessibility = Accessibility::shared();
    if (!accessibility.isTrusted())
        return CaptureError::accessibilityPermission;
    const Accessibility::ElementRef element = accessibility.focusedElement(application.pid);
    if (!element) {
        Log::info(component,
            QStringLiteral("focused element unavailable app=%1 axError=0 secureInput=0; continuing")
                .arg(orUnknown(application.bundleIdentifier)));
        return std::nullopt;
    }
    if (accessibility.isSecureTextField(*element).value_or(false))
        return CaptureError::secureField;
    return std::nullopt;
}

std::optional<quint32> ActiveWindowScreenshot::frontmostWindowID(
    const std::optional<Workspace::RunningApplication>& application)
{
    if (!application)
        return std::nullopt;
    const QList<Workspace::WindowInfo> windows = Workspace::shared().windowList();
    for (const Workspace::WindowInfo& window : windows) {
        if (!window.isOnScreen || window.ownerPID != application->pid || window.layer != 0)
            continue;
        if (window.alpha && *window.alpha <= 0)
            continue;
        if (!window.number)
            return std::nullopt;
        return window.number;
    }
    return std::nullopt;
}

void ActiveWindowScreenshot::capture(const std::optional<Workspace::RunningApplication>& application,
    std::optional<quint32> windowID, std::optional<CaptureError> focusError, Completion completion)
{
    if (!application || !windowID || application->pid == QCoreApplication::applicationPid())
        return deliver(std::move(completion), CaptureError::noWindow);
    if (focusError)
        return deliver(std::move(completion), *focusError);

    const std::optional<QList<Workspace::WindowInfo>> windows = ScreenCapture::shared().shareableWindows();
    if (!windows)
        return deliver(std::move(completion), CaptureError::captureFailed);
    QList<Workspace::WindowInfo> candidates;
    for (const Workspace::WindowInfo& window : *windows) {
        if (isCandidate(window, *application))
            candidates.append(window);
    }
    if (candidates.isEmpty()) {
        Log::info(component,
            QStringLiteral("no capturable window for app=%1 pid=%2 requested=%3; visible=%4")
                .arg(orUnknown(application->bundleIdentifier), QString::number(application->pid),
                    QString::number(*windowID), describe(*windows)));
        return deliver(std::move(completion), CaptureError::noWindow);
    }
    auto chosen = std::find_if(candidates.cbegin(), candidates.cend(),
        [&](const Workspace::WindowInfo& window) { return window.number == *windowID; });
    if (chosen == candidates.cend())
        chosen = std::find_if(candidates.cbegin(), candidates.cend(),
            [&](const Workspace::WindowInfo& window) { return window.ownerPID == application->pid; });
    if (chosen == candidates.cend())
        chosen = candidates.cbegin();
    if (chosen->number != *windowID) {
        Log::info(component,
            QStringLiteral("using fallback window=%1 for requested=%2 app=%3")
                .arg(QString::number(chosen->number), QString::number(*windowID),
                    orUnknown(application->bundleIdentifier)));
    }
    capture(*chosen, application->localizedName.value_or(QString()), std::move(completion));
}

void ActiveWindowScreenshot::capture(
    const Workspace::WindowInfo& window, const QString& applicationName, Completion completion)
{
    // Read at once, while the window is as the user left it; scaling and encoding wait until the
    // caller has shown its panel.
    const ScreenCapture::Picture picture = ScreenCapture::shared().captureWindow(window.number);
    const QSize size = imageSize(window.frame.size());
    MainQueue::async([completion = std::move(completion), content = picture.image, blankParts = picture.blankParts,
                         size, number = window.number, applicationName] {
        if (content.isNull())
            return completion(CaptureError::captureFailed);
        const QImage image
            = content.size() == size ? content : content.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::optional<QByteArray> data = jpegData(image);
        if (!data)
            return completion(CaptureError::captureFailed);
        Log::info(component,
            QStringLiteral("screenshot captured app=%1 window=%2 size=%3x%4 bytes=%5")
                .arg(applicationName, QString::number(number), QString::number(image.width()),
                    QString::number(image.height()), QString::number(data->size())));
        completion(ActiveWindowScreenshot { applicationName, *data, image, blankParts });
    });
}

QSize ActiveWindowScreenshot::imageSize(const QSizeF& frame)
{
    const double longer = std::max(frame.width(), frame.height());
    if (!(longer > 0))
        return QSize(1, 1);
    const double scale = std::min(longestSide / longer, 2.0);
    const auto side = [scale](double points) { return std::max(1, int(std::trunc(points * scale))); };
    return QSize(side(frame.width()), side(frame.height()));
}

std::optional<QByteArray> ActiveWindowScreenshot::jpegData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image) || data.isEmpty())
        return std::nullopt;
    return data;
}
