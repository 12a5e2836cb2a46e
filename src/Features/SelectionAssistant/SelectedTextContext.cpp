#include "Features/SelectionAssistant/SelectedTextContext.h"

#include "Features/Chat/UserCharacters.h"

Result<SelectedTextContext, SelectedTextContext::CaptureError> SelectedTextContext::capture()
{
    const std::optional<TextInjector::Target> target = TextInjector::Target::captureSelection();
    if (!target)
        return CaptureError::unavailable;
    const std::optional<QString> text = target->selectedText();
    if (!text || text->trimmed().isEmpty())
        return CaptureError::empty;
    // Counting graphemes is only worth it near the limit: each one is at least one code unit.
    if (text->size() > maximumLength && UserCharacters::count(*text) > maximumLength)
        return CaptureError::tooLong;
    return SelectedTextContext { *target, *text, target->selectionScreenRect() };
}
