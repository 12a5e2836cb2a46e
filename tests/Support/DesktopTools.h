#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// Helpers for tests that run inside scripts/desktop-session.
namespace DesktopTools {

// Runs a program to completion; returns its standard output (trimmed), or no value on failure.
std::optional<QString> run(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
// Brings the window of the process with this id to the front, as a click on it would.
bool activateWindowOf(qint64 pid);
// Calls condition every pollMs until it holds or the time is up, processing Qt events meanwhile.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000, int pollMs = 20);
// The path of the tolvane executable of this build.
QString tolvaneBinary();
// The path of a test helper program of this build.
QString helperBinary(const QString& name);
// Sends keys through the xtest_keys helper while this process goes on handling its events, as the
// application would while the user types; fails the current test if the helper fails.
void sendKeys(const QStringList& keys);
// Brings this process's idea of the X server's time up to now. Qt stamps the clipboard ownership it
// asks for with the time of the last X event it handled; a process that has seen no event since
// another program took the clipboard would not get it (a GTK program stamps its ownership with the
// server's time, as a person's copy in any program would be).
void catchUpWithServerTime();
// The mapped windows of tolvane (WM_CLASS "tolvane"): its tray icon, open menus, panels and overlay.
QStringList visibleTolvaneWindows();
// The tray icon window of tolvane, docked in the tray at the top of the screen.
std::optional<QString> trayIconWindow();

} // namespace DesktopTools
