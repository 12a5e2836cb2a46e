#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QHash>
#include <QRect>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>

// The AT-SPI interfaces of other applications, spoken directly over a connection to the
// accessibility bus. Every call is blocking with a time-out that ends at the question's deadline at
// the latest, and nothing subscribes to the applications' events: whatever an application does, a
// question ends by its deadline. Meant for one thread at a time (the one that asks).
class AtspiBusClient
{
public:
    // An object of an application on the bus.
    struct ObjectRef {
        QString busName;
        QString path;

        bool isNull() const;
        bool operator==(const ObjectRef& other) const = default;
    };

    // What a question gives: no value when it was not answered (no reply by the deadline, or the
    // bus is gone); otherwise the answer, which may itself say "nothing there".
    template <typename T> using Answer = std::optional<T>;

    // State bits of GetState, as numbered by AT-SPI.
    enum State : int { active = 1, defunct = 6, focusable = 11, focused = 12, showing = 25, managesDescendants = 31 };
    static constexpr quint32 passwordTextRole = 40;

    explicit AtspiBusClient(QDBusConnection bus);

    // The connection to the accessibility bus at this address, named name; not connected when it
    // cannot be reached.
    static QDBusConnection connect(const QString& address, const QString& name);
    // The bus address the session's accessibility launcher gives (or AT_SPI_BUS_ADDRESS when set),
    // without starting the launcher: empty when there is no launcher, no value when it did not
    // answer in time.
    static std::optional<QString> busAddress(const QDeadlineTimer& deadline);

    bool isConnected() const;

    // The applications registered on the bus.
    Answer<QList<ObjectRef>> applications(const QDeadlineTimer& deadline);
    // The process of an application (remembered: a connection's process never changes).
    Answer<qint64> processOf(const QString& busName, const QDeadlineTimer& deadline);
    // The registered applications of the process; empty when it is not on the bus.
    Answer<QList<ObjectRef>> applicationsOf(qint64 pid, const QDeadlineTimer& deadline);
    // The top-level windows of an application, the active ones first.
    Answer<QList<ObjectRef>> windowsOf(const ObjectRef& application, const QDeadlineTimer& deadline);
    // The object with the keyboard focus in the process's windows, the active window first; none when
    // the process is not on the bus or shows no focused object.
    Answer<std::optional<ObjectRef>> focusedObject(qint64 pid, const QDeadlineTimer& deadline);
    // The object whose selection the user means in the process's windows: the focused object, or,
    // when none shows the focus (GTK 3 takes it from its window while another program grabs the
    // keyboard), a showing, focusable text object with a non-empty selection, the active window
    // searched first. A password field is never given by the search.
    Answer<std::optional<ObjectRef>> selectionObject(qint64 pid, const QDeadlineTimer& deadline);
    // The process's active top-level window; none when it is not on the bus or has no active window.
    Answer<std::optional<ObjectRef>> activeWindow(qint64 pid, const QDeadlineTimer& deadline);

    Answer<QList<ObjectRef>> children(const ObjectRef& object, const QDeadlineTimer& deadline);
    // The state bits, with bit n for state number n.
    Answer<quint64> states(const ObjectRef& object, const QDeadlineTimer& deadline);
    Answer<quint32> role(const ObjectRef& object, const QDeadlineTimer& deadline);
    Answer<QString> roleName(const ObjectRef& object, const QDeadlineTimer& deadline);
    Answer<QString> name(const ObjectRef& object, const QDeadlineTimer& deadline);
    // The object's screen rectangle (Component interface); none without one.
    Answer<std::optional<QRect>> extents(const ObjectRef& object, const QDeadlineTimer& deadline);
    // The whole text of a text object; none without a text interface.
    Answer<std::optional<QString>> text(const ObjectRef& object, const QDeadlineTimer& deadline);
    // The first selection's text (empty when nothing is selected); none without a text interface.
    Answer<std::optional<QString>> selectedText(const ObjectRef& object, const QDeadlineTimer& deadline);
    // The screen rectangle of the first selection, or the caret as an empty rectangle when nothing is
    // selected; none without a text interface.
    Answer<std::optional<QRect>> selectionBounds(const ObjectRef& object, const QDeadlineTimer& deadline);

    // One method call with the deadline's time-out; no value when no reply came in time. An error
    // reply is an answer.
    Answer<QDBusMessage> call(const ObjectRef& object, const QString& interface, const QString& method,
        const QVariantList& arguments, const QDeadlineTimer& deadline);

private:
    Answer<std::optional<ObjectRef>> firstInWindows(qint64 pid, const QDeadlineTimer& deadline,
        const std::function<Answer<std::optional<ObjectRef>>(const ObjectRef&)>& visit);
    Answer<std::optional<ObjectRef>> focusedIn(const ObjectRef& window, const QDeadlineTimer& deadline);
    Answer<std::optional<ObjectRef>> search(const ObjectRef& window, int& visited, const QDeadlineTimer& deadline,
        const std::function<Answer<bool>(const ObjectRef&, quint64)>& matches);
    Answer<std::optional<ObjectRef>> findFocused(const ObjectRef& window, const QDeadlineTimer& deadline);
    Answer<std::optional<ObjectRef>> collectFocused(const ObjectRef& window, const QDeadlineTimer& deadline);
    Answer<std::optional<ObjectRef>> findSelection(const ObjectRef& window, int& visited, const QDeadlineTimer& deadline);
    // Whether the object is a text object with a non-empty selection and not a password field.
    Answer<bool> holdsSelection(const ObjectRef& object, const QDeadlineTimer& deadline);
    Answer<std::optional<std::pair<int, int>>> selection(const ObjectRef& object, const QDeadlineTimer& deadline);
    Answer<std::optional<QRect>> rectangleCall(const ObjectRef& object, const QString& interface,
        const QString& method, const QVariantList& arguments, const QDeadlineTimer& deadline);
    Answer<QVariant> property(const ObjectRef& object, const QString& interface, const QString& name,
        const QDeadlineTimer& deadline);

    QDBusConnection bus;
    QHash<QString, qint64> processes;
};
