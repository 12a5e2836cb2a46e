#include "Platform/Linux/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>

#include <atspi/atspi.h>

#include <algorithm>
#include <vector>

namespace {

// The messaging time-out for each call into another application, in milliseconds.
constexpr int callTimeoutMs = 200;
// Calls to the session's accessibility bus service (the first one may start it).
constexpr int busTimeoutMs = 2000;
// Bounds of the search for the focused object in applications without a collection interface.
constexpr int maximumDepth = 48;
constexpr int maximumVisited = 3000;

template <typename T> struct Unref {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref<T>>;

struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

class AtspiElement final : public Accessibility::Element {
public:
    explicit AtspiElement(AtspiAccessible* object)
        : object(object)
    {
        g_object_ref(object);
        const AtspiObject* base = ATSPI_OBJECT(object);
        if (base->app && base->app->bus_name)
            busName = QString::fromUtf8(base->app->bus_name);
        if (base->path)
            path = QString::fromUtf8(base->path);
    }
    ~AtspiElement() override { g_object_unref(object); }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    bool isSameAs(const Element& other) const override
    {
        const auto* element = dynamic_cast<const AtspiElement*>(&other);
        return element && element->busName == busName && element->path == path && !busName.isEmpty();
    }

    AtspiAccessible* const object;
    QString busName;
    QString path;
};

class WindowElement final : public Accessibility::Element {
public:
    explicit WindowElement(unsigned long window)
        : window(window)
    {
    }
    bool isSameAs(const Element& other) const override
    {
        const auto* element = dynamic_cast<const WindowElement*>(&other);
        return element && element->window == window;
    }
    const unsigned long window;
};

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

struct Search {
    int visited = 0;
    bool failed = false;
};

// Depth-first through the showing part of the tree; hidden subtrees cannot hold the focus.
Ref<AtspiAccessible> findFocused(AtspiAccessible* node, int depth, Search& search)
{
    if (search.failed || ++search.visited > maximumVisited)
        return nullptr;
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(node));
    if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT))
        return nullptr;
    if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
        return Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(node)));
    if (depth >= maximumDepth || atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)
        || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
        return nullptr;
    Error error;
    const int count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        search.failed = true;
        return nullptr;
    }
    for (int i = 0; i < count && !search.failed; ++i) {
        Error childError;
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &childError));
        if (childError) {
            search.failed = true;
            break;
        }
        if (!child)
            continue;
        if (auto found = findFocused(child.get(), depth + 1, search))
            return found;
    }
    return nullptr;
}

// Toolkits with a collection interface find their focused object in one call.
Ref<AtspiAccessible> collectFocused(AtspiAccessible* window)
{
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection)
        return nullptr;
    Ref<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    Error error;
    GArray* matches = atspi_collection_get_matches(
        collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (error || !matches)
        return nullptr;
    Ref<AtspiAccessible> found;
    if (matches->len > 0)
        found.reset(static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0))));
    for (guint i = 0; i < matches->len; ++i)
        g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
    return found;
}

// The top-level windows of an application, the active one first.
std::vector<Ref<AtspiAccessible>> windowsOf(AtspiAccessible* application)
{
    std::vector<Ref<AtspiAccessible>> windows;
    Error error;
    const int count = atspi_accessible_get_child_count(application, &error);
    for (int i = 0; !error && i < count && i < maximumVisited; ++i) {
        Error childError;
        Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(application, i, &childError));
        if (childError)
            break;
        if (window)
            windows.push_back(std::move(window));
    }
    std::stable_partition(windows.begin(), windows.end(),
        [](const Ref<AtspiAccessible>& window) { return hasState(window.get(), ATSPI_STATE_ACTIVE); });
    return windows;
}

// The first object that find gives for one of the process's applications on the accessibility bus.
template <typename Find> Ref<AtspiAccessible> firstInApplications(AtspiAccessible* desktop, qint64 pid, Find find)
{
    Error error;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    for (int i = 0; !error && i < count; ++i) {
        Error childError;
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop, i, &childError));
        if (childError || !application)
            continue;
        Error pidError;
        if (atspi_accessible_get_process_id(application.get(), &pidError) != pid || pidError)
            continue;
        if (auto found = find(application.get()))
            return found;
    }
    return nullptr;
}

AtspiAccessible* objectOf(const Accessibility::Element& element)
{
    const auto* atspi = dynamic_cast<const AtspiElement*>(&element);
    return atspi ? atspi->object : nullptr;
}

Ref<AtspiText> textOf(const Accessibility::Element& element)
{
    AtspiAccessible* object = objectOf(element);
    return Ref<AtspiText>(object ? atspi_accessible_get_text_iface(object) : nullptr);
}

std::optional<QRectF> rectangle(AtspiRect* rect)
{
    if (!rect)
        return std::nullopt;
    // Screen coordinates are the X root window's; ours start at the primary screen's corner.
    QPointF origin;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        origin = primary->geometry().topLeft();
    const QRectF result(rect->x - origin.x(), rect->y - origin.y(), rect->width, rect->height);
    g_free(rect);
    return result;
}

} // namespace

AtspiAccessibility::~AtspiAccessibility()
{
    if (desktop)
        g_object_unref(desktop);
}

bool AtspiAccessibility::connect()
{
    if (desktop)
        return true;
    // Without a reachable accessibility bus libatspi would talk to nobody; ask for the bus's
    // address first (this also starts it when the session provides it). Asked again on later
    // calls, so that a bus started after this process is found.
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        QDBus::Block, busTimeoutMs);
    if (!address.isValid() || address.value().isEmpty())
        return false;
    atspi_init();
    atspi_set_timeout(callTimeoutMs, -1);
    desktop = atspi_get_desktop(0);
    // Nothing here listens to the change events that keep libatspi's caches current, so every
    // state and child is asked for afresh.
    if (desktop)
        atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    return desktop != nullptr;
}

bool AtspiAccessibility::isTrusted()
{
    if (!connect())
        return false;
    Error error;
    atspi_accessible_get_child_count(desktop, &error);
    if (error)
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusReply<QDBusVariant> enabled = QDBusConnection::sessionBus().call(get, QDBus::Block, busTimeoutMs);
    return enabled.isValid() && enabled.value().variant().toBool();
}

Accessibility::ElementRef AtspiAccessibility::focusedElement(qint64 pid)
{
    if (connect()) {
        const auto found = firstInApplications(desktop, pid, [](AtspiAccessible* application) {
            for (const auto& window : windowsOf(application)) {
                auto focused = collectFocused(window.get());
                if (!focused) {
                    Search search;
                    focused = findFocused(window.get(), 0, search);
                }
                if (focused)
                    return focused;
            }
            return Ref<AtspiAccessible>();
        });
        if (found)
            return std::make_shared<AtspiElement>(found.get());
    }
    return focusedClientWindow(pid);
}

bool AtspiAccessibility::isFocusedElement(qint64 pid, const Element& element)
{
    // One question to the element's own application, where searching for the focus walks the
    // bus's applications and the windows of the right one; the text injector checks the focus
    // four times per paste. Toolkits mark only the keyboard focus of the active window as focused,
    // so a focused element is the one the search would find. Anything else is decided by the search.
    if (AtspiAccessible* object = objectOf(element); object && connect()) {
        Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)
            && !atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT))
            return true;
    }
    return Accessibility::isFocusedElement(pid, element);
}

Accessibility::ElementRef AtspiAccessibility::focusedWindow(qint64 pid)
{
    if (connect()) {
        const auto found = firstInApplications(desktop, pid, [](AtspiAccessible* application) {
            auto windows = windowsOf(application);
            if (!windows.empty() && hasState(windows.front().get(), ATSPI_STATE_ACTIVE))
                return std::move(windows.front());
            return Ref<AtspiAccessible>();
        });
        if (found)
            return std::make_shared<AtspiElement>(found.get());
    }
    return focusedClientWindow(pid);
}

Accessibility::ElementRef AtspiAccessibility::focusedClientWindow(qint64 pid)
{
    const unsigned long focus = x11.inputFocus();
    const auto client = x11.clientOf(focus);
    if (!client || client->pid != pid)
        return nullptr;
    return std::make_shared<WindowElement>(focus);
}

std::optional<bool> AtspiAccessibility::isSecureTextField(const Element& element)
{
    AtspiAccessible* object = objectOf(element);
    if (!object)
        return std::nullopt;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error)
        return std::nullopt;
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<QString> AtspiAccessibility::selectedText(const Element& element)
{
    const auto text = textOf(element);
    if (!text)
        return std::nullopt;
    Error error;
    const int selections = atspi_text_get_n_selections(text.get(), &error);
    if (error)
        return std::nullopt;
    if (selections <= 0)
        return QString();
    AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
    if (error || !range)
        return std::nullopt;
    const int start = range->start_offset, end = range->end_offset;
    g_free(range);
    gchar* selected = atspi_text_get_text(text.get(), std::min(start, end), std::max(start, end), &error);
    if (error || !selected)
        return std::nullopt;
    QString result = QString::fromUtf8(selected);
    g_free(selected);
    return result;
}

std::optional<QRectF> AtspiAccessibility::selectedTextBounds(const Element& element)
{
    const auto text = textOf(element);
    if (!text)
        return std::nullopt;
    Error error;
    const int selections = atspi_text_get_n_selections(text.get(), &error);
    if (error)
        return std::nullopt;
    if (selections > 0) {
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
        if (error || !range)
            return std::nullopt;
        const int start = range->start_offset, end = range->end_offset;
        g_free(range);
        return rectangle(atspi_text_get_range_extents(
            text.get(), std::min(start, end), std::max(start, end), ATSPI_COORD_TYPE_SCREEN, &error));
    }
    // No selection: the caret, as an empty rectangle at the left edge of the next character, or
    // at the right edge of the last one when it stands at the end.
    const int caret = atspi_text_get_caret_offset(text.get(), &error);
    if (error || caret < 0)
        return std::nullopt;
    auto bounds = rectangle(atspi_text_get_character_extents(text.get(), caret, ATSPI_COORD_TYPE_SCREEN, &error));
    if ((!bounds || bounds->height() <= 0) && caret > 0) {
        Error previousError;
        bounds = rectangle(
            atspi_text_get_character_extents(text.get(), caret - 1, ATSPI_COORD_TYPE_SCREEN, &previousError));
        if (bounds)
            bounds->moveLeft(bounds->right());
    }
    if (!bounds)
        return std::nullopt;
    bounds->setWidth(0);
    return bounds;
}
