#include "App/AppDelegate.h"

#include "App/InputSessionCoordinator.h"
#include "App/InputSoundPlayer.h"
#include "Features/Localization/L10n.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/Speech/SpeechEngine.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/Log.h"
#include "Platform/Pasteboard.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    inputSession();
    buildStatusItem();
}

void AppDelegate::applicationWillTerminate()
{
    if (session)
        session->cancel(true);
    if (statusItemIcon)
        statusItemIcon->hide();
}

InputSessionCoordinator& AppDelegate::inputSession()
{
    if (!session) {
        speech = std::make_unique<SpeechEngine>();
        injector = std::make_unique<TextInjector>();
        historyStore = std::make_unique<VoiceHistoryStore>();
        session = std::make_unique<InputSessionCoordinator>(
            *speech, LLMRefiner::shared(), *injector, InputSessionCoordinator::Timing {},
            [] { return TextInjector::Target::capture(); }, historyStore.get(), UserDefaults::standard(),
            std::make_unique<InputSoundPlayer>(UserDefaults::standard()), std::make_unique<OverlayPanel>(),
            MainScheduler::shared(),
            Pasteboard::shared());
    }
    return *session;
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
