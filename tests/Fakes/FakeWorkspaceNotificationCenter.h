#pragma once

#include "Platform/WorkspaceNotificationCenter.h"

#include <QStringList>

#include <map>

// Notifications the test sends. Installs itself as the shared centre for its lifetime.
class FakeWorkspaceNotificationCenter final : public WorkspaceNotificationCenter
{
public:
    FakeWorkspaceNotificationCenter();
    ~FakeWorkspaceNotificationCenter() override;

    Token addActivationObserver(std::function<void(const Workspace::RunningApplication&)> observer) override;
    Token addWillSleepObserver(std::function<void()> observer) override;
    void removeObserver(Token token) override;

    void activate(const Workspace::RunningApplication& application);
    void willSleep();
    int observerCount() const { return int(activationObservers.size() + sleepObservers.size()); }

    // "addActivationObserver", "addWillSleepObserver", "removeObserver", in order.
    QStringList* journal = nullptr;

private:
    void record(const QString& call);

    Token nextToken = 1;
    std::map<Token, std::function<void(const Workspace::RunningApplication&)>> activationObservers;
    std::map<Token, std::function<void()>> sleepObservers;
};
