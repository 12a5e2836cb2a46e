#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One row of a panel sidebar: a listed conversation or task.
struct SidebarRow {
    QUuid id;
    QString title;
    // A named symbol before the title; none shows no icon.
    std::optional<QString> symbol;
    // The second line, before the date; may be empty.
    QString note;
    // Shown relative to now after the note.
    std::optional<QDateTime> date;

    bool operator==(const SidebarRow&) const = default;
};
