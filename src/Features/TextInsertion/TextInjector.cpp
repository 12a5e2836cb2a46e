#include "Features/TextInsertion/TextInjector.h"

#include "Features/TextInsertion/PasteboardLoan.h"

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
    std::function<void(TextInjecting::Outcome)> completion;
    std::function<void()> keystrokeSent;
    std::optional<LayoutSwitch> layout;

    bool valid() const { return !isValid || isValid(); }
    bool selectionStillExpected() const { return !expectedSelection || target->selectedText() == expectedSelection; }
    // The check made before the clipboard is touched and again after the text was written.
    bool stillWanted() const { return valid() && target->matchesCurrentFocus() && selectionStillExpected(); }

    // Tells the caller the keystroke went out, once.
    void noticeKeystroke()
    {
        if (auto sent = std::move(keystrokeSent))
            sent();
    }

    void finish(TextInjecting::Outcome outcome)
    {
        if (outcome != TextInjecting::Outcome::notPasted)
            noticeKeystroke();
        if (auto done = std::move(completion))
            done(outcome);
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

void paste(const std::shared_ptr<Injection>& injection, Scheduler& scheduler, PasteboardLoan& loan, bool go)
{
    Pasteboard& pasteboard = Pasteboard::shared();
    KeystrokeSender& keystrokes = KeystrokeSender::shared();
    const auto fail = [&] {
        restoreLayout(injection->layout);
        injection->finish(TextInjecting::Outcome::notPasted);
    };
    // Quitting: the clipboard is the user's again and stays so.
    if (!go)
        return fail();
    const auto giveUp = [&] {
        loan.endTurn(PasteboardLoan::Leave::givenBack);
        fail();
    };

    if (!injection->valid() || !injection->target || !injection->target->matchesCurrentFocus()
        || !Accessibility::shared().isTrusted() || !keystrokes.canSendPaste())
        return giveUp();

    const QList<Pasteboard::Item> saved = loan.borrow();
    if (!injection->stillWanted())
        return giveUp();

    if (!pasteboard.setString(injection->text)) {
        if (!saved.isEmpty())
            pasteboard.setItems(saved);
        return giveUp();
    }
    const int changeCount = pasteboard.changeCount();
    loan.lend(changeCount);

    if (!injection->stillWanted())
        return giveUp();
    // Someone else wrote in between: their contents stay, and nothing is pasted.
    if (pasteboard.string() != injection->text) {
        loan.endTurn(PasteboardLoan::Leave::asItIs);
        return fail();
    }

    if (!keystrokes.sendPaste())
        return giveUp();

    scheduler.after(TextInjector::layoutRestoreDelay, [layout = injection->layout] { restoreLayout(layout); });
    // The caller is free for what comes next well before the outcome is known.
    scheduler.after(TextInjector::keystrokeNoticeDelay, [injection] { injection->noticeKeystroke(); });
    loan.awaitFetch(
        injection->target->pid, changeCount, injection->text,
        [injection](bool taken) {
            injection->finish(taken ? TextInjecting::Outcome::pasted : TextInjecting::Outcome::notTaken);
        },
        [injection] { injection->noticeKeystroke(); });
}

} // namespace

TextInjector::TextInjector(Scheduler& scheduler, PasteboardLoan& loan)
    : scheduler(scheduler)
    , loan(loan)
{
}

TextInjector::TextInjector()
    : TextInjector(MainScheduler::shared(), PasteboardLoan::shared())
{
}

void TextInjector::inject(const QString& text, const std::optional<Target>& target,
    const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
    std::function<void(Outcome)> completion, std::function<void()> keystrokeSent)
{
    auto injection = std::make_shared<Injection>(Injection { text, target, expectedSelection, std::move(isValid),
        std::move(completion), std::move(keystrokeSent), std::nullopt });

    if (text.isEmpty() || !target || !target->matchesCurrentFocus() || !injection->selectionStillExpected()
        || !injection->valid())
        return injection->finish(Outcome::notPasted);

    InputSources& sources = InputSources::shared();
    if (const auto current = sources.current(); current && !current->isASCIICapable) {
        if (const auto replacement = findASCIICapableSource(); replacement && sources.select(*replacement))
            injection->layout = LayoutSwitch { *current, *replacement };
    }

    Scheduler& queue = scheduler;
    PasteboardLoan& clipboard = loan;
    // The clipboard holds one text at a time: a paste waits while an earlier one's target has not
    // taken its text yet.
    auto step = [injection, &queue, &clipboard] {
        clipboard.takeTurn([injection, &queue, &clipboard](bool go) { paste(injection, queue, clipboard, go); });
    };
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
