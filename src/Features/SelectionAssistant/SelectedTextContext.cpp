#include "Features/SelectionAssistant/SelectedTextContext.h"

#include <QTextBoundaryFinder>

namespace
{

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

Result<SelectedTextContext, SelectedTextContext::CaptureError> SelectedTextContext::capture()
{
    const std::optional<TextInjector::Target> target = TextInjector::Target::capture();
    if (!target)
        return CaptureError::unavailable;
    const std::optional<QString> text = target->selectedText();
    if (!text || text->trimmed().isEmpty())
        return CaptureError::empty;
    // Counting graphemes is only worth it near the limit: each one is at least one code unit.
    if (text->size() > maximumLength && graphemeCount(*text) > maximumLength)
        return CaptureError::tooLong;
    return SelectedTextContext { *target, *text, target->selectionScreenRect() };
}
