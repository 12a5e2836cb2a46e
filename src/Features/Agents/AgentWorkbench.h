#pragma once

#include "Features/Agents/AgentWorkbenchHosting.h"

// The registry of live agent sessions. This one runs no agents yet, so there is nothing to shut down.
class AgentWorkbench final : public AgentWorkbenchHosting
{
public:
    void shutdown() override { }
};
