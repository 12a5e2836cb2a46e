#include "Features/Speech/ASRTranscriptSegment.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

std::optional<ASRTranscriptSegment> parse(const char* json)
{
    return ASRTranscriptSegment::parse(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(ASRTranscriptSegmentTest, RefusesUnusableTimesAndText)
{
    const char* refused[] = {
        R"({"start":3.0,"end":2.0,"text":"backwards"})",
        R"({"start":-0.5,"end":2.0,"text":"before the audio"})",
        R"({"start":0,"end":86400.5,"text":"past one day"})",
        R"({"start":"0","end":1,"text":"start as a string"})",
        R"({"start":0,"text":"no end"})",
        R"({"start":0,"end":1,"text":"   \n"})",
        R"({"start":0,"end":1,"text":5})",
        R"({"start":0,"end":1})",
    };
    for (const char* json : refused) {
        SCOPED_TRACE(json);
        EXPECT_EQ(parse(json), std::nullopt);
    }
}

TEST(ASRTranscriptSegmentTest, KeepsTimesAndTrimmedTextWithAFreshIdentity)
{
    const auto first = parse(R"({"start":0,"end":86400,"text":"  whole day \n","id":7})");
    const auto second = parse(R"({"start":2.5,"end":2.5,"text":"instant"})");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->start, 0);
    EXPECT_EQ(first->end, 86400);
    EXPECT_EQ(first->text, "whole day");
    EXPECT_FALSE(first->id.isNull());
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(second->start, 2.5);
}

TEST(ASRTranscriptSegmentTest, FlagsDoubtfulSegmentsForReview)
{
    struct Case {
        const char* json;
        bool needsReview;
    };
    const Case cases[] = {
        { R"({"start":0,"end":20,"text":"abcdefghijkl"})", true },
        { R"({"start":0,"end":14,"text":"abcdefghijkl"})", false },
        { R"({"start":0,"end":15,"text":"abcdefghijklmno"})", false },
        { R"({"start":0,"end":15,"text":"abcdefghijklmn"})", true },
        // Digits, punctuation and spaces are not letters; Chinese characters and combining marks are.
        { R"({"start":0,"end":16,"text":"1234567890 12345 !!!"})", true },
        { R"({"start":0,"end":16,"text":"一二三四五六七八九十一二三四五六"})", false },
        { R"({"start":0,"end":4,"text":"ok","no_speech_prob":0.6})", false },
        { R"({"start":0,"end":4,"text":"ok","no_speech_prob":0.61})", true },
        { R"({"start":0,"end":4,"text":"ok","avg_logprob":-1.0})", false },
        { R"({"start":0,"end":4,"text":"ok","avg_logprob":-1.01})", true },
        { R"({"start":0,"end":4,"text":"ok","no_speech_prob":"0.9","avg_logprob":"-3"})", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto segment = parse(c.json);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->needsReview, c.needsReview);
    }
}
