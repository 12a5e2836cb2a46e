#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The general clipboard: items with data per type, and a count that moves on every change.
class Pasteboard {
public:
    // One item: its data for each type (a MIME type or a platform format name), in offered order.
    struct Item {
        std::vector<std::pair<QString, QByteArray>> dataByType;

        bool operator==(const Item&) const = default;
    };

    // Another program took contents this process had put on the clipboard.
    struct Fetch {
        // The fetching program's process, when the desktop can tell.
        std::optional<qint64> pid;
        // Whether the fetching program also owns the window that had the keyboard focus when
        // fetches began to be observed (right after a paste keystroke, the window it went to): a
        // program whose process id is hidden (or differs, as inside a sandbox) is still the one
        // typed into.
        bool fromFocusedProgram = false;
        // Whether a text format was taken; asking which formats are offered is no fetch of text.
        bool text = false;
        // The change count of the contents that were taken.
        int changeCount = 0;

        bool operator==(const Fetch&) const = default;
    };

    virtual ~Pasteboard() = default;

    // Moves whenever the contents change, by this process or any other.
    virtual int changeCount() = 0;
    // Copies of every item with every type whose data can be read; empty when the clipboard is.
    virtual QList<Item> items() = 0;
    // Replaces the contents with these items; an empty list clears the clipboard.
    virtual bool setItems(const QList<Item>& items) = 0;
    // Replaces the contents with a plain text.
    virtual bool setString(const QString& text) = 0;
    // The plain text on the clipboard, if any.
    virtual std::optional<QString> string() = 0;
    // Calls onFetch on the main thread once another program has been given contents this process
    // owns (the whole of them, also when they travel in parts); an empty function stops it. False
    // when this desktop cannot tell who takes the clipboard.
    virtual bool observeFetches(std::function<void(const Fetch&)> onFetch);
    // The paste keystroke for the contents at changeCount went to the program with this process id
    // (the one that had the focus when fetches began to be observed), and it has not taken them.
    // Whenever it handles the keystroke, its request answers that keystroke: as long as this
    // process owns the clipboard, the program's next request is answered with this text, never
    // with the contents that replaced it. Only where the desktop tells who asks for the clipboard.
    virtual void keepForLateRequest(qint64 pid, int changeCount, const QString& text);
    // Before the process ends while it owns the clipboard: serves the calling thread's events (user
    // input aside) until another program, a clipboard manager, has taken a text of the current
    // contents, for `seconds` at most, and until every program kept for a late request has asked,
    // for `lateSeconds` at most when that is longer. Requests that arrive once the event loop is
    // over go unanswered. True once a text was taken; false at once when this process owns no
    // contents or this desktop cannot tell who takes them.
    virtual bool offerUntilFetched(double seconds, double lateSeconds = 0);

    // The clipboard of this process's desktop. Tests install their own.
    static Pasteboard& shared();
    static void installShared(Pasteboard* pasteboard);
};
