#include "Features/TextInsertion/TextInjector.h"

#include "Platform/Accessibility.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/Pasteboard.h"
#include "Platform/Scheduler.h"

#include <memory>

namespace {

// A layout switched for the keystroke, to be undone afterwards.
struct LayoutSwitch {
    InputSources::Source previous;
    InputSources::Source selected;
};

struct Injection {
    QString text;
    std::optional<TextInjectorTarget> target;
    std::optional<QString> expectedSelection;
    std::function<bool()> isValid;
    std::function<void(bool)> completion;
    std::optional<LayoutSwitch> layout;

    bool valid() const { return !isValid || isValid(); }
    bool selectionStillExpected() const { return !expectedSelection || target->selectedText() == expectedSelection; }
    // The check made before the clipboard is touched and again after the text was written.
    bool stillWanted() const { return valid() && target->matchesCurrentFocus() && selectionStillExpected(); }

    void finish(bool pasted)
    {
        if (auto done = std::move(completion))
            done(pasted);
    }
};

// Goes back to the user's layout unless they chose another one in the meantime.
void restoreLayout(const std::optional<LayoutSwitch>& layout)
{
    if (!layout)
        return;
    InputSources& sources = InputSources::shared();
    const auto current = sources.current();
    if (current && *current == layout->selected)
        sources.select(layout->previous);
}

// Writes the saved contents back unless someone changed the clipboard after our text was written.
void restorePasteboard(Pasteboard& pasteboard, int changeCount, const QList<Pasteboard::Item>& saved)
{
    if (pasteboard.changeCount() == changeCount)
        pasteboard.setItems(saved);
}

void paste(const std::shared_ptr<Injection>& injection, Scheduler& scheduler)
{
    Pasteboard& pasteboard = Pasteboard::shared();
    KeystrokeSender& keystrokes = KeystrokeSender::shared();
    const auto fail = [&] {
        restoreLayout(injection->layout);
        injection->finish(false);
    };

    if (!injection->valid() || !injection->target || !injection->target->matchesCurrentFocus()
        || !Accessibility::shared().isTrusted() || !keystrokes.canSendPaste())
        return fail();

    const QList<Pasteboard::Item> saved = pasteboard.items();
    if (!injection->stillWanted())
        return fail();

    if (!pasteboard.setString(injection->text)) {
        if (!saved.isEmpty())
            pasteboard.setItems(saved);
        return fail();
    }
    const int changeCount = pasteboard.changeCount();

    if (!injection->stillWanted()) {
        restorePasteboard(pasteboard, changeCount, saved);
        return fail();
    }
    // Someone else wrote in between: their contents stay, and nothing is pasted.
    if (pasteboard.string() != injection->text)
        return fail();

    if (!keystrokes.sendPaste()) {
        restorePasteboard(pasteboard, changeCount, saved);
        return fail();
    }

    scheduler.after(TextInjector::layoutRestoreDelay, [layout = injection->layout] { restoreLayout(layout); });
    scheduler.after(TextInjector::pasteboardRestoreDelay, [&pasteboard, changeCount, saved] {
        restorePasteboard(pasteboard, changeCount, saved);
    });
    injection->finish(true);
}

} // namespace

TextInjector::TextInjector(Scheduler& scheduler)
    : scheduler(scheduler)
{
}

TextInjector::TextInjector()
    : TextInjector(MainScheduler::shared())
{
}

void TextInjector::inject(const QString& text, const std::optional<Target>& target,
    const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
    std::function<void(bool)> completion)
{
    auto injection = std::make_shared<Injection>(
        Injection { text, target, expectedSelection, std::move(isValid), std::move(completion), std::nullopt });

    if (text.isEmpty() || !target || !target->matchesCurrentFocus() || !injection->selectionStillExpected()
        || !injection->valid())
        return injection->finish(false);

    InputSources& sources = InputSources::shared();
    if (const auto current = sources.current(); current && !current->isASCIICapable) {
        if (const auto replacement = findASCIICapableSource(); replacement && sources.select(*replacement))
            injection->layout = LayoutSwitch { *current, *replacement };
    }

    Scheduler& queue = scheduler;
    auto step = [injection, &queue] { paste(injection, queue); };
    if (injection->layout)
        scheduler.after(pasteDelayAfterLayoutSwitch, std::move(step));
    else
        scheduler.async(std::move(step));
}

std::optional<InputSources::Source> TextInjector::findASCIICapableSource()
{
    std::optional<InputSources::Source> first;
    for (const InputSources::Source& source : InputSources::shared().enabled()) {
        if (!source.isASCIICapable)
            continue;
        if (source.identifier == QLatin1String("us"))
            return source;
        if (!first)
            first = source;
    }
    return first;
}
