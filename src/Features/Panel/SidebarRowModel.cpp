#include "Features/Panel/SidebarRowModel.h"

SidebarRowModel::SidebarRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void SidebarRowModel::setRows(const QList<SidebarRow>& rows)
{
    beginResetModel();
    listed = rows;
    secondLines = QList<std::optional<QString>>(rows.size());
    endResetModel();
}

QString SidebarRowModel::secondLine(int row) const
{
    if (row < 0 || row >= listed.size())
        return QString();
    std::optional<QString>& line = secondLines[row];
    if (!line) {
        const SidebarRow& listedRow = listed[row];
        QString text = listedRow.note;
        if (listedRow.date && dateText) {
            const QString date = dateText(*listedRow.date);
            if (!text.isEmpty() && !date.isEmpty())
                text += QStringLiteral(" · ");
            text += date;
        }
        line = text;
    }
    return *line;
}

void SidebarRowModel::redate()
{
    if (listed.isEmpty())
        return;
    for (auto& line : secondLines)
        line.reset();
    Q_EMIT dataChanged(index(0), index(int(listed.size()) - 1), {secondLineRole, Qt::AccessibleDescriptionRole});
}

int SidebarRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(listed.size());
}

QVariant SidebarRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= listed.size())
        return QVariant();
    const SidebarRow& row = listed[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case secondLineRole:
    case Qt::AccessibleDescriptionRole:
        return secondLine(index.row());
    case symbolRole:
        return row.symbol ? QVariant(*row.symbol) : QVariant();
    default:
        return QVariant();
    }
}
