#include "Features/Markdown/DocumentShape.h"
#include "Features/Markdown/MarkdownRenderer.h"

#include <QTextDocument>
#include <QTextFrame>

#include <cctype>
#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

const MarkdownRenderer::Colors colors{QColor(20, 20, 20), QColor(0, 90, 200), QColor(0, 0, 0, 26)};

struct Rendered {
    Rendered() { document.setDocumentMargin(0); }
    QTextDocument document;
    MarkdownRenderer renderer{document, colors};
};

std::vector<BlockShape> renderedOnce(const QString& text)
{
    Rendered fresh;
    fresh.renderer.render(text);
    return documentShape(fresh.document);
}

std::vector<const QTextTable*> tablesOf(const QTextDocument& document)
{
    std::vector<const QTextTable*> tables;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.push_back(table);
    }
    return tables;
}

QTextCharFormat firstFormat(const QTextBlock& block)
{
    return block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
}

struct LineCase {
    const char* markdown;
    const char* text; // of the document's last block
    QFont::Weight weight;
    int size;
    double before;
    double after;
    double firstLine;
    double lineHeight;
    bool code;
};

// The letters and digits of the case's Markdown. gtest and the test list made from it name a case by
// what this prints; the default would print the case's bytes, pointers included, which change from
// build to build.
std::string lettersOf(const LineCase& c)
{
    std::string letters;
    for (const char* p = c.markdown; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            letters += *p;
    return letters;
}

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << lettersOf(c);
}

class RenderedLine : public ::testing::TestWithParam<LineCase> {};

} // namespace

TEST_P(RenderedLine, HasItsTextFontSpacingIndentAndCodeFlag)
{
    const LineCase& c = GetParam();
    Rendered r;
    r.renderer.render(QString::fromUtf8(c.markdown));
    const QTextBlock block = r.document.lastBlock();
    const QTextBlockFormat format = block.blockFormat();
    const QTextCharFormat chars = firstFormat(block);
    const QString text = QString::fromUtf8(c.text);

    EXPECT_EQ(block.text(), text);
    EXPECT_EQ(chars.font().weight(), c.weight);
    EXPECT_EQ(chars.font().pixelSize(), c.size);
    EXPECT_EQ(format.topMargin(), c.before);
    EXPECT_EQ(format.bottomMargin(), c.after);
    // The first line starts at its indent; wrapped lines of a list item hang under the text after
    // the marker.
    EXPECT_DOUBLE_EQ(format.leftMargin() + format.textIndent(), c.firstLine);
    if (text.startsWith(u'\u2022') || text.startsWith(u'\u25E6') || text.startsWith(u'\u25AA')) {
        EXPECT_GT(format.leftMargin(), c.firstLine + 4);
    }
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::FixedHeight);
    EXPECT_EQ(format.lineHeight(), c.lineHeight);
    EXPECT_EQ(chars.hasProperty(MarkdownRenderer::codeBlock), c.code);
    EXPECT_EQ(format.hasProperty(MarkdownRenderer::codeBlock), c.code);
    EXPECT_EQ(chars.foreground().color(), colors.label);
}

INSTANTIATE_TEST_SUITE_P(Lines, RenderedLine, ::testing::Values(
    LineCase{"# Big", "Big", QFont::Bold, 19, 4, 2, 0, 28, false},
    LineCase{"## Title", "Title", QFont::Bold, 16, 4, 2, 0, 25, false},
    LineCase{"###### Six  ", "Six", QFont::Bold, 14, 4, 2, 0, 23, false},
    LineCase{"### *not* parsed", "*not* parsed", QFont::Bold, 14, 4, 2, 0, 23, false},
    LineCase{"####### x", "####### x", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"#x", "#x", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"- a", "\u2022 a", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"  * b", "\u25E6 b", QFont::Normal, 14, 0, 0, 14, 23, false},
    LineCase{"     + b", "\u25E6 b", QFont::Normal, 14, 0, 0, 14, 23, false},
    LineCase{"        - c", "\u25AA c", QFont::Normal, 14, 0, 0, 28, 23, false},
    LineCase{"\t\t- c", "\u25AA c", QFont::Normal, 14, 0, 0, 28, 23, false},
    LineCase{"3) x", "3) x", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"12.\t**x**", "12.\tx", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"1234. x", "1234. x", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"-x", "-x", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{">> quoted", "quoted", QFont::Normal, 14, 0, 0, 14, 23, false},
    LineCase{"**strong** text", "strong text", QFont::DemiBold, 14, 0, 0, 0, 23, false},
    LineCase{"a\n\nb", "b", QFont::Normal, 14, 10, 0, 0, 23, false},
    LineCase{"a\n***\nb", "b", QFont::Normal, 14, 10, 0, 0, 23, false},
    LineCase{"a\n- - -\n", "\u2022 - -", QFont::Normal, 14, 0, 0, 0, 23, false},
    LineCase{"a\n\n## T", "T", QFont::Bold, 16, 14, 2, 0, 25, false},
    LineCase{"```swift\nlet x = 1", "let x = 1", QFont::Normal, 13, 14, 0, 8, 21, true},
    LineCase{"```\na\n  ## b | c", "  ## b | c", QFont::Normal, 13, 0, 0, 8, 21, true},
    LineCase{"```\n\n", "", QFont::Normal, 13, 14, 0, 8, 21, true}),
    [](const auto& info) { return "n" + std::to_string(info.index) + lettersOf(info.param); });

TEST(MarkdownRenderer, EmptyTextAndATrailingLineEndAddNothing)
{
    Rendered r;
    r.renderer.render("");
    EXPECT_TRUE(r.renderer.lines().empty());
    EXPECT_EQ(r.document.toPlainText(), "");

    for (const char* text : {"## Title", "plain", "```\ncode", "| a | b |", "- item"})
        EXPECT_EQ(renderedOnce(QString(text) + "\n"), renderedOnce(text)) << text;
}

TEST(MarkdownRenderer, AnUnclosedFenceMakesTheRestCodeAndFencesRenderNothing)
{
    Rendered r;
    r.renderer.render("intro\n```\n# not a heading\n| not | a table |\n   ```   \nafter\n```\nopen");
    QStringList code;
    QStringList prose;
    for (QTextBlock b = r.document.begin(); b.isValid(); b = b.next())
        (b.blockFormat().hasProperty(MarkdownRenderer::codeBlock) ? code : prose) << b.text();
    EXPECT_EQ(code, QStringList({"# not a heading", "| not | a table |", "open"}));
    EXPECT_EQ(prose, QStringList({"intro", "after"}));
    EXPECT_TRUE(tablesOf(r.document).empty());
    EXPECT_TRUE(r.renderer.lines().back().fencedAfter);
}

TEST(MarkdownRenderer, ATableWithAnAlignmentRowIsOneTableWithASemiboldHeaderOnTheHeaderFill)
{
    Rendered r;
    r.renderer.render("Intro\n| Name | Size |\n|:-----|-----:|\n| a *b* | 2 |\n| c |\nafter");
    const auto tables = tablesOf(r.document);
    ASSERT_EQ(tables.size(), 1u);
    const QTextTable& table = *tables[0];
    EXPECT_EQ(table.rows(), 3);
    EXPECT_EQ(table.columns(), 2);
    EXPECT_EQ(table.format().width(), QTextLength(QTextLength::PercentageLength, 100));

    const auto cellText = [&](int row, int column) {
        const QTextTableCell cell = table.cellAt(row, column);
        QTextCursor cursor(&r.document);
        cursor.setPosition(cell.firstPosition());
        cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    EXPECT_EQ(cellText(0, 0), "Name");
    EXPECT_EQ(cellText(0, 1), "Size");
    EXPECT_EQ(cellText(1, 0), "a b");
    EXPECT_EQ(cellText(2, 0), "c");
    EXPECT_EQ(cellText(2, 1), "");
    for (int column = 0; column < 2; ++column) {
        const QTextTableCell header = table.cellAt(0, column);
        EXPECT_EQ(header.format().background().color(), colors.quaternaryLabel);
        EXPECT_EQ(header.firstCursorPosition().charFormat().font().weight(), QFont::DemiBold);
        const QTextTableCell body = table.cellAt(1, column);
        EXPECT_EQ(body.format().background().style(), Qt::NoBrush);
        EXPECT_EQ(body.firstCursorPosition().charFormat().font().weight(), QFont::Normal);
    }
    EXPECT_FALSE(r.document.toPlainText().contains("---"));
    // The line after a table stands apart from it; the table follows the paragraph directly.
    EXPECT_EQ(r.document.lastBlock().text(), "after");
    EXPECT_EQ(r.document.lastBlock().blockFormat().topMargin(), 10);
    EXPECT_EQ(r.document.findBlock(table.firstPosition() - 1).text(), "Intro");
    ASSERT_EQ(r.renderer.lines().size(), 5u);
    EXPECT_EQ(r.renderer.lines()[1].table, r.renderer.lines()[4].table);
    EXPECT_EQ(r.renderer.lines()[2].row, 0);
    EXPECT_EQ(r.renderer.lines()[3].row, 1);
}

TEST(MarkdownRenderer, ATableAfterABlankLineGetsASpacerLineAndTwoTablesStayApart)
{
    Rendered r;
    r.renderer.render("Intro\n\n| a |\n| b |\n\n| c |");
    const auto tables = tablesOf(r.document);
    ASSERT_EQ(tables.size(), 2u);
    for (const QTextTable* table : tables) {
        const QTextBlock spacer = r.document.findBlock(table->firstPosition() - 1);
        EXPECT_EQ(spacer.text(), "");
        EXPECT_EQ(spacer.blockFormat().lineHeight(), 8);
    }
    EXPECT_EQ(tables[0]->rows(), 2);
    EXPECT_EQ(tables[1]->rows(), 1);
}

TEST(MarkdownRenderer, OutsideMarkupAndUnsafeLinksStayTextAndOnlyWebAndMailLinksOpen)
{
    struct Case {
        const char* markdown;
        const char* shown;
        QStringList links;
    };
    const Case cases[] = {
        {"<script>alert('x')</script>", "<script>alert('x')</script>", {}},
        {"<b>bold</b> <img src=x onerror=y>", "<b>bold</b> <img src=x onerror=y>", {}},
        {"[run](javascript:alert(1))", "run", {}},
        {"[passwd](file:///etc/passwd)", "passwd", {}},
        {"<javascript:alert(1)>", "<javascript:alert(1)>", {}},
        {"| <i>x</i> | [y](file:///y) |", "<i>x</i>\ny", {}},
        {"[site](https://example.com/a_(b)) and <http://example.org>", "site and http://example.org",
         {"https://example.com/a_(b)", "http://example.org"}},
        {"[mail](mailto:someone@example.com)", "mail", {"mailto:someone@example.com"}},
        {"&lt;b&gt; \\<b>", "&lt;b&gt; <b>", {}},
    };
    for (const Case& c : cases) {
        Rendered r;
        r.renderer.render(QString::fromUtf8(c.markdown));
        QString shown;
        QStringList links;
        for (QTextBlock b = r.document.begin(); b.isValid(); b = b.next()) {
            if (!b.text().isEmpty())
                shown += (shown.isEmpty() ? "" : "\n") + b.text();
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                EXPECT_FALSE(format.isImageFormat()) << c.markdown;
                if (format.isAnchor()) {
                    links << format.anchorHref();
                    EXPECT_EQ(format.foreground().color(), colors.link);
                }
            }
        }
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.markdown;
        EXPECT_EQ(links, c.links) << c.markdown;
    }
}

TEST(MarkdownRenderer, CharactersTheDocumentReadsAsStructureAreShownAsReplacements)
{
    QString text = "a";
    text += QChar(0xFDD0);
    text += QChar(0xD800); // a high surrogate without its pair
    text += "b";
    text += QChar::ParagraphSeparator;
    text += "c\r";
    Rendered r;
    r.renderer.render(text + "\n```\n" + text);
    EXPECT_EQ(r.document.blockCount(), 2);
    EXPECT_EQ(r.document.firstBlock().text(), QString("a\uFFFD\uFFFDb c"));
    EXPECT_TRUE(tablesOf(r.document).empty());
}

TEST(MarkdownRenderer, GrowingTextGivesAtEveryStepTheDocumentOfThatPrefixWithoutRewritingFinishedLines)
{
    const QString answer = QString::fromUtf8(
        "# Plan\n"
        "Some *intro* with `code` and a [link](https://example.com).\n"
        "\n"
        "- first **item**\n"
        "  - nested item\n"
        "        - deepest\n"
        "3) numbered\n"
        "> a quote\n"
        "---\n"
        "| Key | Value |\n"
        "|-----|:-----:|\n"
        "| a | 1 |\n"
        "| b | 2 | extra |\n"
        "after the table\n"
        "```cpp\n"
        "int main() {\n"
        "\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "Done ** almost** here.\n");

    Rendered streamed;
    int smallestChange = 0;
    int removed = 0;
    QObject::connect(&streamed.document, &QTextDocument::contentsChange, [&](int position, int gone, int) {
        smallestChange = std::min(smallestChange, position);
        removed += gone;
    });
    int previousLineStart = 0;
    for (int length = 0; length <= answer.size(); ++length) {
        const QString prefix = answer.left(length);
        // The output of the finished lines is already in place: a step may only take away what the
        // unfinished line wrote, and changes nothing in front of it.
        Rendered finished;
        finished.renderer.render(prefix.left(previousLineStart));
        const int finishedEnd = finished.document.characterCount() - 1;
        smallestChange = INT_MAX;
        removed = 0;

        streamed.renderer.render(prefix);

        ASSERT_EQ(documentShape(streamed.document), renderedOnce(prefix)) << "after " << length << " characters";
        ASSERT_LE(removed, length - previousLineStart + 2) << "after " << length << " characters";
        // A row may widen its table, which adds cells to the rows before it.
        if (smallestChange != INT_MAX && !prefix.mid(previousLineStart).startsWith(u'|')) {
            ASSERT_GE(smallestChange, finishedEnd) << "after " << length << " characters";
        }
        previousLineStart = int(prefix.lastIndexOf(u'\n') + 1);
    }
    EXPECT_EQ(streamed.renderer.lines().size(), size_t(answer.count(u'\n')));
}

TEST(MarkdownRenderer, ATableStartingAtItsDelimiterRowStreamsInSmallPieces)
{
    // The header row has no leading pipe, so it is a paragraph and the table starts with the
    // delimiter row, which keeps no row of its own: when the row after it is written again, the
    // table goes as a whole.
    const QString answer = "Name | Size |\n|---|---|\n| a | 2 |\n| b | 3 | 4 |\n|---|\nafter\n| c |";
    for (const int step : {1, 2, 3, 5}) {
        Rendered streamed;
        for (qsizetype length = 0; length < answer.size() + step; length += step) {
            const QString prefix = answer.left(length);
            streamed.renderer.render(prefix);
            ASSERT_EQ(documentShape(streamed.document), renderedOnce(prefix)) << "step " << step << ", " << length;
        }
        EXPECT_EQ(tablesOf(streamed.document).size(), 2u);
    }
}

TEST(MarkdownRenderer, EmptyCellsKeepTheirFormatsWhenTheRowsOrColumnsAfterThemGo)
{
    // The document hands an empty block the formats of the block removed right after it: here an
    // empty cell beside the row or column that a later render takes away.
    const struct {
        const char* label;
        QString first;
        QString then;
    } cases[] = {
        {"the row being written, after a row with a padding cell", "| a | b |\n|\n| c | d", "| a | b |\n|\n| c | d |\n"},
        {"a rewritten row that had widened the table", " |\n|-2-|---|\n|2", " |\n|---|---|\n|2 |\n"},
    };
    for (const auto& c : cases) {
        Rendered r;
        r.renderer.render(c.first);
        r.renderer.render(c.then);
        EXPECT_EQ(documentShape(r.document), renderedOnce(c.then)) << c.label;
    }
}

TEST(MarkdownRenderer, AChangedEarlierLineDiscardsTheKeptLinesFromItOn)
{
    Rendered r;
    r.renderer.render("| a | b |\n| c | d |\nsame\n");
    const auto table = r.renderer.lines()[0].table;
    r.renderer.render("| a | b |\n| c |\nsame\nnew");
    EXPECT_EQ(documentShape(r.document), renderedOnce("| a | b |\n| c |\nsame\nnew"));
    EXPECT_EQ(r.renderer.lines()[0].table, table);

    r.renderer.render("changed\n| c |\nsame");
    EXPECT_EQ(documentShape(r.document), renderedOnce("changed\n| c |\nsame"));
    EXPECT_EQ(r.renderer.lines()[0].source, "changed");

    r.renderer.render("");
    EXPECT_EQ(documentShape(r.document), renderedOnce(""));
    EXPECT_TRUE(r.renderer.lines().empty());
}

TEST(MarkdownRenderer, NewColoursRewriteTheTextInThem)
{
    Rendered r;
    r.renderer.render("text [link](https://example.com)\n| h |");
    MarkdownRenderer::Colors dark{QColor(240, 240, 240), QColor(100, 180, 255), QColor(255, 255, 255, 26)};
    r.renderer.setColors(dark);
    Rendered expected;
    expected.renderer.setColors(dark);
    expected.renderer.render("text [link](https://example.com)\n| h |");
    EXPECT_EQ(documentShape(r.document), documentShape(expected.document));
    EXPECT_EQ(firstFormat(r.document.firstBlock()).foreground().color(), dark.label);
}
