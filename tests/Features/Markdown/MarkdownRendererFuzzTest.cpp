#include "Features/Markdown/DocumentShape.h"
#include "Features/Markdown/MarkdownRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QRandomGenerator>
#include <QTextDocument>

#include <gtest/gtest.h>

// Answers come from language models and agents: whatever they hold must render, streamed or whole,
// without crashing and in bounded time. These tests run under the sanitizer build; the number of
// random inputs is small by default and can be raised with TOLVANE_FUZZ_INPUTS (and the run
// repeated with TOLVANE_FUZZ_SEED) for a longer search.

namespace {

const MarkdownRenderer::Colors colors{Qt::black, Qt::blue, QColor(0, 0, 0, 26)};

struct Rendered {
    QTextDocument document;
    MarkdownRenderer renderer{document, colors};
};

QString repeated(const QString& piece, int count)
{
    QString text;
    text.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Pieces of the syntax and of what breaks text handling, so random texts hit the interesting paths.
const QStringList pieces{
    "\n", "\n", "\n\n", " ", "  ", "\t", "a", "word ", "é", "😀", "#", "## ", "####### ", "- ", "  - ", "\t\t* ",
    "1. ", "99) ", "> ", ">>", "```", "```cpp\n", "`", "``", "*", "**", "***", "_", "__", "~", "~~", "\\", "[", "]",
    "](", "(", ")", "https://example.com", "javascript:x", "<", ">", "<https://a.b>", "<b>", "|", "| ", " |",
    "|---|", ":-:", "---", "***\n", "Name | Size |\n", "\n|---|---|\n", QString(QChar(0xD800)),
    QString(QChar(0xDC00)), QString(QChar(0xFDD0)), QString(QChar(0xFDD1)), QString(QChar(0xFFFC)),
    QString(QChar::ParagraphSeparator), "\r", QString(QChar(0)),
};

QString randomText(QRandomGenerator& random)
{
    QString text;
    const int count = int(random.bounded(80));
    for (int i = 0; i < count; ++i)
        text += pieces[int(random.bounded(pieces.size()))];
    return text;
}

} // namespace

TEST(MarkdownRendererFuzz, RandomTextsStreamedAndEditedEndAsTheyRenderAtOnce)
{
    const int inputs = qEnvironmentVariableIsSet("TOLVANE_FUZZ_INPUTS") ? qEnvironmentVariableIntValue("TOLVANE_FUZZ_INPUTS") : 150;
    const quint32 seed = qEnvironmentVariableIsSet("TOLVANE_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("TOLVANE_FUZZ_SEED")) : 30u;
    QRandomGenerator random(seed);
    for (int input = 0; input < inputs; ++input) {
        const QString text = randomText(random);
        Rendered streamed;
        for (qsizetype at = 0; at < text.size();) {
            at = std::min(text.size(), at + 1 + qsizetype(random.bounded(10)));
            QString step = text.left(at);
            // Now and then an earlier line changes, as when an answer is rewritten.
            if (!step.isEmpty() && random.bounded(6) == 0)
                step[qsizetype(random.bounded(int(step.size())))] = pieces[int(random.bounded(pieces.size()))].front();
            streamed.renderer.render(step);
        }
        streamed.renderer.render(text);
        streamed.document.setTextWidth(200);
        EXPECT_GE(streamed.document.documentLayout()->documentSize().height(), 0);

        Rendered once;
        once.renderer.render(text);
        ASSERT_EQ(documentShape(streamed.document), documentShape(once.document))
            << "seed " << seed << ", input " << input << ": " << text.toStdString();
    }
}

// Answers arrive a piece at a time: every prefix of a text is rendered in turn, each one right after
// the one a character shorter, and the end looks as the whole text rendered at once.
TEST(MarkdownRendererFuzz, EveryGrowingPrefixOfRandomTextsRenders)
{
    const int inputs = qEnvironmentVariableIsSet("TOLVANE_FUZZ_INPUTS") ? qEnvironmentVariableIntValue("TOLVANE_FUZZ_INPUTS") : 150;
    const quint32 seed = qEnvironmentVariableIsSet("TOLVANE_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("TOLVANE_FUZZ_SEED")) : 31u;
    QRandomGenerator random(seed);
    for (int input = 0; input < inputs; ++input) {
        const QString text = randomText(random);
        Rendered streamed;
        for (qsizetype length = 1; length <= text.size(); ++length) {
            streamed.renderer.render(text.left(length));
            // At the end of each line the rows and blocks kept so far are compared with a fresh render.
            if (text[length - 1] == u'\n') {
                Rendered once;
                once.renderer.render(text.left(length));
                ASSERT_EQ(documentShape(streamed.document), documentShape(once.document))
                    << "seed " << seed << ", input " << input << ", prefix " << length << ": " << text.toStdString();
            }
        }
        Rendered once;
        once.renderer.render(text);
        ASSERT_EQ(documentShape(streamed.document), documentShape(once.document))
            << "seed " << seed << ", input " << input << ": " << text.toStdString();
    }
}

TEST(MarkdownRendererFuzz, HostileTextsRender)
{
    QString unpaired;
    for (int i = 0; i < 20000; ++i)
        unpaired += QChar(char16_t(0xD800 + (i * 7919) % 0x800));
    const std::vector<std::pair<const char*, QString>> cases{
        {"a million backticks", "x" + QString(1'000'000, u'`')},
        {"backtick runs of every length", repeated("a`", 1) + [] {
             QString runs;
             for (int n = 1; n < 1400; ++n)
                 runs += QString(n, u'`') + "b";
             return runs;
         }()},
        {"a million asterisks", QString(1'000'000, u'*') + "a"},
        {"alternating emphasis", repeated("*a _b ", 50000)},
        {"unclosed links", repeated("[a](b", 100000)},
        {"unclosed brackets", QString(200000, u'[') + repeated("](", 100000)},
        {"unclosed autolinks", repeated("<https://a", 100000)},
        {"10,000 nested list markers", repeated("- ", 10000) + "x"},
        {"10,000 list items in and out", [] {
             QString lines;
             for (int i = 0; i < 10000; ++i)
                 lines += QString(i % 40, u' ') + "- item\n";
             return lines;
         }()},
        {"a row of 5,000 cells", "| " + repeated("cell | ", 5000) + "\n| " + repeated("--- | ", 5000) + "\n| x |"},
        {"unpaired surrogates", unpaired + "\n```\n" + unpaired + "\n| " + unpaired + " |"},
    };
    for (const auto& [name, text] : cases) {
        Rendered r;
        r.renderer.render(text);
        EXPECT_GT(r.document.characterCount(), 1) << name;
    }
}
