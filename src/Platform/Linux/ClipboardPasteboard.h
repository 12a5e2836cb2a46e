#pragma once

#include "Platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QMetaObject>

#include <memory>

// The clipboard through Qt. On X11 the clipboard lives in its owner, so contents this process
// writes (the pasted text and the restored contents alike) stay available exactly as long as the
// process runs and nobody else takes the clipboard.
class ClipboardPasteboard final : public Pasteboard {
public:
    ClipboardPasteboard() = default;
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
    bool offerUntilFetched(double seconds) override;

private:
    void observe();

    int count = 0;
    QMetaObject::Connection changes;
    std::shared_ptr<std::function<void(const Fetch&)>> fetchReport;
    std::unique_ptr<QAbstractNativeEventFilter> fetchFilter;
};
