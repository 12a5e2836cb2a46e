#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"

#include "Features/Localization/L10n.h"
#include "Platform/MainQueue.h"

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

std::optional<ActiveWindowScreenshot::CaptureError> ActiveWindowScreenshot::focusedFieldError(
    const Workspace::RunningApplication&)
{
    return std::nullopt;
}

std::optional<quint32> ActiveWindowScreenshot::frontmostWindowID(const std::optional<Workspace::RunningApplication>&)
{
    return std::nullopt;
}

void ActiveWindowScreenshot::capture(const std::optional<Workspace::RunningApplication>&, std::optional<quint32>,
    std::optional<CaptureError> focusError, Completion completion)
{
    const CaptureError error = focusError.value_or(CaptureError::noWindow);
    MainQueue::async([completion = std::move(completion), error] { completion(error); });
}
