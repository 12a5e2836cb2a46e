#include "Features/Speech/TranscriptAccumulator.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

QJsonObject sentence(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(TranscriptAccumulatorTest, JoinsSentencesInOrderWithASpaceOnlyBetweenLatinLetters)
{
    struct Case {
        const char* name;
        std::vector<const char*> updates;
        const char* text;
    };
    const Case cases[] = {
        { "nothing yet", {}, "" },
        { "two English words", { R"({"sentence_id":1,"text":"hello"})", R"({"sentence_id":2,"text":"world"})" },
            "hello world" },
        { "two Chinese sentences", { R"({"sentence_id":1,"text":"你好。"})", R"({"sentence_id":2,"text":"世界"})" },
            "你好。世界" },
        { "after a comma", { R"({"sentence_id":1,"text":"well,"})", R"({"sentence_id":2,"text":"yes"})" }, "well,yes" },
        { "before a digit", { R"({"sentence_id":1,"text":"room"})", R"({"sentence_id":2,"text":"42"})" }, "room42" },
        { "Latin after Chinese", { R"({"sentence_id":1,"text":"我用"})", R"({"sentence_id":2,"text":"Qt"})" },
            "我用Qt" },
        { "numbered out of order", { R"({"sentence_id":2,"text":"second"})", R"({"sentence_id":1,"text":"first"})" },
            "first second" },
        { "ten after nine, numerically", { R"({"sentence_id":10,"text":"ten"})", R"({"sentence_id":9,"text":"nine"})" },
            "nine ten" },
        { "an empty sentence in the middle",
            { R"({"sentence_id":1,"text":"a"})", R"({"sentence_id":2,"text":""})", R"({"sentence_id":3,"text":"b"})" },
            "a b" },
        { "a growing sentence keeps its latest text",
            { R"({"sentence_id":1,"text":"hel"})", R"({"sentence_id":1,"text":"hello there"})" }, "hello there" },
        { "a final sentence is never overwritten",
            { R"({"sentence_id":1,"text":"done","sentence_end":true})", R"({"sentence_id":1,"text":"changed"})" },
            "done" },
        { "a sentence_end that is not a boolean leaves it open",
            { R"({"sentence_id":1,"text":"open","sentence_end":"true"})", R"({"sentence_id":1,"text":"still open"})" },
            "still open" },
        { "a heartbeat changes nothing",
            { R"({"sentence_id":1,"text":"kept"})", R"({"heartbeat":true})",
                R"({"heartbeat":true,"sentence_id":1,"text":"x"})" },
            "kept" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptAccumulator accumulator;
        for (const char* update : c.updates)
            EXPECT_EQ(accumulator.update(sentence(update)), std::nullopt);
        EXPECT_EQ(accumulator.text(), QString::fromUtf8(c.text));
    }
}

TEST(TranscriptAccumulatorTest, MalformedSentencesAreRefusedAndChangeNothing)
{
    const char* malformed[] = {
        R"({"sentence_id":0,"text":"zero"})",
        R"({"sentence_id":-1,"text":"negative"})",
        R"({"sentence_id":1.5,"text":"fraction"})",
        R"({"sentence_id":"1","text":"string"})",
        R"({"sentence_id":1e12,"text":"too large"})",
        R"({"sentence_id":1})",
        R"({"sentence_id":1,"text":7})",
        R"({"text":"no number"})",
        R"({"heartbeat":false,"text":"not a heartbeat"})",
        R"({"heartbeat":"true","text":"heartbeat as a string"})",
    };
    for (const char* update : malformed) {
        SCOPED_TRACE(update);
        TranscriptAccumulator accumulator;
        ASSERT_EQ(accumulator.update(sentence(R"({"sentence_id":1,"text":"before"})")), std::nullopt);
        const TranscriptAccumulator before = accumulator;
        EXPECT_EQ(accumulator.update(sentence(update)), ServiceError::invalidResponse());
        EXPECT_EQ(accumulator, before);
    }
}

TEST(TranscriptAccumulatorTest, TracksWhetherEverySentenceIsFinal)
{
    TranscriptAccumulator accumulator;
    EXPECT_TRUE(accumulator.allFinal());
    accumulator.update(sentence(R"({"sentence_id":1,"text":"a","sentence_end":true})"));
    accumulator.update(sentence(R"({"sentence_id":2,"text":"b"})"));
    EXPECT_FALSE(accumulator.allFinal());
    accumulator.update(sentence(R"({"sentence_id":2,"text":"b.","sentence_end":true})"));
    EXPECT_TRUE(accumulator.allFinal());
}

TEST(TranscriptAccumulatorTest, RefusesToGrowWithoutBound)
{
    TranscriptAccumulator accumulator;
    for (int i = 1; i <= TranscriptAccumulator::maximumSentences; ++i)
        ASSERT_EQ(accumulator.update(QJsonObject { { "sentence_id", i }, { "text", "x" } }), std::nullopt);
    EXPECT_EQ(
        accumulator.update(QJsonObject { { "sentence_id", 5000 }, { "text", "x" } }), ServiceError::invalidResponse());
    // A known sentence may still grow.
    EXPECT_EQ(accumulator.update(QJsonObject { { "sentence_id", 1 }, { "text", "xy" } }), std::nullopt);
    const QString huge(TranscriptAccumulator::maximumCharacters, u'y');
    EXPECT_EQ(
        accumulator.update(QJsonObject { { "sentence_id", 2 }, { "text", huge } }), ServiceError::invalidResponse());
}
