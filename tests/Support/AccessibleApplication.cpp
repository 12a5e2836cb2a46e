#include "Support/AccessibleApplication.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <atspi/atspi.h>

#include <functional>
#include <memory>

namespace
{

// An application built with the address sanitiser answers slowly.
constexpr int callTimeoutMs = 5000;
// Bounds of a walk through a window: deeper or larger trees are not ours.
constexpr int maximumDepth = 40;
constexpr int maximumVisited = 5000;

struct Unref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

QString take(gchar* text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

QString nameOf(AtspiAccessible* object)
{
    return take(atspi_accessible_get_name(object, nullptr));
}

bool has(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return result;
}

// Visits the showing objects below root, parents first, until visit answers true.
bool walk(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& visit, int depth, int& visited)
{
    if (depth > maximumDepth || ++visited > maximumVisited)
        return false;
    const int count = atspi_accessible_get_child_count(root, nullptr);
    for (int i = 0; i < count; ++i) {
        Object child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child || !has(child.get(), ATSPI_STATE_SHOWING))
            continue;
        if (visit(child.get()) || walk(child.get(), visit, depth + 1, visited))
            return true;
    }
    return false;
}

} // namespace

struct AccessibleApplication::Tree {
    qint64 pid;
    Object application;

    AtspiAccessible* root()
    {
        if (application)
            return application.get();
        // Asking for the bus's address starts it when the session has not yet.
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
            callTimeoutMs);
        atspi_init();
        atspi_set_timeout(callTimeoutMs, -1);
        Object desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (int i = 0; i < count; ++i) {
            Object candidate(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            if (candidate && qint64(atspi_accessible_get_process_id(candidate.get(), nullptr)) == pid) {
                // Nothing here follows the change events that keep libatspi's copies current.
                atspi_accessible_set_cache_mask(candidate.get(), ATSPI_CACHE_NONE);
                application = std::move(candidate);
                break;
            }
        }
        return application.get();
    }

    // Visits the showing objects of the showing windows named window (all when it is empty).
    void each(const QString& window, const std::function<bool(AtspiAccessible*)>& visit)
    {
        AtspiAccessible* top = root();
        if (!top)
            return;
        const int count = atspi_accessible_get_child_count(top, nullptr);
        for (int i = 0; i < count; ++i) {
            Object child(atspi_accessible_get_child_at_index(top, i, nullptr));
            if (!child || !has(child.get(), ATSPI_STATE_SHOWING))
                continue;
            if (!window.isEmpty() && nameOf(child.get()) != window)
                continue;
            int visited = 0;
            if (visit(child.get()) || walk(child.get(), visit, 0, visited))
                return;
        }
    }

    Object find(const QString& name, const QString& window, const QString& role = QString())
    {
        Object found;
        each(window, [&](AtspiAccessible* object) {
            if (nameOf(object) != name)
                return false;
            if (!role.isEmpty() && take(atspi_accessible_get_role_name(object, nullptr)) != role)
                return false;
            found.reset(ATSPI_ACCESSIBLE(g_object_ref(object)));
            return true;
        });
        return found;
    }
};

AccessibleApplication::AccessibleApplication(qint64 pid)
    : tree(new Tree { pid, nullptr })
{
}

AccessibleApplication::~AccessibleApplication()
{
    delete tree;
}

bool AccessibleApplication::isReachable()
{
    return tree->root() != nullptr;
}

QStringList AccessibleApplication::texts(const QString& window)
{
    QStringList names;
    tree->each(window, [&](AtspiAccessible* object) {
        const QString name = nameOf(object);
        if (!name.isEmpty())
            names.append(name);
        return false;
    });
    return names;
}

std::optional<QString> AccessibleApplication::selectedRow(const QString& list, const QString& window)
{
    const Object table = tree->find(list, window);
    if (!table)
        return std::nullopt;
    const int count = atspi_accessible_get_child_count(table.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        Object row(atspi_accessible_get_child_at_index(table.get(), i, nullptr));
        if (row && has(row.get(), ATSPI_STATE_SELECTED))
            return nameOf(row.get());
    }
    return std::nullopt;
}

QStringList AccessibleApplication::selectedRows(const QString& list, const QString& window)
{
    QStringList rows;
    const Object table = tree->find(list, window);
    if (!table)
        return rows;
    const int count = atspi_accessible_get_child_count(table.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        Object row(atspi_accessible_get_child_at_index(table.get(), i, nullptr));
        if (row && has(row.get(), ATSPI_STATE_SELECTED))
            rows.append(nameOf(row.get()));
    }
    return rows;
}

bool AccessibleApplication::doAction(const QString& name, const QString& role, const QString& action,
                                     const QString& window)
{
    const Object object = tree->find(name, window, role);
    AtspiAction* actions = object ? atspi_accessible_get_action_iface(object.get()) : nullptr;
    if (!actions)
        return false;
    int chosen = -1;
    const int count = atspi_action_get_n_actions(actions, nullptr);
    for (int i = 0; i < count && chosen < 0; ++i) {
        if (action.isEmpty() || take(atspi_action_get_action_name(actions, i, nullptr)) == action)
            chosen = i;
    }
    GError* error = nullptr;
    const bool done = chosen >= 0 && atspi_action_do_action(actions, chosen, &error);
    if (error)
        g_error_free(error);
    g_object_unref(actions);
    return done;
}

std::optional<QRect> AccessibleApplication::extents(const QString& name, const QString& window, const QString& role)
{
    const Object object = tree->find(name, window, role);
    AtspiComponent* component = object ? atspi_accessible_get_component_iface(object.get()) : nullptr;
    if (!component)
        return std::nullopt;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!rect)
        return std::nullopt;
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}
