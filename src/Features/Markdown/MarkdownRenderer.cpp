#include "Features/Markdown/MarkdownRenderer.h"

#include "Features/Markdown/MarkdownInlineParser.h"
#include "Features/Panel/PanelTheme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace {

const std::array<QString, 3> bullets{QStringLiteral("\u2022 "), QStringLiteral("\u25E6 "), QStringLiteral("\u25AA ")};

struct Fonts {
    QFont body;
    QFont bodyStrong;
    QFont code;
    QFont codeBlock;
    std::array<QFont, 3> headings;
    std::array<double, 3> bulletWidths;
};

QFont sized(QFontDatabase::SystemFont kind, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(kind);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

const Fonts& fonts()
{
    static const Fonts shared = [] {
        Fonts fonts{
            sized(QFontDatabase::GeneralFont, 14),
            sized(QFontDatabase::GeneralFont, 14, QFont::DemiBold),
            sized(QFontDatabase::FixedFont, 12),
            // Pixel sizes are whole: the block code size of 12.5 rounds up.
            sized(QFontDatabase::FixedFont, 13),
            {sized(QFontDatabase::GeneralFont, 19, QFont::Bold), sized(QFontDatabase::GeneralFont, 16, QFont::Bold),
             sized(QFontDatabase::GeneralFont, 14, QFont::Bold)},
            {},
        };
        const QFontMetricsF metrics(fonts.body);
        for (size_t level = 0; level < bullets.size(); ++level)
            fonts.bulletWidths[level] = metrics.horizontalAdvance(bullets[level]);
        return fonts;
    }();
    return shared;
}

QTextBlockFormat lineHeight(double height)
{
    QTextBlockFormat format;
    format.setLineHeight(height, QTextBlockFormat::FixedHeight);
    return format;
}

// Spaces, tabs and the other space separators; line ends are not trimmed.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool isThematicBreak(QStringView line)
{
    if (line.size() < 3 || (line[0] != u'-' && line[0] != u'*' && line[0] != u'_'))
        return false;
    return std::all_of(line.begin(), line.end(), [&](QChar c) { return c == line[0]; });
}

bool isDash(const QString& cell)
{
    return !cell.isEmpty() && std::all_of(cell.begin(), cell.end(), [](QChar c) { return c == u'-' || c == u':'; });
}

std::optional<std::vector<QString>> tableCells(QStringView line)
{
    if (!line.startsWith(u'|'))
        return std::nullopt;
    QStringView rest = line.mid(1);
    if (rest.endsWith(u'|'))
        rest.chop(1);
    std::vector<QString> cells;
    for (const QStringView cell : rest.tokenize(u'|'))
        cells.push_back(trimmed(cell).toString());
    return cells;
}

int leadingSpaces(QStringView line)
{
    int count = 0;
    for (const QChar c : line) {
        if (!isBlank(c))
            break;
        count += c == u'\t' ? 4 : 1;
    }
    return count;
}

// The length of a list marker with the blanks after it ("- ", "12. ", "3)\t"), or 0.
qsizetype listMarkerLength(QStringView line)
{
    qsizetype i = 0;
    if (!line.isEmpty() && (line[0] == u'-' || line[0] == u'*' || line[0] == u'+')) {
        i = 1;
    } else {
        while (i < line.size() && i < 3 && line[i].unicode() >= '0' && line[i].unicode() <= '9')
            ++i;
        if (i == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return 0;
        ++i;
    }
    const qsizetype marker = i;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i > marker ? i : 0;
}

struct Heading {
    int level = 0;
    QStringView title;
};

std::optional<Heading> headingTitle(QStringView line)
{
    int level = 0;
    while (level < line.size() && level < 7 && line[level] == u'#')
        ++level;
    if (level < 1 || level > 6 || level >= line.size() || line[level] != u' ')
        return std::nullopt;
    return Heading{level, trimmed(line.mid(level + 1))};
}

// Outside text goes into the document as text; the characters the document itself reads as
// structure (block, frame and object marks) and unpaired surrogates are replaced.
QString clean(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
        } else if (c.isSurrogate() || c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == QChar::ObjectReplacementCharacter) {
            out.append(QChar::ReplacementCharacter);
        } else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out.append(u' ');
        } else if (c != u'\r' && c != QChar::Null) {
            out.append(c);
        }
    }
    return out;
}

// Sets the format of the block the cursor is in, which has no text yet. The format of the character
// that starts a block right after a table is the table's own end mark (U+FDD1), from which the table copies
// the formats of the rows it gains: it is left as it is.
void formatEmptyBlock(QTextCursor& cursor, const QTextBlockFormat& format, const QTextCharFormat& chars)
{
    cursor.setBlockFormat(format);
    const int start = cursor.block().position();
    if (start == 0 || cursor.document()->characterAt(start - 1) != QChar(0xFDD1))
        cursor.setBlockCharFormat(chars);
}

// Runs a removal of table cells. An empty cell takes the formats of the cell removed right after it,
// as any empty block does; the given cells, which the removal borders, keep their own.
void keepingEmptyCellFormats(QTextTable& table, const std::vector<std::pair<int, int>>& cells,
                             const std::function<void()>& removal)
{
    struct Formats {
        QTextBlockFormat block;
        QTextCharFormat chars;
    };
    std::vector<Formats> kept;
    kept.reserve(cells.size());
    for (const auto& [row, column] : cells) {
        const QTextCursor inCell = table.cellAt(row, column).firstCursorPosition();
        kept.push_back({inCell.blockFormat(), inCell.blockCharFormat()});
    }
    removal();
    for (size_t i = 0; i < cells.size(); ++i) {
        QTextCursor inCell = table.cellAt(cells[i].first, cells[i].second).firstCursorPosition();
        if (inCell.block().length() == 1) {
            inCell.setBlockFormat(kept[i].block);
            inCell.setBlockCharFormat(kept[i].chars);
        }
    }
}

qsizetype commonPrefix(const QString& a, const QString& b)
{
    if (b.size() >= a.size() && QStringView(b).startsWith(a))
        return a.size();
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return mismatch.first - a.begin();
}

} // namespace

MarkdownRenderer::Colors MarkdownRenderer::Colors::from(const QPalette& palette)
{
    return {PanelTheme::label().resolved(palette), PanelTheme::link().resolved(palette),
            PanelTheme::quaternaryLabel().resolved(palette)};
}

MarkdownRenderer::MarkdownRenderer(QTextDocument& document, const Colors& colors)
    : document(document)
    , colors(colors)
{
    // Every render would otherwise add to the undo history of a document nobody edits.
    document.setUndoRedoEnabled(false);
}

void MarkdownRenderer::render(const QString& newText)
{
    const qsizetype common = commonPrefix(text, newText);
    size_t k = keptLines.size();
    qsizetype end = keptLength;
    while (k > 0 && end > common) {
        --k;
        end -= keptLines[k].source.size() + 1;
    }
    State state;
    if (k > 0) {
        const Line& previous = keptLines[k - 1];
        state = {previous.fencedAfter, previous.boundary, previous.table, previous.row};
    }
    // One edit for the whole render: the document looks for its tables again after every edit that
    // touches one, over the whole text.
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    truncate(k < keptLines.size() ? keptLines[k].rendered : tail, state);
    keptLines.erase(keptLines.begin() + qsizetype(k), keptLines.end());
    keptLength = end;
    text = newText;

    cursor.movePosition(QTextCursor::End);
    qsizetype position = end;
    for (qsizetype newline; (newline = newText.indexOf(u'\n', position)) >= 0; position = newline + 1) {
        const Placement start = placement(cursor);
        const QStringView line = QStringView(newText).mid(position, newline - position);
        state = renderLine(cursor, line, state, false);
        keptLines.push_back({line.toString(), state.fence, state.spacing, state.table, state.row, start});
        keptLength = newline + 1;
    }
    tail = placement(cursor);
    renderLine(cursor, QStringView(newText).mid(position), state, true);
    cursor.endEditBlock();
}

void MarkdownRenderer::clear()
{
    document.clear();
    keptLines.clear();
    text.clear();
    keptLength = 0;
    tail = {};
    open = false;
}

void MarkdownRenderer::setColors(const Colors& newColors)
{
    if (newColors == colors)
        return;
    colors = newColors;
    const QString current = text;
    clear();
    render(current);
}

void MarkdownRenderer::truncate(const Placement& placement, const State& before)
{
    QTextCursor cursor(&document);
    if (before.table)
        before.table->cellCounts.resize(size_t(std::max(before.row + 1, 0)));
    // A table with no kept row (only its delimiter row was kept, the header row having been a
    // paragraph) goes as a whole with the text after the placement: the document deletes a table
    // whose last row is removed, so it is never emptied row by row.
    if (before.table && before.table->block && before.row >= 0) {
        // Between two rows of a table: the rows after the kept one go, and whatever followed the
        // table, which is only the empty block the document keeps after every table.
        QTextTable& table = *before.table->block;
        const int keep = before.row + 1;
        if (table.rows() > keep)
            keepingEmptyCellFormats(table, {{keep - 1, table.columns() - 1}},
                                    [&] { table.removeRows(keep, table.rows() - keep); });
        const auto& counts = before.table->cellCounts;
        const int columns = std::max(1, *std::max_element(counts.begin(), counts.end()));
        if (table.columns() > columns) {
            std::vector<std::pair<int, int>> beside;
            for (int row = 0; row < keep; ++row)
                beside.emplace_back(row, columns - 1);
            keepingEmptyCellFormats(table, beside,
                                    [&] { table.removeColumns(columns, table.columns() - columns); });
        }
        cursor.setPosition(table.lastPosition() + 1);
        open = false;
    } else {
        cursor.setPosition(placement.position);
        open = placement.open;
    }
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!open)
        formatEmptyBlock(cursor, QTextBlockFormat(), QTextCharFormat());
    else if (cursor.block().length() == 1)
        formatEmptyBlock(cursor, placement.block, placement.blockChar);
}

MarkdownRenderer::Placement MarkdownRenderer::placement(const QTextCursor& cursor) const
{
    Placement start{cursor.position(), open, {}, {}};
    if (open && cursor.block().length() == 1) {
        start.block = cursor.blockFormat();
        start.blockChar = cursor.blockCharFormat();
    }
    return start;
}

MarkdownRenderer::State MarkdownRenderer::renderLine(QTextCursor& cursor, QStringView line, const State& state, bool last)
{
    const QStringView content = trimmed(line);
    if (content.startsWith(u"```"))
        return {!state.fence, true, nullptr, -1};

    if (state.fence) {
        // The line still being written after a line end has nothing to show yet.
        if (last && line.isEmpty())
            return {true, false, nullptr, -1};
        QTextBlockFormat block = lineHeight(21);
        block.setTopMargin(state.spacing ? 14 : 0);
        block.setLeftMargin(8);
        block.setProperty(codeBlock, true);
        QTextCharFormat format;
        format.setFont(fonts().codeBlock);
        format.setForeground(colors.label);
        format.setProperty(codeBlock, true);
        beginBlock(cursor, block, format);
        cursor.insertText(clean(line), format);
        return {true, false, nullptr, -1};
    }

    if (const auto cells = tableCells(content)) {
        State next{false, state.spacing, state.table, state.row};
        if (!next.table) {
            next.table = std::make_shared<Table>();
            next.row = -1;
        }
        if (std::all_of(cells->begin(), cells->end(), isDash)) {
            next.spacing = false;
            return next;
        }
        next.row += 1;
        tableRow(cursor, *cells, *next.table, next.row, state.spacing);
        next.spacing = true;
        return next;
    }

    if (content.isEmpty() || isThematicBreak(content))
        return {false, true, nullptr, -1};

    paragraph(cursor, line, state.spacing);
    return {false, false, nullptr, -1};
}

void MarkdownRenderer::paragraph(QTextCursor& cursor, QStringView line, bool spaced)
{
    const QStringView content = trimmed(line);
    QTextBlockFormat style = lineHeight(23);
    style.setTopMargin(spaced ? 10 : 0);

    if (const qsizetype markerLength = listMarkerLength(content)) {
        const int spaces = leadingSpaces(line);
        const int level = spaces < 2 ? 0 : spaces <= 5 ? 1 : 2;
        const bool numbered = content[0].isDigit();
        const QString marker = numbered ? content.left(markerLength).toString() : bullets[size_t(level)];
        const double markerWidth = numbered ? QFontMetricsF(fonts().body).horizontalAdvance(marker) : fonts().bulletWidths[size_t(level)];
        const double firstLine = 14.0 * level;
        const double head = markerWidth + firstLine + 4;
        style.setLeftMargin(head);
        style.setTextIndent(firstLine - head);
        beginBlock(cursor, style);
        insertInline(cursor, marker + content.mid(markerLength).toString(), false);
    } else if (content.startsWith(u'>')) {
        qsizetype quoted = 0;
        while (quoted < content.size() && content[quoted] == u'>')
            ++quoted;
        style.setLeftMargin(14);
        beginBlock(cursor, style);
        insertInline(cursor, trimmed(content.mid(quoted)).toString(), false);
    } else if (const auto heading = headingTitle(content)) {
        static constexpr std::array<double, 3> heights{28, 25, 23};
        const int index = std::min(heading->level, 3) - 1;
        style.setLineHeight(heights[index], QTextBlockFormat::FixedHeight);
        style.setTopMargin(style.topMargin() + 4);
        style.setBottomMargin(2);
        beginBlock(cursor, style);
        QTextCharFormat format;
        format.setFont(fonts().headings[index]);
        format.setForeground(colors.label);
        cursor.insertText(clean(heading->title), format);
    } else {
        beginBlock(cursor, style);
        insertInline(cursor, content.toString(), false);
    }
}

void MarkdownRenderer::tableRow(QTextCursor& cursor, const std::vector<QString>& cells, Table& table, int row, bool spaced)
{
    const int count = int(cells.size());
    table.cellCounts.resize(size_t(row));
    table.cellCounts.push_back(count);
    if (row == 0) {
        if (spaced)
            beginBlock(cursor, lineHeight(8));
        QTextTableFormat format;
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setBorder(0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        format.setCellSpacing(0);
        format.setCellPadding(8);
        table.block = cursor.insertTable(1, count, format);
    } else {
        table.block->appendRows(1);
        if (count > table.block->columns())
            table.block->appendColumns(count - table.block->columns());
    }
    QTextBlockFormat style = lineHeight(21);
    for (int c = 0; c < count; ++c) {
        QTextTableCell cell = table.block->cellAt(row, c);
        if (row == 0) {
            QTextTableCellFormat fill = cell.format().toTableCellFormat();
            fill.setBackground(colors.quaternaryLabel);
            cell.setFormat(fill);
        }
        QTextCursor inCell = cell.firstCursorPosition();
        inCell.setBlockFormat(style);
        insertInline(inCell, cells[size_t(c)], row == 0);
    }
    cursor.movePosition(QTextCursor::End);
    open = false;
}

void MarkdownRenderer::beginBlock(QTextCursor& cursor, const QTextBlockFormat& format, const QTextCharFormat& chars)
{
    if (open) {
        cursor.insertBlock(format, chars);
    } else {
        formatEmptyBlock(cursor, format, chars);
    }
    open = true;
}

void MarkdownRenderer::insertInline(QTextCursor& cursor, const QString& source, bool heading)
{
    for (const MarkdownInlineParser::Run& run : MarkdownInlineParser::parse(source)) {
        QTextCharFormat format;
        QFont font = heading || run.strong ? fonts().bodyStrong : fonts().body;
        font.setItalic(run.emphasis);
        if (run.code) {
            font = fonts().code;
            format.setBackground(colors.quaternaryLabel);
        }
        format.setFont(font);
        format.setForeground(colors.label);
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link.toString(QUrl::FullyEncoded));
            format.setForeground(colors.link);
            format.setFontUnderline(true);
        }
        if (run.strikethrough)
            format.setFontStrikeOut(true);
        cursor.insertText(clean(run.text), format);
    }
}
