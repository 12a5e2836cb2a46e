#pragma once

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

#include <ostream>
#include <utility>
#include <vector>

// A text document reduced to what shows: every block with its formats, its fragments and, inside a
// table, its table, cell and cell format. Two documents that look the same have equal shapes.
struct BlockShape {
    QString text;
    QTextBlockFormat block;
    QTextCharFormat blockChar;
    std::vector<std::pair<QString, QTextCharFormat>> fragments;
    int table = -1;
    int columns = 0;
    int row = -1;
    int column = -1;
    QTextTableCellFormat cell;

    bool operator==(const BlockShape&) const = default;
};

inline void PrintTo(const BlockShape& shape, std::ostream* os)
{
    *os << '"' << shape.text.toStdString() << '"';
    if (shape.table >= 0)
        *os << " in table " << shape.table << " cell " << shape.row << ',' << shape.column;
}

// The document numbers its tables as it makes them and never reuses a number, so a table's number
// tells of the document's history, not of what shows; the table is known by its place instead.
template <typename Format>
Format withoutObjectIndex(Format format)
{
    format.clearProperty(QTextFormat::ObjectIndex);
    return format;
}

inline std::vector<BlockShape> documentShape(const QTextDocument& document)
{
    std::vector<BlockShape> shape;
    std::vector<const QTextTable*> tables;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        BlockShape b;
        b.text = block.text();
        b.block = block.blockFormat();
        b.blockChar = withoutObjectIndex(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            b.fragments.emplace_back(it.fragment().text(), withoutObjectIndex(it.fragment().charFormat()));
        if (const QTextTable* table = QTextCursor(block).currentTable()) {
            auto found = std::find(tables.begin(), tables.end(), table);
            if (found == tables.end())
                found = tables.insert(tables.end(), table);
            b.table = int(found - tables.begin());
            b.columns = table->columns();
            const QTextTableCell cell = table->cellAt(block.position());
            b.row = cell.row();
            b.column = cell.column();
            b.cell = withoutObjectIndex(cell.format().toTableCellFormat());
        }
        shape.push_back(std::move(b));
    }
    return shape;
}
