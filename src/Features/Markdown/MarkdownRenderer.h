#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTextFormat>
#include <QTextTable>

#include <memory>
#include <vector>

class QPalette;
class QTextCursor;
class QTextDocument;

// Renders the Markdown of one answer into a text document, line by line: fenced code, pipe tables,
// headings, quotes, list items, thematic breaks and paragraphs, with the markup inside a line parsed
// by MarkdownInlineParser. Answers stream in: the owner calls render() with the whole text each time
// it grows, and only the lines from the first changed one on are written again; the complete lines
// in front keep their place in the document. Text is only ever inserted as text, never as HTML.
class MarkdownRenderer {
public:
    // Text and block format property carried by every line of fenced code.
    static constexpr int codeBlock = QTextFormat::UserProperty + 0x434F;

    struct Colors {
        QColor label;
        QColor link;
        // Inline code and table header backgrounds.
        QColor quaternaryLabel;

        static Colors from(const QPalette& palette);
        bool operator==(const Colors&) const = default;
    };

    // One table, shared by all its rows. `block` is created with the first row that shows.
    struct Table {
        QPointer<QTextTable> block;
        std::vector<int> cellCounts;
    };

    // Where a line's output starts in the document, and whether the block before it still waits
    // for its line end then, with that block's formats: a block without text loses them when what
    // follows it is taken away.
    struct Placement {
        int position = 0;
        bool open = false;
        QTextBlockFormat block;
        QTextCharFormat blockChar;
    };

    struct Line {
        QString source;
        bool fencedAfter = false;
        bool boundary = false;
        std::shared_ptr<Table> table;
        int row = -1;
        Placement rendered;
    };

    MarkdownRenderer(QTextDocument& document, const Colors& colors);
    MarkdownRenderer(const MarkdownRenderer&) = delete;
    MarkdownRenderer& operator=(const MarkdownRenderer&) = delete;

    // Brings the document up to the given text; the last line, still being written, is always
    // written again and never kept.
    void render(const QString& text);
    // Empties the document and forgets the lines.
    void clear();
    // Writes the current text again in the new colours.
    void setColors(const Colors& colors);

    const std::vector<Line>& lines() const { return keptLines; }

private:
    struct State {
        bool fence = false;
        bool spacing = false;
        std::shared_ptr<Table> table;
        int row = -1;
    };

    Placement placement(const QTextCursor& cursor) const;
    void truncate(const Placement& placement, const State& before);
    State renderLine(QTextCursor& cursor, QStringView line, const State& state, bool last);
    void paragraph(QTextCursor& cursor, QStringView line, bool spaced);
    void tableRow(QTextCursor& cursor, const std::vector<QString>& cells, Table& table, int row, bool spaced);
    void beginBlock(QTextCursor& cursor, const QTextBlockFormat& format, const QTextCharFormat& chars = {});
    void insertInline(QTextCursor& cursor, const QString& source, bool heading);

    QTextDocument& document;
    Colors colors;
    std::vector<Line> keptLines;
    // The text of the last render, where it ends in kept lines, and where its last line started.
    QString text;
    int keptLength = 0;
    Placement tail;
    // Whether the document's last block still waits for a line end before anything follows it.
    bool open = false;
};
