#include "Fakes/FakeWorkspaceNotificationCenter.h"

FakeWorkspaceNotificationCenter::FakeWorkspaceNotificationCenter()
{
    WorkspaceNotificationCenter::installShared(this);
}

FakeWorkspaceNotificationCenter::~FakeWorkspaceNotificationCenter()
{
    WorkspaceNotificationCenter::installShared(nullptr);
}

WorkspaceNotificationCenter::Token FakeWorkspaceNotificationCenter::addActivationObserver(
    std::function<void(const Workspace::RunningApplication&)> observer)
{
    record(QStringLiteral("addActivationObserver"));
    activationObservers.emplace(nextToken, std::move(observer));
    return nextToken++;
}

WorkspaceNotificationCenter::Token FakeWorkspaceNotificationCenter::addWillSleepObserver(std::function<void()> observer)
{
    record(QStringLiteral("addWillSleepObserver"));
    sleepObservers.emplace(nextToken, std::move(observer));
    return nextToken++;
}

void FakeWorkspaceNotificationCenter::removeObserver(Token token)
{
    record(QStringLiteral("removeObserver"));
    activationObservers.erase(token);
    sleepObservers.erase(token);
}

void FakeWorkspaceNotificationCenter::activate(const Workspace::RunningApplication& application)
{
    const auto observers = activationObservers;
    for (const auto& [token, observer] : observers)
        observer(application);
}

void FakeWorkspaceNotificationCenter::willSleep()
{
    const auto observers = sleepObservers;
    for (const auto& [token, observer] : observers)
        observer();
}

void FakeWorkspaceNotificationCenter::record(const QString& call)
{
    if (journal)
        journal->append(call);
}
