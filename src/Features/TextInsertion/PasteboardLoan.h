#pragma once

#include "Platform/Pasteboard.h"
#include "Platform/WorkItem.h"

#include <QList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class Scheduler;

// The user's clipboard, lent to pastes. A paste saves the contents, writes its text, sends the
// keystroke and then waits until the target's program has taken the text before the contents go
// back: a program that is busy when the keystroke arrives asks late, and writing the old contents
// back on a fixed timer would hand it those instead of the text. Pastes take turns, since the
// clipboard holds one text at a time: a paste that follows while the previous one still waits runs
// once that one is settled, and keeps the contents the first one saved, so the user's own contents
// are what comes back after the last one. There is one loan for the process's clipboard, shared by
// every injector.
class PasteboardLoan {
public:
    // How long the target's program may take to ask for its text after the keystroke. A program
    // busy for a second or two (a large editor, a loaded machine) still gets it; one that has not
    // asked after this long is hung or ignored the keystroke, and keeping the user's own contents
    // away any longer would surprise them more than the text held for copying by hand.
    static constexpr double fetchDeadline = 5.0;
    // How long the text stays offered after the target's first request for it: a program whose first
    // request is refused asks again in another format straight away.
    static constexpr double takenGrace = 0.25;
    // On desktops that cannot tell who takes the clipboard, the contents come back this long after
    // the keystroke, and the paste counts as taken.
    static constexpr double fixedRestoreDelay = 0.5;
    // Quitting right after the user's contents went back: how long they stay offered, with the
    // event loop still running, for a clipboard manager to take them. Managers ask within moments
    // of a change, but a request that arrives once the event loop is over goes unanswered, and the
    // manager then keeps nothing when this process ends. A paste that still waited for its target
    // when quitting began is waited for up to its fetchDeadline, so that the target, when it asks,
    // is answered with the text by this process.
    static constexpr double exitOffer = 1.0;

    explicit PasteboardLoan(Scheduler& scheduler);
    ~PasteboardLoan();
    PasteboardLoan(const PasteboardLoan&) = delete;
    PasteboardLoan& operator=(const PasteboardLoan&) = delete;

    // The loan of this process's clipboard, on the main queue.
    static PasteboardLoan& shared();

    // Runs turn(true) once no earlier paste holds the clipboard: at once when none does. A turn
    // still waiting when settle() runs, or asked for after it, gets false and must not touch the
    // clipboard.
    void takeTurn(std::function<void(bool go)> turn);
    // The contents to give back after this turn: those saved before the first of back-to-back
    // pastes while the clipboard still holds the text of the turn before, otherwise read now.
    QList<Pasteboard::Item> borrow();
    // The turn's text is on the clipboard, at this change count.
    void lend(int changeCount);
    // The keystroke was sent for text, on the clipboard at this change count: done(true) once the
    // program with this process id has taken it, done(false) when it has not after fetchDeadline.
    // Then the turn ends, and a program that never took its text gets that text, not the contents
    // given back, whenever it asks (Pasteboard::keepForLateRequest).
    // asked (when given) is called at the target's first request, once it has been answered.
    void awaitFetch(qint64 pid, int changeCount, const QString& text, std::function<void(bool taken)> done,
        std::function<void()> asked = {});
    // How a turn that sent no keystroke leaves the clipboard.
    enum class Leave {
        // The user's contents go back if the clipboard still holds what this turn (or the one
        // before it) wrote.
        givenBack,
        // Someone else's contents are there, whatever the change count says.
        asItIs,
    };
    // The turn ends without a keystroke.
    void endTurn(Leave leave);
    // Quitting: a paste still waiting counts as not taken, the user's contents go back at once, and
    // no paste runs any more, neither one that waits for its turn nor one that asks for it later.
    void settle();
    // The last step of quitting, once everything else is done (an X server that goes away while it
    // runs ends the process): contents settle() gave back stay offered, with the event loop running,
    // until a clipboard manager has taken them, for up to exitOffer, and until a target still owed
    // its text has asked, for up to what was left of its paste's fetchDeadline.
    void handOver();

    // Whether a paste holds the clipboard (tests and benchmarks).
    bool isBusy() const { return busy; }

private:
    struct PendingFetch {
        qint64 pid = 0;
        int changeCount = 0;
        QString text;
        // When the keystroke was sent, in scheduler time.
        double sentAt = 0;
        std::function<void(bool)> done;
        std::function<void()> asked;
        WorkItem deadline;
        // The target asked for the text; it is given back once the grace is over.
        bool taken = false;
    };

    void fetched(const Pasteboard::Fetch& fetch);
    void finishFetch(bool taken);
    void giveBack();
    void next();

    Scheduler& scheduler;
    bool busy = false;
    bool settling = false;
    // Quitting began: no paste starts any more.
    bool closed = false;
    // The user's contents went back while settling.
    bool givenBackWhileSettling = false;
    // Owed when settle() gave the contents back: how long the paste that waited then may still wait
    // for its target.
    std::optional<double> handOverOwed;
    // Tells a turn posted to the queue whether it is still the one due.
    std::uint64_t turnTicket = 0;
    // The user's contents, owed back while the clipboard's change count is still `lentAt`.
    std::optional<QList<Pasteboard::Item>> saved;
    std::optional<int> lentAt;
    std::optional<PendingFetch> pending;
    std::deque<std::function<void(bool)>> waiting;
};
