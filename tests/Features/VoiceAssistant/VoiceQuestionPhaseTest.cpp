#include "Features/VoiceAssistant/VoiceQuestionPhase.h"

#include <gtest/gtest.h>

TEST(VoiceQuestionPhase, PhasesAreEqualByCaseAndTheirOwnPayloadOnly)
{
    using Phase = VoiceQuestionPhase;
    // A payload field left over from another case does not count.
    Phase closedWithLeftovers = Phase::speechError("Old");
    closedWithLeftovers.kind = Phase::Kind::closed;
    closedWithLeftovers.automatic = true;

    struct Case {
        const char* label;
        Phase a;
        Phase b;
        bool equal;
    };
    const QList<Case> cases = {
        { "recognising, same flag", Phase::recognizing(false), Phase::recognizing(false), true },
        { "recognising, other flag", Phase::recognizing(true), Phase::recognizing(false), false },
        { "speech errors, same text", Phase::speechError("No speech"), Phase::speechError("No speech"), true },
        { "speech errors, other text", Phase::speechError("No speech"), Phase::speechError("Failed"), false },
        { "closed with leftovers", closedWithLeftovers, Phase::closed(), true },
        { "different cases", Phase::recording(), Phase::conversation(), false },
        { "no model", Phase::noModel(), Phase::noModel(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    EXPECT_TRUE(Phase().isClosed());
    EXPECT_FALSE(Phase::speechError("x").isClosed());
}
