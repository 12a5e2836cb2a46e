#include "Support/AccessibleApplication.h"

#include "Platform/Linux/AtspiBusClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <functional>
#include <limits>
#include <memory>

namespace
{

using ObjectRef = AtspiBusClient::ObjectRef;

// An application built with the address sanitiser answers slowly.
constexpr int questionTimeoutMs = 20000;
// Bounds of a walk through a window: deeper or larger trees are not ours.
constexpr int maximumDepth = 40;
constexpr int maximumVisited = 5000;
constexpr int selectedState = 23;

QDeadlineTimer deadline()
{
    return QDeadlineTimer(questionTimeoutMs);
}

} // namespace

// Spoken over a connection of its own with plain blocking calls, never through libatspi on this
// thread: libatspi would dispatch other applications' events here and can deadlock beside GTK ones.
struct AccessibleApplication::Tree {
    qint64 pid;
    QString connectionName;
    std::unique_ptr<AtspiBusClient> client;
    std::optional<ObjectRef> application;

    ~Tree()
    {
        client.reset();
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    }

    AtspiBusClient* bus()
    {
        if (client)
            return client.get();
        // Asking for the bus's address starts it when the session has not yet.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
            questionTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return nullptr;
        connectionName = QStringLiteral("accessible-application-%1").arg(quintptr(this), 0, 16);
        client = std::make_unique<AtspiBusClient>(
            AtspiBusClient::connect(reply.arguments().constFirst().toString(), connectionName));
        return client.get();
    }

    std::optional<ObjectRef> root()
    {
        if (application)
            return application;
        AtspiBusClient* accessibility = bus();
        if (!accessibility)
            return std::nullopt;
        const auto applications = accessibility->applicationsOf(pid, deadline());
        if (applications && !applications->isEmpty())
            application = applications->constFirst();
        return application;
    }

    QString nameOf(const ObjectRef& object) { return client->name(object, deadline()).value_or(QString()); }

    bool has(const ObjectRef& object, int state)
    {
        return (client->states(object, deadline()).value_or(0) >> state) & 1;
    }

    // Visits the showing objects below top, parents first, until visit answers true.
    bool walk(const ObjectRef& top, const std::function<bool(const ObjectRef&)>& visit, int depth, int& visited)
    {
        if (depth > maximumDepth || ++visited > maximumVisited)
            return false;
        for (const ObjectRef& child : client->children(top, deadline()).value_or(QList<ObjectRef>())) {
            if (!has(child, AtspiBusClient::showing))
                continue;
            if (visit(child) || walk(child, visit, depth + 1, visited))
                return true;
        }
        return false;
    }

    // Visits the showing objects of the showing windows named window (all when it is empty).
    void each(const QString& window, const std::function<bool(const ObjectRef&)>& visit)
    {
        const auto top = root();
        if (!top)
            return;
        for (const ObjectRef& child : client->children(*top, deadline()).value_or(QList<ObjectRef>())) {
            if (!has(child, AtspiBusClient::showing))
                continue;
            if (!window.isEmpty() && nameOf(child) != window)
                continue;
            int visited = 0;
            if (visit(child) || walk(child, visit, 0, visited))
                return;
        }
    }

    QString descriptionOf(const ObjectRef& object)
    {
        const auto reply
            = client->call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                { QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description") }, deadline());
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return QString();
        return reply->arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

    std::optional<ObjectRef> find(const QString& name, const QString& window, const QString& role = QString(),
        const QString& description = QString())
    {
        std::optional<ObjectRef> found;
        each(window, [&](const ObjectRef& object) {
            if (nameOf(object) != name)
                return false;
            if (!role.isEmpty() && client->roleName(object, deadline()).value_or(QString()) != role)
                return false;
            if (!description.isEmpty() && descriptionOf(object) != description)
                return false;
            found = object;
            return true;
        });
        return found;
    }
};

AccessibleApplication::AccessibleApplication(qint64 pid)
    : tree(new Tree { pid, {}, nullptr, std::nullopt })
{
}

AccessibleApplication::~AccessibleApplication()
{
    delete tree;
}

bool AccessibleApplication::isReachable()
{
    return tree->root().has_value();
}

QStringList AccessibleApplication::texts(const QString& window)
{
    QStringList names;
    tree->each(window, [&](const ObjectRef& object) {
        const QString name = tree->nameOf(object);
        if (!name.isEmpty())
            names.append(name);
        return false;
    });
    return names;
}

QStringList AccessibleApplication::allTexts()
{
    QStringList texts;
    const auto top = tree->root();
    if (!top)
        return texts;
    int visited = 0;
    const std::function<void(const ObjectRef&, int)> collect = [&](const ObjectRef& object, int depth) {
        if (depth > maximumDepth || ++visited > maximumVisited)
            return;
        if (const QString name = tree->nameOf(object); !name.isEmpty())
            texts.append(name);
        if (const auto text = tree->client->text(object, deadline()); text && *text && !(*text)->isEmpty())
            texts.append(**text);
        for (const ObjectRef& child : tree->client->children(object, deadline()).value_or(QList<ObjectRef>()))
            collect(child, depth + 1);
    };
    collect(*top, 0);
    return texts;
}

std::optional<QString> AccessibleApplication::selectedRow(const QString& list, const QString& window)
{
    const auto table = tree->find(list, window);
    if (!table)
        return std::nullopt;
    for (const ObjectRef& row : tree->client->children(*table, deadline()).value_or(QList<ObjectRef>())) {
        if (tree->has(row, selectedState))
            return tree->nameOf(row);
    }
    return std::nullopt;
}

QStringList AccessibleApplication::selectedRows(const QString& list, const QString& window)
{
    QStringList rows;
    const auto table = tree->find(list, window);
    if (!table)
        return rows;
    for (const ObjectRef& row : tree->client->children(*table, deadline()).value_or(QList<ObjectRef>())) {
        if (tree->has(row, selectedState))
            rows.append(tree->nameOf(row));
    }
    return rows;
}

bool AccessibleApplication::doAction(const QString& name, const QString& role, const QString& action,
                                     const QString& window)
{
    const auto object = tree->find(name, window, role);
    if (!object)
        return false;
    const QString interface = QStringLiteral("org.a11y.atspi.Action");
    const auto actions = tree->client->call(*object, interface, QStringLiteral("GetActions"), {}, deadline());
    if (!actions || actions->type() != QDBusMessage::ReplyMessage || actions->arguments().isEmpty())
        return false;
    // Name, description and key binding of each action.
    const QDBusArgument list = actions->arguments().constFirst().value<QDBusArgument>();
    int chosen = -1;
    int index = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString actionName, description, keyBinding;
        list.beginStructure();
        list >> actionName >> description >> keyBinding;
        list.endStructure();
        if (chosen < 0 && (action.isEmpty() || actionName == action))
            chosen = index;
        ++index;
    }
    list.endArray();
    if (chosen < 0)
        return false;
    const auto done = tree->client->call(*object, interface, QStringLiteral("DoAction"), { chosen }, deadline());
    return done && done->type() == QDBusMessage::ReplyMessage && !done->arguments().isEmpty()
        && done->arguments().constFirst().toBool();
}

std::optional<QRect> AccessibleApplication::extents(
    const QString& name, const QString& window, const QString& role, const QString& description)
{
    const auto object = tree->find(name, window, role, description);
    if (!object)
        return std::nullopt;
    const auto rect = tree->client->extents(*object, deadline());
    return rect ? *rect : std::nullopt;
}

namespace
{

// Roles, as the bus names them, of objects that are pressed, typed into or chosen from.
bool isControlRole(const QString& role)
{
    static const QStringList roles { QStringLiteral("push button"), QStringLiteral("toggle button"),
        QStringLiteral("check box"), QStringLiteral("radio button"), QStringLiteral("combo box"),
        QStringLiteral("text"), QStringLiteral("entry"), QStringLiteral("password text"), QStringLiteral("spin button"),
        QStringLiteral("slider"), QStringLiteral("page tab"), QStringLiteral("link"),
        QStringLiteral("push button menu"), QStringLiteral("button") };
    return roles.contains(role);
}

constexpr int editableState = 7;
// ATSPI_RELATION_LABELLED_BY in at-spi2-core's AtspiRelationType.
constexpr quint32 labelledByRelation = 2;
// How far a row's title may end before its control: a form's column gap, or the spare width of a
// label column sized by a longer title.
constexpr int besideGap = 160;

// The label nearest before the control on its line: it ends left of the control, not too far,
// and its middle lies within the control's height (a tall control has its title at its top).
QString labelBefore(const QList<std::pair<QString, QRect>>& labels, const QRect& control)
{
    QString nearest;
    int nearestRight = std::numeric_limits<int>::min();
    for (const auto& [name, rect] : labels) {
        const int gap = control.left() - (rect.right() + 1);
        const int middle = rect.center().y();
        if (rect.isEmpty() || gap < 0 || gap > besideGap || middle < control.top() || middle > control.bottom())
            continue;
        if (rect.right() > nearestRight) {
            nearest = name;
            nearestRight = rect.right();
        }
    }
    return nearest;
}

} // namespace

QStringList AccessibleApplication::windows()
{
    QStringList names;
    const auto top = tree->root();
    if (!top)
        return names;
    for (const ObjectRef& child : tree->client->children(*top, deadline()).value_or(QList<ObjectRef>()))
        if (tree->has(child, AtspiBusClient::showing))
            names.append(tree->nameOf(child));
    return names;
}

QList<AccessibleApplication::Control> AccessibleApplication::controls(const QString& window)
{
    QList<Control> found;
    const auto top = tree->root();
    if (!top)
        return found;
    AtspiBusClient& bus = *tree->client;
    // The first object of the "labelled by" relation.
    const auto labelOf = [&](const ObjectRef& object) -> std::optional<ObjectRef> {
        const auto reply = bus.call(
            object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRelationSet"), {}, deadline());
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return std::nullopt;
        // An array of (relation type, array of (bus name, path)).
        const QDBusArgument relations = reply->arguments().constFirst().value<QDBusArgument>();
        std::optional<ObjectRef> label;
        relations.beginArray();
        while (!relations.atEnd()) {
            quint32 type = 0;
            relations.beginStructure();
            relations >> type;
            relations.beginArray();
            while (!relations.atEnd()) {
                QString busName;
                QDBusObjectPath path;
                relations.beginStructure();
                relations >> busName >> path;
                relations.endStructure();
                if (type == labelledByRelation && !label)
                    label = ObjectRef { busName, path.path() };
            }
            relations.endArray();
            relations.endStructure();
        }
        relations.endArray();
        return label;
    };
    const auto rectOf = [&](const ObjectRef& object) {
        return bus.extents(object, deadline()).value_or(std::nullopt).value_or(QRect());
    };
    for (const ObjectRef& child : bus.children(*top, deadline()).value_or(QList<ObjectRef>())) {
        if (!tree->has(child, AtspiBusClient::showing))
            continue;
        const QString windowName = tree->nameOf(child);
        if (!window.isEmpty() && windowName != window)
            continue;
        // The showing labels of the window, and its fields and pop-ups, with where they are.
        QList<std::pair<QString, QRect>> labels;
        QList<std::pair<qsizetype, QRect>> labelled;
        int visited = 0;
        tree->walk(
            child,
            [&](const ObjectRef& object) {
                const quint64 states = bus.states(object, deadline()).value_or(0);
                const QString role = bus.roleName(object, deadline()).value_or(QString());
                if (role == QStringLiteral("label")) {
                    if (const QString name = tree->nameOf(object); !name.isEmpty())
                        labels.append({ name, rectOf(object) });
                    return false;
                }
                const bool focusable = (states >> AtspiBusClient::focusable) & 1;
                if (!focusable && !isControlRole(role))
                    return false;
                // Read-only texts are not controls, even where a toolkit lets them take focus.
                if (role == QStringLiteral("text") && !((states >> editableState) & 1))
                    return false;
                const bool field = role == QStringLiteral("text") || role == QStringLiteral("entry")
                    || role == QStringLiteral("spin button") || role == QStringLiteral("password text");
                Control control { windowName, role, tree->nameOf(object), {}, {}, {}, {} };
                if (field || role == QStringLiteral("combo box")) {
                    if (const auto label = labelOf(object)) {
                        control.labelledBy = tree->nameOf(*label);
                        control.labelledByRole = bus.roleName(*label, deadline()).value_or(QString());
                    }
                    if (field)
                        control.label = control.labelledBy;
                    labelled.append({ found.size(), rectOf(object) });
                }
                found.append(control);
                return false;
            },
            0, visited);
        for (const auto& [index, rect] : labelled)
            found[index].labelBeside = labelBefore(labels, rect);
    }
    return found;
}
