#include "Infrastructure/Networking/ChatStreamParser.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

QString chunk(const QString& content, const QString& reason = QString())
{
    QString choice = QStringLiteral(R"({"delta":{"content":%1})").arg(content);
    if (!reason.isEmpty())
        choice += QStringLiteral(R"(,"finish_reason":%1)").arg(reason);
    return QStringLiteral(R"({"id":"c","choices":[%1}]})").arg(choice);
}

struct Case {
    const char* label;
    QStringList lines;
    QStringList pieces;
    bool done;
    // The text finish() returns, none for a stream; ignored when it fails.
    std::optional<QString> answer;
    bool fails = false;
};

} // namespace

TEST(ChatStreamParser, LineSequences)
{
    const QStringList pretty
        = QString::fromUtf8(QJsonDocument::fromJson(R"({"choices":[{"message":{"role":"assistant",)"
                                                    R"("content":" Hello,\nworld "},)"
                                                    R"("finish_reason":"stop"}]})")
                                .toJson(QJsonDocument::Indented))
              .split('\n');
    const QList<Case> cases = {
        { "events with a space after the colon",
            { "data: " + chunk("\"Hel\""), "", "data: " + chunk("\"lo\""), "", "data: [DONE]" }, { "Hel", "lo" }, true,
            std::nullopt },
        { "events without spaces, done with trailing blanks",
            { "data:" + chunk("\"a\""), "data:" + chunk("\" b\""), "data:[DONE] \t" }, { "a", " b" }, true,
            std::nullopt },
        { "comments, event names and role-only chunks carry no text",
            { ": keep-alive", "event: message", "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}",
                "data: " + chunk("\"\""), "data: " + chunk("\"x\""), "data: [DONE]" },
            { "x" }, true, std::nullopt },
        { "lines before the first event are dropped", { "", "data: " + chunk("\"x\"") }, { "x" }, false, std::nullopt },
        { "error events and garbage inside a stream are skipped",
            { "data: {\"error\":{\"message\":\"overloaded\"}}", "data: not json", "data: {\"choices\":[]}",
                "data: {\"choices\":[1]}", "data: [1,2]" },
            {}, false, std::nullopt },
        { "cut at the token limit", { "data: " + chunk("\"a\"", "\"length\""), "data: [DONE]" }, { "a" }, true, {},
            true },
        { "a later null reason keeps the last one",
            { "data: " + chunk("\"a\"", "\"length\""), "data: " + chunk("\"b\"", "null") }, { "a", "b" }, false, {},
            true },
        { "stop then null", { "data: " + chunk("\"a\"", "\"stop\""), "data: " + chunk("\"b\"", "null") }, { "a", "b" },
            false, std::nullopt },
        { "a data prefix must start the line", { " data: " + chunk("\"a\"") }, {}, false, {}, true },
        { "plain body over several lines", pretty, {}, false, " Hello,\nworld " },
        { "plain body cut at the limit",
            { R"({"choices":[{"message":{"content":"complete"},"finish_reason":"length"}]})" }, {}, false, {}, true },
        { "plain body with empty content", { R"({"choices":[{"message":{"content":""}}]})" }, {}, false, "" },
        { "plain error object", { R"({"error":{"message":"invalid key"}})" }, {}, false, {}, true },
        { "plain message without content", { R"({"choices":[{"message":{"content":null}}]})" }, {}, false, {}, true },
        { "a page of text", { "<html>", "Bad gateway", "</html>" }, {}, false, {}, true },
        { "empty body", {}, {}, false, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChatStreamParser parser;
        QStringList pieces;
        for (const QString& line : c.lines)
            if (auto piece = parser.feed(line))
                pieces.append(*piece);
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(parser.done, c.done);
        const auto result = parser.finish();
        if (c.fails) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), ServiceError::invalidResponse());
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.value(), c.answer);
        }
    }
}
