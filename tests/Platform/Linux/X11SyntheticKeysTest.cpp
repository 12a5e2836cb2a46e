#include "Platform/Linux/X11SyntheticKeys.h"

#include <gtest/gtest.h>

namespace
{

constexpr std::uint8_t controlL = 37, keyV = 55;

class X11SyntheticKeysTest : public ::testing::Test
{
protected:
    double now = 100;
    X11SyntheticKeys keys { [this] { return now; } };
};

} // namespace

TEST_F(X11SyntheticKeysTest, EachSentEventMatchesOnceByKeyAndDirection)
{
    keys.willSend(controlL, true);
    keys.willSend(keyV, true);
    keys.willSend(keyV, false);
    keys.willSend(controlL, false);

    EXPECT_TRUE(keys.take(controlL, true));
    EXPECT_FALSE(keys.take(controlL, true)) << "the user's own press of the same key";
    EXPECT_TRUE(keys.take(keyV, true));
    EXPECT_TRUE(keys.take(keyV, false));
    EXPECT_TRUE(keys.take(controlL, false));
    EXPECT_FALSE(keys.take(controlL, false));
    EXPECT_FALSE(keys.take(keyV, true));
}

TEST_F(X11SyntheticKeysTest, EventsNeverSeenAreForgottenSoTheUsersLaterKeysCount)
{
    keys.willSend(controlL, true);
    now += 1.5;
    keys.willSend(keyV, true);
    now += 1;
    EXPECT_FALSE(keys.take(controlL, true));
    EXPECT_TRUE(keys.take(keyV, true));
}
