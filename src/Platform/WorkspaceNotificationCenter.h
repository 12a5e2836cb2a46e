#pragma once

#include "Platform/Workspace.h"

#include <QtGlobal>

#include <functional>

// The desktop's notifications this process follows: another application came to the front, and the
// system is about to sleep. Observers are called on the main thread until they are removed.
class WorkspaceNotificationCenter
{
public:
    using Token = quint64;

    virtual ~WorkspaceNotificationCenter() = default;

    virtual Token addActivationObserver(std::function<void(const Workspace::RunningApplication&)> observer) = 0;
    virtual Token addWillSleepObserver(std::function<void()> observer) = 0;
    // Harmless for a token already removed.
    virtual void removeObserver(Token token) = 0;

    // The notifications of this process's desktop. Tests install their own.
    static WorkspaceNotificationCenter& shared();
    static void installShared(WorkspaceNotificationCenter* center);
};
