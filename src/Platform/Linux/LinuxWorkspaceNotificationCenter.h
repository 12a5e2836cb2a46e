#pragma once

#include "Platform/WorkspaceNotificationCenter.h"

#include <QObject>

#include <map>
#include <memory>

// Activation is read from the X server: a change of the root window's _NET_ACTIVE_WINDOW, which the
// window manager keeps, names the new frontmost application. Sleep is logind's PrepareForSleep signal
// on the system bus (DBUS_SYSTEM_BUS_ADDRESS chooses another bus), heeded only from the owner of
// logind's bus name.
class LinuxWorkspaceNotificationCenter final : public QObject, public WorkspaceNotificationCenter
{
    Q_OBJECT
public:
    LinuxWorkspaceNotificationCenter();
    ~LinuxWorkspaceNotificationCenter() override;

    Token addActivationObserver(std::function<void(const Workspace::RunningApplication&)> observer) override;
    Token addWillSleepObserver(std::function<void()> observer) override;
    void removeObserver(Token token) override;

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    struct ActivationWatch;
    void watchActivation();
    void watchSleep();
    void activeWindowChanged();

    Token nextToken = 1;
    std::map<Token, std::function<void(const Workspace::RunningApplication&)>> activationObservers;
    std::map<Token, std::function<void()>> sleepObservers;
    std::unique_ptr<ActivationWatch> activation;
    bool sleepWatched = false;
};
