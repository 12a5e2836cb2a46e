// An application on a private accessibility bus (the address is the first argument) as tests need
// one: a registry that lists it, and a window whose one text field has the focus. With "--silent" it
// takes every call to its own objects and never answers, as a hung application does; with
// "--password" its field is a password field. It also shows a real window with a text field that
// takes the keyboard focus, prints "ready" once it has it, "registered" once it is on the bus and
// "text:<text>" whenever the field changes; "quit" on standard input ends it.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

struct Ref {
    QString busName;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Ref& ref)
{
    argument.beginStructure();
    argument << ref.busName << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Ref& ref)
{
    argument.beginStructure();
    argument >> ref.busName >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Ref)

namespace {

void say(const QString& line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr uint active = 1u << 1, focused = 1u << 12, showing = 1u << 25;
constexpr uint entryRole = 79, passwordRole = 40, frameRole = 23;

// The objects of one connection, answered from a table; silent ones answer nothing at all.
class Objects final : public QDBusVirtualObject {
public:
    Objects(QDBusConnection connection, bool registry, bool silent, bool password)
        : connection(std::move(connection))
        , registry(registry)
        , silent(silent)
        , password(password)
    {
    }

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (silent) {
            // Taken and never answered: the caller's time-out is all that ends its wait.
            held.append(message);
            return true;
        }
        const QString self = connection.baseService();
        const QString path = message.path();
        const QString method = message.member();
        QDBusMessage reply;
        if (registry) {
            if (method != "GetChildren")
                return false;
            reply = message.createReply(QVariant::fromValue(QList<Ref> { { applicationName, QDBusObjectPath(root) } }));
        } else if (method == "GetChildren") {
            QList<Ref> children;
            if (path == root)
                children.append({ self, QDBusObjectPath("/window") });
            else if (path == "/window")
                children.append({ self, QDBusObjectPath("/field") });
            reply = message.createReply(QVariant::fromValue(children));
        } else if (method == "GetState") {
            uint bits = 0;
            if (path == "/window")
                bits = active | showing;
            else if (path == "/field")
                bits = focused | showing;
            reply = message.createReply(QVariant::fromValue(QList<uint> { bits, 0 }));
        } else if (method == "GetRole") {
            const uint role = path == "/field" ? (password ? passwordRole : entryRole) : frameRole;
            reply = message.createReply(QVariant::fromValue(role));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
        }
        connection.send(reply);
        return true;
    }

    QString applicationName;

private:
    QDBusConnection connection;
    const bool registry;
    const bool silent;
    const bool password;
    QList<QDBusMessage> held;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: atspi_peer BUS-ADDRESS [--silent] [--password]\n", stderr);
        return 2;
    }
    qDBusRegisterMetaType<Ref>();
    qDBusRegisterMetaType<QList<Ref>>();
    qDBusRegisterMetaType<QList<uint>>();
    const bool silent = arguments.contains("--silent");
    const bool password = arguments.contains("--password");

    QDBusConnection registryBus = QDBusConnection::connectToBus(arguments[1], "registry");
    QDBusConnection applicationBus = QDBusConnection::connectToBus(arguments[1], "application");
    if (!registryBus.isConnected() || !applicationBus.isConnected()) {
        std::fputs("atspi_peer: the bus cannot be reached\n", stderr);
        return 1;
    }
    Objects registry(registryBus, true, false, false);
    registry.applicationName = applicationBus.baseService();
    Objects application(applicationBus, false, silent, password);
    if (!registryBus.registerService("org.a11y.atspi.Registry")
        || !registryBus.registerVirtualObject(root, &registry, QDBusConnection::SubPath)
        || !applicationBus.registerVirtualObject("/", &application, QDBusConnection::SubPath)) {
        std::fputs("atspi_peer: the objects cannot be registered\n", stderr);
        return 1;
    }
    say("registered");

    QLineEdit field;
    field.setWindowTitle("Accessibility peer");
    field.resize(400, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { say("text:" + text); });
    field.show();
    field.activateWindow();
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && field.hasFocus()) {
            readiness.stop();
            say("ready");
        } else {
            field.activateWindow();
            field.setFocus();
        }
    });
    readiness.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0 || QByteArray(buffer, int(count)).contains("quit"))
            app.quit();
    });
    return app.exec();
}
