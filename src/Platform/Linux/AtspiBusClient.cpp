#include "Platform/Linux/AtspiBusClient.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <functional>

namespace {

const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
// Time-out of a call whose question has no deadline.
constexpr int unboundedCallMs = 25000;
// Bounds of the search for the focused object in applications without a collection interface.
constexpr int maximumDepth = 48;
constexpr int maximumVisited = 3000;
constexpr quint32 screenCoordinates = 0;

// Errors that mean nobody answered, as opposed to an application answering that it cannot.
bool isUnanswered(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut")
        || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || error == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

bool isReply(const QDBusMessage& message)
{
    return message.type() == QDBusMessage::ReplyMessage;
}

QList<AtspiBusClient::ObjectRef> objectList(const QVariant& value)
{
    QList<AtspiBusClient::ObjectRef> objects;
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return objects;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return objects;
    argument.beginArray();
    while (!argument.atEnd()) {
        AtspiBusClient::ObjectRef object;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> object.busName >> path;
        argument.endStructure();
        object.path = path.path();
        if (!object.isNull())
            objects.append(object);
    }
    argument.endArray();
    return objects;
}

// A rectangle given either as four integer arguments or as one (iiii) structure.
std::optional<QRect> rectangleOf(const QDBusMessage& reply)
{
    const QVariantList values = reply.arguments();
    if (values.size() == 4)
        return QRect(values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt());
    if (values.size() == 1 && values[0].userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = values[0].value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("(iiii)"))
            return std::nullopt;
        int x = 0, y = 0, width = 0, height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return QRect(x, y, width, height);
    }
    return std::nullopt;
}

// Objects whose state bits say focused: the match rule of the collection interface.
QDBusArgument focusedRule()
{
    constexpr int matchAll = 1;
    QDBusArgument rule;
    rule.beginStructure();
    rule << QList<int> { 1 << AtspiBusClient::focused, 0 } << matchAll;
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    rule.endMap();
    rule << matchAll << QList<int>() << matchAll << QStringList() << matchAll << false;
    rule.endStructure();
    return rule;
}

bool has(quint64 states, AtspiBusClient::State state)
{
    return states & (quint64(1) << state);
}

} // namespace

bool AtspiBusClient::ObjectRef::isNull() const
{
    return busName.isEmpty() || path.isEmpty() || path == QLatin1String("/org/a11y/atspi/null");
}

AtspiBusClient::AtspiBusClient(QDBusConnection bus)
    : bus(std::move(bus))
{
}

QDBusConnection AtspiBusClient::connect(const QString& address, const QString& name)
{
    return QDBusConnection::connectToBus(address, name);
}

std::optional<QString> AtspiBusClient::busAddress(const QDeadlineTimer& deadline)
{
    const QString overridden = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!overridden.isEmpty())
        return overridden;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Only a launcher that runs already: starting one is the desktop's decision, not ours.
    get.setAutoStartService(false);
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return QString();
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0)
        return std::nullopt;
    const QDBusMessage reply = session.call(
        get, QDBus::Block, remaining < 0 ? unboundedCallMs : int(remaining));
    if (isUnanswered(reply))
        return std::nullopt;
    if (!isReply(reply) || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().constFirst().toString();
}

bool AtspiBusClient::isConnected() const
{
    return bus.isConnected();
}

AtspiBusClient::Answer<QDBusMessage> AtspiBusClient::call(const ObjectRef& object, const QString& interface,
    const QString& method, const QVariantList& arguments, const QDeadlineTimer& deadline)
{
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0 || !bus.isConnected())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(object.busName, object.path, interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    QDBusMessage reply = bus.call(message, QDBus::Block, remaining < 0 ? unboundedCallMs : int(remaining));
    if (isUnanswered(reply))
        return std::nullopt;
    return reply;
}

AtspiBusClient::Answer<QVariant> AtspiBusClient::property(
    const ObjectRef& object, const QString& interface, const QString& name, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        { interface, name }, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return QVariant();
    return reply->arguments().constFirst().value<QDBusVariant>().variant();
}

AtspiBusClient::Answer<QList<AtspiBusClient::ObjectRef>> AtspiBusClient::applications(const QDeadlineTimer& deadline)
{
    const auto list = children({ registryName, rootPath }, deadline);
    if (list) {
        // Forget the processes of applications that left: unique names are never given again.
        for (auto it = processes.begin(); it != processes.end();) {
            const QString& name = it.key();
            const bool present = std::any_of(
                list->begin(), list->end(), [&](const ObjectRef& application) { return application.busName == name; });
            it = present ? std::next(it) : processes.erase(it);
        }
    }
    return list;
}

AtspiBusClient::Answer<qint64> AtspiBusClient::processOf(const QString& busName, const QDeadlineTimer& deadline)
{
    if (const auto known = processes.constFind(busName); known != processes.constEnd())
        return *known;
    const auto reply = call({ QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus") },
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), { busName }, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return -1;
    const qint64 pid = reply->arguments().constFirst().toLongLong();
    processes.insert(busName, pid);
    return pid;
}

AtspiBusClient::Answer<QList<AtspiBusClient::ObjectRef>> AtspiBusClient::applicationsOf(
    qint64 pid, const QDeadlineTimer& deadline)
{
    const auto all = applications(deadline);
    if (!all)
        return std::nullopt;
    QList<ObjectRef> found;
    for (const ObjectRef& application : *all) {
        const auto process = processOf(application.busName, deadline);
        if (!process)
            return std::nullopt;
        if (*process == pid)
            found.append(application);
    }
    return found;
}

AtspiBusClient::Answer<QList<AtspiBusClient::ObjectRef>> AtspiBusClient::windowsOf(
    const ObjectRef& application, const QDeadlineTimer& deadline)
{
    const auto windows = children(application, deadline);
    if (!windows)
        return std::nullopt;
    QList<ObjectRef> active, others;
    for (const ObjectRef& window : *windows) {
        const auto bits = states(window, deadline);
        if (!bits)
            return std::nullopt;
        (has(*bits, State::active) ? active : others).append(window);
    }
    return active + others;
}

// The process's windows application by application, each application's active ones first, until
// visit finds something or a question goes unanswered.
AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::firstInWindows(qint64 pid,
    const QDeadlineTimer& deadline, const std::function<Answer<std::optional<ObjectRef>>(const ObjectRef&)>& visit)
{
    const auto applications = applicationsOf(pid, deadline);
    if (!applications)
        return std::nullopt;
    for (const ObjectRef& application : *applications) {
        const auto windows = windowsOf(application, deadline);
        if (!windows)
            return std::nullopt;
        for (const ObjectRef& window : *windows) {
            const auto found = visit(window);
            if (!found || *found)
                return found;
        }
    }
    return std::optional<ObjectRef>();
}

AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::focusedIn(
    const ObjectRef& window, const QDeadlineTimer& deadline)
{
    auto focused = collectFocused(window, deadline);
    if (focused && !*focused)
        focused = findFocused(window, deadline);
    return focused;
}

AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::focusedObject(
    qint64 pid, const QDeadlineTimer& deadline)
{
    return firstInWindows(pid, deadline, [&](const ObjectRef& window) { return focusedIn(window, deadline); });
}

AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::selectionObject(
    qint64 pid, const QDeadlineTimer& deadline)
{
    // The windows asked for the focus are searched again for a selection, without asking the bus
    // for the process's windows a second time.
    QList<ObjectRef> windows;
    const auto focused = firstInWindows(pid, deadline, [&](const ObjectRef& window) {
        windows.append(window);
        return focusedIn(window, deadline);
    });
    if (!focused || *focused)
        return focused;
    int visited = 0;
    for (const ObjectRef& window : windows) {
        const auto found = findSelection(window, visited, deadline);
        if (!found || *found)
            return found;
    }
    return std::optional<ObjectRef>();
}

AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::activeWindow(
    qint64 pid, const QDeadlineTimer& deadline)
{
    const auto applications = applicationsOf(pid, deadline);
    if (!applications)
        return std::nullopt;
    for (const ObjectRef& application : *applications) {
        const auto windows = windowsOf(application, deadline);
        if (!windows)
            return std::nullopt;
        if (windows->isEmpty())
            continue;
        const auto bits = states(windows->constFirst(), deadline);
        if (!bits)
            return std::nullopt;
        if (has(*bits, State::active))
            return std::optional<ObjectRef>(windows->constFirst());
    }
    return std::optional<ObjectRef>();
}

// Toolkits with a collection interface find their focused object in one call; none when the
// window has no such interface or finds nothing.
AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::collectFocused(
    const ObjectRef& window, const QDeadlineTimer& deadline)
{
    constexpr quint32 canonicalOrder = 1;
    const auto reply = call(window, QStringLiteral("org.a11y.atspi.Collection"), QStringLiteral("GetMatches"),
        { QVariant::fromValue(focusedRule()), canonicalOrder, 1, true }, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return std::optional<ObjectRef>();
    const QList<ObjectRef> matches = objectList(reply->arguments().constFirst());
    if (matches.isEmpty())
        return std::optional<ObjectRef>();
    return std::optional<ObjectRef>(matches.constFirst());
}

// Depth-first through the showing part of the window for the first object that matches; hidden
// subtrees can hold neither the focus nor a selection the user sees. visited counts the objects
// asked across calls, so that one question's searches share one bound.
AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::search(const ObjectRef& window,
    int& visited, const QDeadlineTimer& deadline, const std::function<Answer<bool>(const ObjectRef&, quint64)>& matches)
{
    std::function<Answer<std::optional<ObjectRef>>(const ObjectRef&, int)> visit
        = [&](const ObjectRef& node, int depth) -> Answer<std::optional<ObjectRef>> {
        if (++visited > maximumVisited)
            return std::optional<ObjectRef>();
        const auto bits = states(node, deadline);
        if (!bits)
            return std::nullopt;
        if (*bits == 0 || has(*bits, State::defunct))
            return std::optional<ObjectRef>();
        const auto match = matches(node, *bits);
        if (!match)
            return std::nullopt;
        if (*match)
            return std::optional<ObjectRef>(node);
        if (depth >= maximumDepth || has(*bits, State::managesDescendants) || !has(*bits, State::showing))
            return std::optional<ObjectRef>();
        const auto nodes = children(node, deadline);
        if (!nodes)
            return std::nullopt;
        for (const ObjectRef& child : *nodes) {
            auto found = visit(child, depth + 1);
            if (!found || *found)
                return found;
        }
        return std::optional<ObjectRef>();
    };
    return visit(window, 0);
}

AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::findFocused(
    const ObjectRef& window, const QDeadlineTimer& deadline)
{
    int visited = 0;
    return search(window, visited, deadline,
        [](const ObjectRef&, quint64 bits) -> Answer<bool> { return has(bits, State::focused); });
}

// Only focusable objects are asked for a selection: those are what a user selects in before
// pressing a shortcut, and asking every label would cost the question its deadline.
AtspiBusClient::Answer<std::optional<AtspiBusClient::ObjectRef>> AtspiBusClient::findSelection(
    const ObjectRef& window, int& visited, const QDeadlineTimer& deadline)
{
    return search(window, visited, deadline, [&](const ObjectRef& node, quint64 bits) -> Answer<bool> {
        if (!has(bits, State::showing) || !has(bits, State::focusable))
            return false;
        return holdsSelection(node, deadline);
    });
}

AtspiBusClient::Answer<bool> AtspiBusClient::holdsSelection(const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto range = selection(object, deadline);
    if (!range)
        return std::nullopt;
    if (!*range || (*range)->first >= (*range)->second)
        return false;
    // Asked last, as most objects have no selection; a role that cannot be read counts as a
    // password field's.
    const auto objectRole = role(object, deadline);
    if (!objectRole)
        return deadline.hasExpired() ? std::nullopt : std::optional<bool>(false);
    return *objectRole != passwordTextRole;
}

AtspiBusClient::Answer<QList<AtspiBusClient::ObjectRef>> AtspiBusClient::children(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetChildren"), {}, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return QList<ObjectRef>();
    return objectList(reply->arguments().constFirst());
}

AtspiBusClient::Answer<quint64> AtspiBusClient::states(const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetState"), {}, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return quint64(0);
    const QList<quint32> words = qdbus_cast<QList<quint32>>(reply->arguments().constFirst());
    quint64 bits = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i)
        bits |= quint64(words[i]) << (32 * i);
    return bits;
}

AtspiBusClient::Answer<quint32> AtspiBusClient::role(const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetRole"), {}, deadline);
    if (!reply || !isReply(*reply) || reply->arguments().isEmpty())
        return std::nullopt;
    return reply->arguments().constFirst().toUInt();
}

AtspiBusClient::Answer<QString> AtspiBusClient::roleName(const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, accessibleInterface, QStringLiteral("GetRoleName"), {}, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return QString();
    return reply->arguments().constFirst().toString();
}

AtspiBusClient::Answer<QString> AtspiBusClient::name(const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto value = property(object, accessibleInterface, QStringLiteral("Name"), deadline);
    if (!value)
        return std::nullopt;
    return value->toString();
}

AtspiBusClient::Answer<std::optional<QRect>> AtspiBusClient::rectangleCall(const ObjectRef& object,
    const QString& interface, const QString& method, const QVariantList& arguments, const QDeadlineTimer& deadline)
{
    const auto reply = call(object, interface, method, arguments, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply))
        return std::optional<QRect>();
    return rectangleOf(*reply);
}

AtspiBusClient::Answer<std::optional<QRect>> AtspiBusClient::extents(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    return rectangleCall(
        object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), { screenCoordinates }, deadline);
}

AtspiBusClient::Answer<std::optional<QString>> AtspiBusClient::text(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto count = property(object, textInterface, QStringLiteral("CharacterCount"), deadline);
    if (!count)
        return std::nullopt;
    if (!count->isValid())
        return std::optional<QString>();
    const auto reply = call(object, textInterface, QStringLiteral("GetText"), { 0, count->toInt() }, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(reply->arguments().constFirst().toString());
}

AtspiBusClient::Answer<std::optional<std::pair<int, int>>> AtspiBusClient::selection(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    using Range = std::optional<std::pair<int, int>>;
    const auto count = call(object, textInterface, QStringLiteral("GetNSelections"), {}, deadline);
    if (!count)
        return std::nullopt;
    if (!isReply(*count) || count->arguments().isEmpty())
        return Range();
    if (count->arguments().constFirst().toInt() <= 0)
        return Range(std::pair(-1, -1));
    const auto range = call(object, textInterface, QStringLiteral("GetSelection"), { 0 }, deadline);
    if (!range)
        return std::nullopt;
    if (!isReply(*range) || range->arguments().size() < 2)
        return Range();
    const int start = range->arguments()[0].toInt(), end = range->arguments()[1].toInt();
    return Range(std::pair(std::min(start, end), std::max(start, end)));
}

AtspiBusClient::Answer<std::optional<QString>> AtspiBusClient::selectedText(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto range = selection(object, deadline);
    if (!range)
        return std::nullopt;
    if (!*range)
        return std::optional<QString>();
    if ((*range)->first < 0)
        return std::optional<QString>(QString());
    const auto reply
        = call(object, textInterface, QStringLiteral("GetText"), { (*range)->first, (*range)->second }, deadline);
    if (!reply)
        return std::nullopt;
    if (!isReply(*reply) || reply->arguments().isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(reply->arguments().constFirst().toString());
}

AtspiBusClient::Answer<std::optional<QRect>> AtspiBusClient::selectionBounds(
    const ObjectRef& object, const QDeadlineTimer& deadline)
{
    const auto range = selection(object, deadline);
    if (!range)
        return std::nullopt;
    if (!*range)
        return std::optional<QRect>();
    if ((*range)->first >= 0)
        return rectangleCall(object, textInterface, QStringLiteral("GetRangeExtents"),
            { (*range)->first, (*range)->second, screenCoordinates }, deadline);

    // No selection: the caret, as an empty rectangle at the left edge of the next character, or at
    // the right edge of the last one when it stands at the end.
    const auto caretValue = property(object, textInterface, QStringLiteral("CaretOffset"), deadline);
    if (!caretValue)
        return std::nullopt;
    const int caret = caretValue->isValid() ? caretValue->toInt() : -1;
    if (caret < 0)
        return std::optional<QRect>();
    auto bounds = rectangleCall(
        object, textInterface, QStringLiteral("GetCharacterExtents"), { caret, screenCoordinates }, deadline);
    if (!bounds)
        return std::nullopt;
    if ((!*bounds || (*bounds)->height() <= 0) && caret > 0) {
        const auto previous = rectangleCall(
            object, textInterface, QStringLiteral("GetCharacterExtents"), { caret - 1, screenCoordinates }, deadline);
        if (!previous)
            return std::nullopt;
        if (*previous) {
            QRect moved = **previous;
            moved.moveLeft(moved.x() + moved.width());
            bounds = std::optional<QRect>(moved);
        }
    }
    if (!*bounds)
        return std::optional<QRect>();
    QRect caretRect = **bounds;
    caretRect.setWidth(0);
    return std::optional<QRect>(caretRect);
}
