#include "App/AppDelegate.h"

#include "Features/Localization/L10n.h"
#include "Platform/Log.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    buildStatusItem();
}

void AppDelegate::applicationWillTerminate()
{
    if (statusItemIcon)
        statusItemIcon->hide();
}

void AppDelegate::applicationShouldHandleReopen()
{
    Log::info(QStringLiteral("AppDelegate"), QStringLiteral("Reopen requested"));
}

void AppDelegate::buildStatusItem()
{
    statusMenu = std::make_unique<QMenu>();
    QAction* quitAction = statusMenu->addAction(L10n::string(QStringLiteral("Quit Tolvane")));
    quitAction->setObjectName(QStringLiteral("quit"));
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });

    statusItemIcon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icons/status-idle.svg")));
    statusItemIcon->setToolTip(QStringLiteral("Tolvane"));
    statusItemIcon->setContextMenu(statusMenu.get());
    connect(statusItemIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the menu too, as the status item of a menu-bar application does.
        if (reason == QSystemTrayIcon::Trigger && statusMenu)
            statusMenu->popup(statusItemIcon->geometry().bottomLeft());
    });
    statusItemIcon->show();
    Log::info(QStringLiteral("AppDelegate"), QStringLiteral("Status item shown (tray available: %1)")
                                                 .arg(QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no"));
}

void AppDelegate::quit()
{
    Log::info(QStringLiteral("AppDelegate"), QStringLiteral("Quit requested from the status menu"));
    QApplication::quit();
}
