#pragma once

// What the application shell needs of the registry of live agent sessions.
class AgentWorkbenchHosting
{
public:
    virtual ~AgentWorkbenchHosting() = default;

    // Interrupts and closes every live session that has turns, saves each as a task and waits for
    // the task store's writes (termination).
    virtual void shutdown() = 0;
};
