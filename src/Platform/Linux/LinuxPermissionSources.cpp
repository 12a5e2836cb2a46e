#include "Platform/Linux/LinuxPermissionSources.h"

#include "Platform/Accessibility.h"
#include "Platform/Linux/DesktopSettingsCommand.h"
#include "Platform/Log.h"
#include "Platform/SystemSpeechRecognizer.h"
#include "Platform/UserDefaults.h"

#include <QAudioDevice>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLocale>
#include <QMediaDevices>
#include <QProcess>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace
{

bool hasInputDevice()
{
    return !QMediaDevices::audioInputs().isEmpty();
}

// The language dictation recognises, as the dictation session reads it.
QLocale recognitionLocale()
{
    const QString code =
        UserDefaults::standard().string(QStringLiteral("selectedLocaleCode")).value_or(QStringLiteral("en-US"));
    return code.isEmpty() ? QLocale() : QLocale(code);
}

bool speechModelInstalled(const QLocale& locale)
{
    const std::shared_ptr<SystemSpeechRecognizer> recognizer = SystemSpeechRecognizer::make(locale);
    return recognizer && recognizer->isAvailable();
}

// Starts the bus launcher when needed; the launcher's change signal tells when it took effect, so
// nothing waits for its answer.
void enableToolkitAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().asyncCall(set, 5000);
}

} // namespace

PermissionSources::Authorization LinuxPermissionSources::microphoneAuthorization()
{
    return hasInputDevice() ? Authorization::authorized : Authorization::denied;
}

void LinuxPermissionSources::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    completion(hasInputDevice());
}

PermissionSources::Authorization LinuxPermissionSources::speechRecognitionAuthorization()
{
    return speechModelInstalled(recognitionLocale()) ? Authorization::authorized : Authorization::denied;
}

void LinuxPermissionSources::requestSpeechRecognitionAuthorization(std::function<void(Authorization)> completion)
{
    completion(speechRecognitionAuthorization());
}

bool LinuxPermissionSources::isAccessibilityTrusted(bool prompt)
{
    if (prompt)
        enableToolkitAccessibility();
    return canObserveKeyboard() && Accessibility::shared().isTrusted();
}

bool LinuxPermissionSources::observeChanges(std::function<void()> onChange)
{
    if (!devices)
        devices = std::make_unique<QMediaDevices>();
    QObject::connect(devices.get(), &QMediaDevices::audioInputsChanged, devices.get(), onChange);
    return Accessibility::shared().observeTrust(std::move(onChange));
}

bool LinuxPermissionSources::canCaptureScreen()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool LinuxPermissionSources::canOpenSettings(Page page)
{
    return DesktopSettingsCommand::forPage(page).has_value();
}

void LinuxPermissionSources::openSettings(Page page)
{
    // Started on its own, never waited on: the settings program lives on after this process.
    const auto command = DesktopSettingsCommand::forPage(page);
    if (command && !QProcess::startDetached(command->program, command->arguments))
        Log::error(QStringLiteral("Permissions"), QStringLiteral("Unable to start %1").arg(command->program));
}

bool LinuxPermissionSources::canObserveKeyboard()
{
    if (keyboardObservable)
        return *keyboardObservable;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 1;
    keyboardObservable = XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        && XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 1);
    XCloseDisplay(display);
    return *keyboardObservable;
}
