#include "Features/Markdown/MarkdownInlineParser.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

enum Flag { strongFlag, emphasisFlag, strikethroughFlag, flagCount };

struct Node {
    QString text;
    bool code = false;
    QUrl link;
};

// A run of "*", "_" or "~" that may open or close emphasis, kept in a list threaded through the
// vector so that removal costs nothing; indices grow in text order, which the searches rely on.
struct Delimiter {
    QChar character;
    int node = 0;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    int previous = -1;
    int next = -1;
};

struct Bracket {
    int node = 0;
    int delimiterBottom = -1;
};

struct Interval {
    int first = 0;
    int last = 0;
    Flag flag = strongFlag;
};

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}

bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }

bool sameStyle(const MarkdownInlineParser::Run& a, const MarkdownInlineParser::Run& b)
{
    return a.strong == b.strong && a.emphasis == b.emphasis && a.strikethrough == b.strikethrough
        && a.code == b.code && a.link == b.link;
}

// Appends text in the style of `style`, extending the last run when it has the same style.
void append(std::vector<MarkdownInlineParser::Run>& runs, const MarkdownInlineParser::Run& style, QStringView text)
{
    if (!runs.empty() && sameStyle(runs.back(), style)) {
        runs.back().text += text;
        return;
    }
    MarkdownInlineParser::Run run = style;
    run.text = text.toString();
    runs.push_back(std::move(run));
}

class Parser {
public:
    explicit Parser(const QString& source)
        : s(source)
        , n(int(source.size()))
        // Link tails and autolinks are scanned character by character; one budget for the whole
        // line keeps a line full of unclosed "](" from costing quadratic time.
        , scanBudget(2 * qint64(source.size()) + 4096)
    {
    }

    std::vector<MarkdownInlineParser::Run> parse()
    {
        int i = 0;
        while (i < n) {
            const QChar c = s[i];
            if (c == u'\\' && i + 1 < n && isAsciiPunctuation(s[i + 1])) {
                text.append(s[i + 1]);
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(i);
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = delimiterRun(i);
            } else if (c == u'[') {
                flush();
                nodes.push_back({QStringLiteral("["), false, {}});
                brackets.push_back({int(nodes.size()) - 1, lastDelimiter});
                ++i;
            } else if (c == u']' || c == u'<') {
                const int end = c == u']' ? closeBracket(i) : autolink(i);
                if (end < 0) {
                    text.append(c);
                    ++i;
                } else {
                    i = end;
                }
            } else {
                text.append(c);
                ++i;
            }
        }
        flush();
        processEmphasis(-1);
        return runs();
    }

private:
    void flush()
    {
        if (text.isEmpty())
            return;
        nodes.push_back({text, false, {}});
        text.clear();
    }

    int codeSpan(int start)
    {
        int length = 1;
        while (start + length < n && s[start + length] == u'`')
            ++length;
        const int closer = codeCloser(start + length, length);
        if (closer < 0) {
            text.append(QStringView(s).mid(start, length));
            return start + length;
        }
        QString content = s.mid(start + length, closer - start - length);
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' '
            && content.trimmed().size() > 0) {
            content = content.mid(1, content.size() - 2);
        }
        flush();
        nodes.push_back({content, true, {}});
        return closer + length;
    }

    // The first backtick run of exactly `length` at or after `from`. Runs are indexed once per line
    // by length, so a line of many backticks is not searched again for every opener.
    int codeCloser(int from, int length)
    {
        if (!backtickRunsIndexed) {
            backtickRunsIndexed = true;
            for (int i = 0; i < n;) {
                if (s[i] != u'`') {
                    ++i;
                    continue;
                }
                int j = i;
                while (j < n && s[j] == u'`')
                    ++j;
                backtickRuns[j - i].push_back(i);
                i = j;
            }
        }
        const auto found = backtickRuns.find(length);
        if (found == backtickRuns.end())
            return -1;
        const auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
        return at == found->second.end() ? -1 : *at;
    }

    int delimiterRun(int start)
    {
        const QChar c = s[start];
        int length = 1;
        while (start + length < n && s[start + length] == c)
            ++length;
        flush();
        nodes.push_back({s.mid(start, length), false, {}});
        // Strike-through takes one or two tildes; longer runs are text.
        if (c == u'~' && length > 2)
            return start + length;

        const QChar before = start > 0 ? s[start - 1] : QChar(u' ');
        const QChar after = start + length < n ? s[start + length] : QChar(u' ');
        const bool leftFlanking = !after.isSpace()
            && (!isPunctuation(after) || before.isSpace() || isPunctuation(before));
        const bool rightFlanking = !before.isSpace()
            && (!isPunctuation(before) || after.isSpace() || isPunctuation(after));
        Delimiter d;
        d.character = c;
        d.node = int(nodes.size()) - 1;
        d.count = d.originalCount = length;
        if (c == u'_') {
            d.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            d.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else {
            d.canOpen = leftFlanking;
            d.canClose = rightFlanking;
        }
        if (d.canOpen || d.canClose) {
            d.previous = lastDelimiter;
            delimiters.push_back(d);
            const int index = int(delimiters.size()) - 1;
            if (lastDelimiter >= 0)
                delimiters[lastDelimiter].next = index;
            lastDelimiter = index;
        }
        return start + length;
    }

    void unlink(int index)
    {
        Delimiter& d = delimiters[index];
        if (d.previous >= 0)
            delimiters[d.previous].next = d.next;
        if (d.next >= 0)
            delimiters[d.next].previous = d.previous;
        else
            lastDelimiter = d.previous;
    }

    static int kindOf(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

    static int slotOf(const Delimiter& d)
    {
        if (d.character == u'~')
            return d.count;
        return (d.canOpen ? 3 : 0) + d.originalCount % 3;
    }

    // Pairs the delimiters above `bottom` into emphasis, strong and strike-through, then drops them.
    // The lowest opener already searched for each kind of closer is remembered, which keeps the
    // search linear on runs of unmatched delimiters.
    void processEmphasis(int bottom)
    {
        std::array<std::array<int, 6>, 3> openersBottom;
        for (auto& kind : openersBottom)
            kind.fill(bottom);

        int closer = -1;
        for (int d = lastDelimiter; d > bottom; d = delimiters[d].previous)
            closer = d;

        while (closer >= 0) {
            Delimiter& c = delimiters[closer];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            int& searchedTo = openersBottom[kindOf(c.character)][slotOf(c)];
            const int floor = std::max(bottom, searchedTo);
            int opener = c.previous;
            for (; opener > floor; opener = delimiters[opener].previous) {
                const Delimiter& o = delimiters[opener];
                if (o.character != c.character || !o.canOpen)
                    continue;
                if (c.character == u'~') {
                    if (o.count == c.count)
                        break;
                    continue;
                }
                const bool sumOfThree = (o.canClose || c.canOpen)
                    && (o.originalCount + c.originalCount) % 3 == 0
                    && !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0);
                if (!sumOfThree)
                    break;
            }
            if (opener <= floor) {
                searchedTo = c.previous;
                const int next = c.next;
                if (!c.canOpen)
                    unlink(closer);
                closer = next;
                continue;
            }

            Delimiter& o = delimiters[opener];
            const int use = c.character == u'~' ? c.count : (o.count >= 2 && c.count >= 2 ? 2 : 1);
            const Flag flag = c.character == u'~' ? strikethroughFlag : use == 2 ? strongFlag : emphasisFlag;
            if (c.node - o.node > 1)
                intervals.push_back({o.node + 1, c.node - 1, flag});
            o.count -= use;
            c.count -= use;
            nodes[o.node].text.chop(use);
            nodes[c.node].text.remove(0, use);
            o.next = closer;
            c.previous = opener;
            if (o.count == 0)
                unlink(opener);
            if (c.count == 0) {
                const int next = c.next;
                unlink(closer);
                closer = next;
            }
        }
        while (lastDelimiter > bottom)
            unlink(lastDelimiter);
    }

    bool spend()
    {
        return --scanBudget >= 0;
    }

    void skipBlanks(int& j)
    {
        while (j < n && (s[j] == u' ' || s[j] == u'\t') && spend())
            ++j;
    }

    // "](destination "title")" after the "]" at `at`; the index after the ")" or -1.
    int closeBracket(int at)
    {
        if (brackets.empty())
            return -1;
        const Bracket bracket = brackets.back();
        brackets.pop_back();
        if (at + 1 >= n || s[at + 1] != u'(')
            return -1;

        int j = at + 2;
        skipBlanks(j);
        QString destination;
        if (j < n && s[j] == u'<') {
            int k = j + 1;
            while (k < n && s[k] != u'>' && s[k] != u'<' && spend())
                ++k;
            if (k >= n || s[k] != u'>')
                return -1;
            destination = s.mid(j + 1, k - j - 1);
            j = k + 1;
        } else {
            int depth = 0;
            int k = j;
            while (k < n && spend()) {
                const QChar c = s[k];
                if (c.isSpace())
                    break;
                if (c == u'\\' && k + 1 < n && isAsciiPunctuation(s[k + 1])) {
                    destination.append(s[k + 1]);
                    k += 2;
                    continue;
                }
                if (c == u'(') {
                    ++depth;
                } else if (c == u')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
                destination.append(c);
                ++k;
            }
            j = k;
        }
        skipBlanks(j);
        if (j < n && (s[j] == u'"' || s[j] == u'\'' || s[j] == u'(')) {
            const QChar close = s[j] == u'(' ? QChar(u')') : s[j];
            int k = j + 1;
            while (k < n && s[k] != close && spend())
                k += (s[k] == u'\\' && k + 1 < n) ? 2 : 1;
            if (k >= n || s[k] != close)
                return -1;
            j = k + 1;
            skipBlanks(j);
        }
        if (j >= n || s[j] != u')' || scanBudget < 0)
            return -1;

        flush();
        processEmphasis(bracket.delimiterBottom);
        nodes[bracket.node].text.clear();
        const QUrl url(destination.trimmed(), QUrl::StrictMode);
        if (MarkdownInlineParser::isOpenable(url)) {
            for (int k = bracket.node + 1; k < int(nodes.size()); ++k)
                nodes[k].link = url;
        }
        // Links do not nest: the brackets before this one can no longer open one.
        brackets.clear();
        return j + 1;
    }

    // "<scheme:address>"; the index after the ">" or -1. Only openable addresses become links.
    int autolink(int at)
    {
        int k = at + 1;
        while (k < n && k - at <= 33 && (s[k].isLetterOrNumber() || s[k] == u'+' || s[k] == u'.' || s[k] == u'-')
               && s[k].unicode() < 128)
            ++k;
        if (k - at - 1 < 2 || k >= n || s[k] != u':' || !s[at + 1].isLetter())
            return -1;
        while (k < n && s[k] != u'>' && s[k] != u'<' && !s[k].isSpace() && spend())
            ++k;
        if (k >= n || s[k] != u'>')
            return -1;
        const QString address = s.mid(at + 1, k - at - 1);
        const QUrl url(address, QUrl::StrictMode);
        if (!MarkdownInlineParser::isOpenable(url))
            return -1;
        flush();
        nodes.push_back({address, false, url});
        return k + 1;
    }

    std::vector<MarkdownInlineParser::Run> runs() const
    {
        std::array<std::vector<int>, flagCount> change;
        for (auto& c : change)
            c.assign(nodes.size() + 1, 0);
        for (const Interval& interval : intervals) {
            ++change[interval.flag][interval.first];
            --change[interval.flag][interval.last + 1];
        }
        std::vector<MarkdownInlineParser::Run> result;
        std::array<int, flagCount> depth{};
        for (size_t i = 0; i < nodes.size(); ++i) {
            for (int f = 0; f < flagCount; ++f)
                depth[f] += change[f][i];
            const Node& node = nodes[i];
            if (node.text.isEmpty())
                continue;
            MarkdownInlineParser::Run run;
            run.strong = depth[strongFlag] > 0;
            run.emphasis = depth[emphasisFlag] > 0;
            run.strikethrough = depth[strikethroughFlag] > 0;
            run.code = node.code;
            run.link = node.link;
            append(result, run, node.text);
        }
        return result;
    }

    const QString& s;
    const int n;
    qint64 scanBudget;
    QString text;
    std::vector<Node> nodes;
    std::vector<Delimiter> delimiters;
    int lastDelimiter = -1;
    std::vector<Bracket> brackets;
    std::vector<Interval> intervals;
    bool backtickRunsIndexed = false;
    std::map<int, std::vector<int>> backtickRuns;
};

// Text between two "**" that the parse left as text becomes strong and loses its markers. Code
// counts as a barrier, so code keeps its asterisks.
std::vector<MarkdownInlineParser::Run> emphasizeLeftoverStrong(std::vector<MarkdownInlineParser::Run> runs)
{
    QString masked;
    for (const auto& run : runs)
        masked += run.code ? QString(run.text.size(), u'\n') : run.text;
    if (!masked.contains(QLatin1String("**")))
        return runs;

    const int n = int(masked.size());
    std::vector<char> removed(n, 0);
    std::vector<char> strong(n, 0);
    bool found = false;
    for (int p = 0; p + 1 < n;) {
        if (masked[p] != u'*' || masked[p + 1] != u'*') {
            ++p;
            continue;
        }
        int q = p + 2;
        while (q < n && masked[q] != u'*' && masked[q] != u'\n')
            ++q;
        if (q > p + 2 && q + 1 < n && masked[q] == u'*' && masked[q + 1] == u'*') {
            removed[p] = removed[p + 1] = removed[q] = removed[q + 1] = 1;
            std::fill(strong.begin() + p + 2, strong.begin() + q, 1);
            found = true;
            p = q + 2;
        } else {
            p = q > p + 2 ? q : p + 1;
        }
    }
    if (!found)
        return runs;

    std::vector<MarkdownInlineParser::Run> result;
    int offset = 0;
    for (const auto& run : runs) {
        MarkdownInlineParser::Run style = run;
        style.text.clear();
        for (int i = 0; i < run.text.size(); ++i, ++offset) {
            if (removed[offset])
                continue;
            style.strong = run.strong || strong[offset];
            append(result, style, QStringView(run.text).mid(i, 1));
        }
    }
    return result;
}

} // namespace

std::vector<MarkdownInlineParser::Run> MarkdownInlineParser::parse(const QString& text)
{
    return emphasizeLeftoverStrong(Parser(text).parse());
}

bool MarkdownInlineParser::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}
