#include "Platform/Linux/LinuxPermissionSources.h"

#include "Platform/Accessibility.h"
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
#include <QStandardPaths>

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

namespace {

// The panel of the desktop's settings that can fix the page; none where nothing there can.
QString settingsPanel(PermissionSources::Page page)
{
    switch (page) {
    case PermissionSources::Page::microphone:
        return QStringLiteral("sound");
    case PermissionSources::Page::accessibility:
        return QStringLiteral("universal-access");
    case PermissionSources::Page::speechRecognition:
    case PermissionSources::Page::screenRecording:
        // Nothing in the desktop's settings installs a speech model or grants screen capture.
        break;
    }
    return QString();
}

QString settingsProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
}

} // namespace

bool LinuxPermissionSources::canOpenSettings(Page page)
{
    return !settingsPanel(page).isEmpty() && !settingsProgram().isEmpty();
}

void LinuxPermissionSources::openSettings(Page page)
{
    const QString panel = settingsPanel(page);
    const QString program = settingsProgram();
    if (!panel.isEmpty() && !program.isEmpty())
        QProcess::startDetached(program, { panel });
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
