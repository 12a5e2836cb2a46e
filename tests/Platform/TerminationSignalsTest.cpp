#include "Platform/TerminationSignals.h"
#include "Support/DesktopTools.h"

#include <csignal>

#include <gtest/gtest.h>

using DesktopTools::waitUntil;

TEST(TerminationSignals, EachWayOfEndingTheProcessArrivesAsOneCallOnTheMainThread)
{
    TerminationSignals signals_;
    int calls = 0;
    signals_.onSignal = [&] { ++calls; };

    for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
        const int before = calls;
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(calls, before) << "the handler itself must not call out";
        EXPECT_TRUE(waitUntil([&] { return calls == before + 1; }, 5000)) << "signal " << signal;
    }
}
