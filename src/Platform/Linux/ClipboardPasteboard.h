#pragma once

#include "Platform/Pasteboard.h"

#include <QMetaObject>

#include <cstdint>
#include <map>
#include <memory>

class ClipboardRequests;

// The clipboard through Qt. On X11 the clipboard lives in its owner, so contents this process
// writes (the pasted text and the restored contents alike) stay available exactly as long as the
// process runs and nobody else takes the clipboard. Every write there is stamped with the server's
// current time: a request stamped before it (a program answering a paste keystroke sent earlier)
// is refused, as the selection rules have owners do.
class ClipboardPasteboard final : public Pasteboard {
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;
    ClipboardPasteboard(const ClipboardPasteboard&) = delete;
    ClipboardPasteboard& operator=(const ClipboardPasteboard&) = delete;

    int changeCount() override;
    QList<Item> items() override;
    bool setItems(const QList<Item>& items) override;
    bool setString(const QString& text) override;
    std::optional<QString> string() override;
    // Only on X11, where every program asks the clipboard's owner for its contents.
    bool observeFetches(std::function<void(const Fetch&)> onFetch) override;
    void keepForLateRequest(qint64 pid, int changeCount, const QString& text) override;
    bool offerUntilFetched(double seconds, double lateSeconds = 0) override;

private:
    void observe();
    // The filter that sees every request for the clipboard; null where there is no X11 connection.
    ClipboardRequests* requests();
    bool replaceContents(class QMimeData* data, bool restored);

    int count = 0;
    QMetaObject::Connection changes;
    std::unique_ptr<ClipboardRequests> filter;
    // The server time each recent write was stamped with, by the change count it made.
    std::map<int, std::uint32_t> writeTimes;
};
