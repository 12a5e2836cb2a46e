#include "Features/Markdown/MarkdownInlineParser.h"

#include <gtest/gtest.h>

namespace {

// The runs in a compact form: each run's text wrapped in the letters of its styles, S strong,
// E emphasis, X strike-through, C code, L<address> link; runs joined by "|".
QString described(const std::vector<MarkdownInlineParser::Run>& runs)
{
    QStringList parts;
    for (const auto& run : runs) {
        QString tags;
        if (run.strong)
            tags += "S";
        if (run.emphasis)
            tags += "E";
        if (run.strikethrough)
            tags += "X";
        if (run.code)
            tags += "C";
        if (!run.link.isEmpty())
            tags += "L<" + run.link.toString() + ">";
        parts << (tags.isEmpty() ? run.text : tags + "(" + run.text + ")");
    }
    return parts.join("|");
}

} // namespace

TEST(MarkdownInlineParser, ParsesMarkupInsideALine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"},
        {"a **b** c", "a |S(b)| c"},
        {"*em* and _em_ and __strong__", "E(em)| and |E(em)| and |S(strong)"},
        {"***both***", "SE(both)"},
        {"*a **b** c*", "E(a )|SE(b)|E( c)"},
        {"**a*", "*|E(a)"},
        {"snake_case_name and 2*3*4", "snake_case_name and 2|E(3)|4"},
        {"a * b * c", "a * b * c"},
        {"~~gone~~ ~one~ ~~~three~~~", "X(gone)| |X(one)| ~~~three~~~"},
        {"`co*de*` and ``a ` b``", "C(co*de*)| and |C(a ` b)"},
        {"unclosed `code and ``two", "unclosed `code and ``two"},
        {"\\*not em\\* \\`x\\`", "*not em* `x`"},
        {"[site](https://example.com/a_(b))", "L<https://example.com/a_(b)>(site)"},
        {"[**bold** link](http://x.org \"title\")", "SL<http://x.org>(bold)|L<http://x.org>( link)"},
        {"[a [b](https://b.c) c](https://d.e)", "[a |L<https://b.c>(b)| c](https://d.e)"},
        {"[not a link] (https://x.y)", "[not a link] (https://x.y)"},
        {"see <https://e.com/x?y=1>.", "see |L<https://e.com/x?y=1>(https://e.com/x?y=1)|."},
        {"[x](javascript:alert(1)) [f](file:///etc/passwd) [r](relative/path)", "x f r"},
        {"<script>alert(1)</script> <b>b</b>", "<script>alert(1)</script> <b>b</b>"},
        // Strong markers the parse leaves as text still make strong text; code keeps its own.
        {"** a** and **b **", "S( a)| and |S(b )"},
        {"`**x**` **y**", "C(**x**)| |S(y)"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(described(MarkdownInlineParser::parse(QString::fromUtf8(markdown))), QString::fromUtf8(expected))
            << markdown;
}

TEST(MarkdownInlineParser, OpensOnlyWebAndMailAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com", true}, {"HTTP://EXAMPLE.COM/x", true}, {"mailto:a@b.c", true},
        {"http://", false},            {"mailto:", false},             {"javascript:alert(1)", false},
        {"file:///etc/passwd", false}, {"data:text/html,x", false},    {"ftp://x.y", false},
        {"relative/path", false},
    };
    for (const auto& [address, openable] : cases)
        EXPECT_EQ(MarkdownInlineParser::isOpenable(QUrl(address)), openable) << address;
}
