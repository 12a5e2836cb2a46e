#pragma once

#include <QString>
#include <QUrl>

#include <vector>

// The markup inside one line of an answer: emphasis, strong, strike-through, code spans, links and
// autolinks, with backslash escapes. Everything else, HTML included, stays literal text. The parser
// runs in time close to linear in the length of the line whatever it holds, since answers come from
// language models and agents and are read as they stream.
class MarkdownInlineParser {
public:
    MarkdownInlineParser() = delete;

    struct Run {
        QString text;
        bool strong = false;
        bool emphasis = false;
        bool strikethrough = false;
        bool code = false;
        // Set only for a link whose address the application may open (http, https, mailto); the text
        // of any other link is a plain run.
        QUrl link;

        bool operator==(const Run&) const = default;
    };

    // The runs of text in order, adjacent runs of the same style merged. Strong markers that the
    // parse left as text ("** a**") are applied afterwards: the text between two "**" with no "*"
    // between them is strong and the markers go; code runs are never touched.
    static std::vector<Run> parse(const QString& text);

    // Whether a link to the address may be shown as one.
    static bool isOpenable(const QUrl& url);
};
