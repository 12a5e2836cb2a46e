#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

    // The clipboard of this process's desktop. Tests install their own.
    static Pasteboard& shared();
    static void installShared(Pasteboard* pasteboard);
};
