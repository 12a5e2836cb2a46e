#include "Features/TextInsertion/PasteboardLoan.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <utility>

namespace {
const QString logComponent = QStringLiteral("TextInjector");
}

PasteboardLoan::PasteboardLoan(Scheduler& scheduler)
    : scheduler(scheduler)
{
}

PasteboardLoan::~PasteboardLoan()
{
    if (pending) {
        pending->deadline.cancel();
        Pasteboard::shared().observeFetches({});
    }
}

PasteboardLoan& PasteboardLoan::shared()
{
    // Never destroyed: a paste may still wait when the process ends, and settle() has given the
    // contents back by then.
    static auto* loan = new PasteboardLoan(MainScheduler::shared());
    return *loan;
}

void PasteboardLoan::takeTurn(std::function<void(bool go)> turn)
{
    if (closed)
        return turn(false);
    if (busy) {
        waiting.push_back(std::move(turn));
        return;
    }
    busy = true;
    turn(true);
}

QList<Pasteboard::Item> PasteboardLoan::borrow()
{
    Pasteboard& pasteboard = Pasteboard::shared();
    // The clipboard still holds the text of the paste before: what it saved is the user's.
    if (saved && lentAt && pasteboard.changeCount() == *lentAt)
        return *saved;
    saved = pasteboard.items();
    lentAt.reset();
    return *saved;
}

void PasteboardLoan::lend(int changeCount)
{
    lentAt = changeCount;
}

void PasteboardLoan::awaitFetch(
    qint64 pid, int changeCount, const QString& text, std::function<void(bool taken)> done, std::function<void()> asked)
{
    pending = PendingFetch { pid, changeCount, text, scheduler.uptime(), nullptr, std::move(asked), WorkItem(), false };
    const bool observed
        = Pasteboard::shared().observeFetches([this](const Pasteboard::Fetch& fetch) { fetched(fetch); });
    if (!observed) {
        // Nobody can be asked whether the target took the text: it is taken for granted, and the
        // contents come back after a fixed time.
        pending->deadline = scheduler.after(fixedRestoreDelay, [this] { finishFetch(true); });
        done(true);
        return;
    }
    pending->done = std::move(done);
    pending->deadline = scheduler.after(fetchDeadline, [this] {
        Log::info(logComponent, QStringLiteral("The target did not ask for the pasted text in time"));
        finishFetch(false);
    });
}

void PasteboardLoan::fetched(const Pasteboard::Fetch& fetch)
{
    if (!pending || !pending->done || pending->taken || !fetch.text || fetch.changeCount != pending->changeCount)
        return;
    // Clipboard managers take every new clipboard at once; only the target's own request means the
    // text arrived where it was pasted.
    if (fetch.pid != pending->pid && !fetch.fromFocusedProgram)
        return;
    // Asked once, the target may ask again in another format straight away (a GTK program asks for
    // several in turn when the first is refused), so the text stays offered a moment longer. The
    // moment is counted from the first request: a program that keeps asking does not extend it.
    pending->taken = true;
    pending->deadline.cancel();
    pending->deadline = scheduler.after(takenGrace, [this] { finishFetch(true); });
    if (auto first = std::move(pending->asked))
        first();
}

void PasteboardLoan::finishFetch(bool taken)
{
    if (!pending)
        return;
    PendingFetch finished = std::move(*pending);
    pending.reset();
    finished.deadline.cancel();
    Pasteboard& pasteboard = Pasteboard::shared();
    // Before anything else is written: the target may still handle the keystroke later, and its
    // request then answers this text, not whatever the clipboard holds by then.
    if (!taken && finished.done)
        pasteboard.keepForLateRequest(finished.pid, finished.changeCount, finished.text);
    pasteboard.observeFetches({});
    // Told first, so that a caller that copies the text on purpose (auto-copy) changes the clipboard
    // before the contents would come back, and its copy stays.
    if (finished.done)
        finished.done(taken);
    // A paste waiting for its turn writes its own text over this one: the user's contents stay
    // saved for after the last paste.
    if (waiting.empty() || settling)
        giveBack();
    next();
}

void PasteboardLoan::endTurn(Leave leave)
{
    if (leave == Leave::givenBack) {
        giveBack();
    } else {
        saved.reset();
        lentAt.reset();
    }
    next();
}

void PasteboardLoan::settle()
{
    // A paste whose turn was already posted finds it taken back, and one that asks later gets none.
    ++turnTicket;
    closed = true;
    settling = true;
    givenBackWhileSettling = false;
    double targetLeft = 0;
    if (pending) {
        if (pending->done)
            targetLeft = pending->sentAt + fetchDeadline - scheduler.uptime();
        finishFetch(false);
    } else {
        giveBack();
        next();
    }
    settling = false;
    handOverOwed = givenBackWhileSettling ? std::optional(std::max(0.0, targetLeft)) : std::nullopt;
}

void PasteboardLoan::handOver()
{
    if (const auto targetLeft = std::exchange(handOverOwed, std::nullopt))
        Pasteboard::shared().offerUntilFetched(exitOffer, *targetLeft);
}

void PasteboardLoan::giveBack()
{
    Pasteboard& pasteboard = Pasteboard::shared();
    // Someone who changed the clipboard since (the user copied, a clipboard manager took it over,
    // auto-copy) keeps their contents.
    if (saved && lentAt && pasteboard.changeCount() == *lentAt) {
        const bool written = pasteboard.setItems(*saved);
        givenBackWhileSettling = givenBackWhileSettling || (settling && written);
    }
    saved.reset();
    lentAt.reset();
}

void PasteboardLoan::next()
{
    busy = false;
    if (settling) {
        while (!waiting.empty()) {
            auto turn = std::move(waiting.front());
            waiting.pop_front();
            turn(false);
        }
        return;
    }
    if (waiting.empty())
        return;
    busy = true;
    auto turn = std::move(waiting.front());
    waiting.pop_front();
    // On a later turn of the queue, outside the request or timer that ended the previous paste.
    scheduler.async([this, turn = std::move(turn), ticket = ++turnTicket] { turn(ticket == turnTicket); });
}
