#pragma once

#include "Features/Panel/SidebarRow.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>

// The rows of a panel sidebar for its list view. A row's second line (its note and its date) is
// worked out when the row is first drawn and kept until the dates are redone, so listing many rows
// formats no date that is never shown.
class SidebarRowModel final : public QAbstractListModel {
public:
    enum Role { secondLineRole = Qt::UserRole + 1, symbolRole };

    explicit SidebarRowModel(QObject* parent = nullptr);

    // How a row's date reads now.
    std::function<QString(const QDateTime&)> dateText;

    void setRows(const QList<SidebarRow>& rows);
    const QList<SidebarRow>& rows() const { return listed; }
    // The note and the date; empty past the end.
    QString secondLine(int row) const;
    // Forgets the second lines, so the dates are worked out again when next drawn.
    void redate();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SidebarRow> listed;
    mutable QList<std::optional<QString>> secondLines;
};
