#include "Platform/Linux/ClipboardPasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include "Platform/Clock.h"
#include "Platform/Linux/UnansweredPastes.h"
#include "Platform/Log.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Qt's in-process image format carries a QImage, not bytes; it is saved as PNG instead.
const QLatin1String qtImageFormat("application/x-qt-image");
const QLatin1String pngFormat("image/png");

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A clipboard owner offering hundreds of formats is broken or hostile; the first ones are enough.
constexpr int maximumFormats = 64;
// Each format is fetched from its owner while the main thread waits; an owner that answers this
// slowly is not waited for any longer, and its remaining formats are left out.
constexpr qint64 maximumReadMs = 2000;

bool ownsClipboardAtServer();

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Replies of xcb, with a failed request's error dropped instead of reported as an event.
template <typename T, typename Cookie>
Reply<T> replyOf(
    T* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection, Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(read(connection, cookie, &error));
    std::free(error);
    return reply;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto reply = replyOf(
        xcb_intern_atom_reply, connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool ownsClipboardAtServer()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    static const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
    const auto owner = replyOf(xcb_get_selection_owner_reply, connection, xcb_get_selection_owner(connection, clipboard));
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The owner is one of this client's windows: its id carries the client's resource base.
    return owner && owner->owner != XCB_NONE
        && (owner->owner & ~setup->resource_id_mask) == (setup->resource_id_base & ~setup->resource_id_mask);
}

// Stamps this process's X11 time with the server's current time, so that what Qt does next (taking
// the clipboard) carries it, and returns it; 0 where it cannot be had. Qt otherwise uses the time
// of the last event it handled, which may be older than a paste keystroke this process just sent.
std::uint32_t stampWithServerTime()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return 0;
    // One round trip: a zero-length change to a property of the root window, whose notification
    // carries the time.
    const auto time = std::uint32_t(quintptr(native->nativeResourceForScreen("gettimestamp", screen)));
    using SetTime = void (*)(QScreen*, xcb_timestamp_t);
    // The platform hands out every function under one pointer type; this one takes the time.
    const auto function = reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime"));
    if (function && time)
        reinterpret_cast<SetTime>(function)(screen, time);
    return time;
}

} // namespace

// Sees every request for the clipboard that reaches this process before Qt's xcb plugin answers it.
// It reports each one that another program made for contents this process owns, while fetches are
// watched, and answers itself the requests of programs that still owe an answer to a paste
// keystroke (UnansweredPastes) while the clipboard holds what replaced that paste's text.
class ClipboardRequests final : public QAbstractNativeEventFilter
{
public:
    ClipboardRequests(xcb_connection_t* connection, const int& changeCount)
        : connection(connection)
        , changeCount(changeCount)
        , clipboard(internAtom(connection, "CLIPBOARD"))
        , windowPid(internAtom(connection, "_NET_WM_PID"))
        , targets(internAtom(connection, "TARGETS"))
        , timestamp(internAtom(connection, "TIMESTAMP"))
        , utf8String(internAtom(connection, "UTF8_STRING"))
        , plainUtf8(internAtom(connection, "text/plain;charset=utf-8"))
        , plain(internAtom(connection, "text/plain"))
        , textAtom(internAtom(connection, "TEXT"))
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        clientMask = setup->resource_id_mask;
        ownClient = setup->resource_id_base & ~clientMask;
        const xcb_query_extension_reply_t* resources = xcb_get_extension_data(connection, &xcb_res_id);
        hasResources = resources && resources->present;
    }

    // Reports fetches to onFetch, posted to the main thread, from now on; an empty one stops. The
    // window that has the focus now is the one a paste keystroke just went to.
    void watch(std::function<void(const Pasteboard::Fetch&)> onFetch)
    {
        if (!onFetch) {
            report.reset();
            return;
        }
        pasteClient = focusedClient();
        report = std::make_shared<std::function<void(const Pasteboard::Fetch&)>>(std::move(onFetch));
    }

    void keep(qint64 pid, const QString& text, std::uint32_t writtenAt)
    {
        unanswered.add(pid, pasteClient, text, writtenAt);
    }
    bool awaitsLateRequests() { return !unanswered.isEmpty(Clock::uptime()); }
    // Someone else took the clipboard: what this process owned is no longer asked of it.
    void forgetLateRequests() { unanswered.clear(); }
    // Whether the contents are what a paste's text was replaced with (the user's, given back).
    bool restored = false;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request->selection != clipboard || clientOf(request->owner) != ownClient
            || clientOf(request->requestor) == ownClient || !QGuiApplication::clipboard()->ownsClipboard())
            return false;
        const bool late = restored && awaitsLateRequests();
        if (!late && !report)
            return false;
        const UnansweredPastes::Requestor requestor { processOf(request->requestor), clientOf(request->requestor) };
        const bool text = isText(request->target);
        // Everything a program still owed a text asks for is answered here, whatever the contents'
        // own answer would be (Qt refuses a request stamped before the contents were given back).
        if (late && request->target != timestamp) {
            const bool contents = request->target != targets;
            if (const auto answer = unanswered.answer(requestor, contents, request->time, Clock::uptime())) {
                answerWith(*request, answer->text);
                if (answer->first)
                    Log::info(QStringLiteral("TextInjector"),
                        QStringLiteral("The target asked for the pasted text late and was given it"));
                return true;
            }
        }
        if (!report)
            return false;
        Pasteboard::Fetch fetch;
        fetch.pid = requestor.pid;
        fetch.fromFocusedProgram = pasteClient != 0 && requestor.client == pasteClient;
        fetch.text = text;
        fetch.changeCount = changeCount;
        // Qt answers this very event when the filter returns, and the posted report runs after
        // that answer: the contents may be replaced from the report at once. An answer within the
        // largest request the server takes is then already in the requestor's property. A larger
        // one goes in increments (INCR) as the requestor deletes each part, but Qt's transfer holds
        // its own copy of the data and carries on whoever owns the clipboard by then, so the
        // requestor still gets all of it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [report = std::weak_ptr(report), fetch] {
                if (const auto onFetch = report.lock()) {
                    // A copy: the callback may replace or stop the observation it belongs to.
                    const auto call = *onFetch;
                    call(fetch);
                }
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // The part of a resource id that names the X client which created it.
    uint32_t clientOf(uint32_t resource) const { return resource & ~clientMask; }

    uint32_t focusedClient()
    {
        const auto focus = replyOf(xcb_get_input_focus_reply, connection, xcb_get_input_focus(connection));
        // None and PointerRoot are no window, and so no program.
        return focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? clientOf(focus->focus) : 0;
    }

    std::optional<qint64> processOf(xcb_window_t window)
    {
        if (hasResources) {
            // Only the process id is asked for, so every value the server gives back is one.
            const xcb_res_client_id_spec_t asked { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
            const auto ids
                = replyOf(xcb_res_query_client_ids_reply, connection, xcb_res_query_client_ids(connection, 1, &asked));
            if (ids) {
                for (auto id = xcb_res_query_client_ids_ids_iterator(ids.get()); id.rem;
                     xcb_res_client_id_value_next(&id)) {
                    if (xcb_res_client_id_value_value_length(id.data) == 1)
                        return *xcb_res_client_id_value_value(id.data);
                }
            }
        }
        // A client on another machine, or a server without the extension: the program may still
        // have named its process on the window.
        const auto property = replyOf(xcb_get_property_reply, connection,
            xcb_get_property(connection, false, window, windowPid, XCB_ATOM_CARDINAL, 0, 1));
        if (property && property->format == 32 && xcb_get_property_value_length(property.get()) == 4)
            return *static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
        return std::nullopt;
    }

    QByteArray nameOf(xcb_atom_t atom)
    {
        const auto name = replyOf(xcb_get_atom_name_reply, connection, xcb_get_atom_name(connection, atom));
        return name ? QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()))
                    : QByteArray();
    }

    // The formats Qt answers with the text of the contents; atoms keep their names while the
    // server runs, so each is looked up once.
    bool isText(xcb_atom_t target)
    {
        const auto known = textTargets.constFind(target);
        if (known != textTargets.constEnd())
            return *known;
        const QByteArray format = nameOf(target);
        const bool text = format == "UTF8_STRING" || format == "STRING" || format == "TEXT" || format == "COMPOUND_TEXT"
            || format == "text/plain" || format.startsWith("text/plain;");
        textTargets.insert(target, text);
        return text;
    }

    // The bytes of text in the format asked for, with the type to label them with; nullopt for a
    // format the text cannot be given in.
    std::optional<std::pair<QByteArray, xcb_atom_t>> encode(xcb_atom_t target, const QString& text)
    {
        if (target == XCB_ATOM_STRING) {
            // Latin-1 only: a text that does not fit is refused rather than garbled.
            const bool fits = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
            return fits ? std::optional(std::pair(text.toLatin1(), target)) : std::nullopt;
        }
        if (target == utf8String || target == plainUtf8 || target == plain)
            return std::pair(text.toUtf8(), target);
        // TEXT lets the owner choose the encoding and say it through the type.
        if (target == textAtom)
            return std::pair(text.toUtf8(), utf8String);
        const QByteArray format = nameOf(target).toLower();
        if (format.startsWith("text/plain;charset=utf-8"))
            return std::pair(text.toUtf8(), target);
        return std::nullopt;
    }

    // Answers a request with text or the formats it is offered in, or refuses it when the format
    // cannot carry it (an image, a file list, several formats at once).
    void answerWith(const xcb_selection_request_event_t& request, const QString& text)
    {
        // Requestors of old put no property in their request: the format's name is used instead.
        const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        bool given = false;
        if (request.target == targets) {
            // The text formats Qt also serves a text in: a program keeps the list it is told until
            // the clipboard changes, and asks the contents in one of them later.
            const xcb_atom_t offered[] = { targets, utf8String, plain, textAtom, XCB_ATOM_STRING };
            given = setProperty(request.requestor, property, XCB_ATOM_ATOM, 32, std::size(offered), offered);
        } else if (const auto encoded = encode(request.target, text)) {
            // A dictation fits one request; one that does not is refused rather than sent in parts.
            const std::size_t largest = std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 64;
            if (std::size_t(encoded->first.size()) <= std::min<std::size_t>(largest, 1 << 22))
                given = setProperty(request.requestor, property, encoded->second, 8, std::size_t(encoded->first.size()),
                    encoded->first.constData());
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = given ? property : xcb_atom_t(XCB_NONE);
        xcb_send_event(
            connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
    }

    // False when the requestor's window is gone.
    bool setProperty(
        xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, std::size_t length, const void* data)
    {
        const xcb_void_cookie_t cookie = xcb_change_property_checked(
            connection, XCB_PROP_MODE_REPLACE, window, property, type, format, uint32_t(length), data);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        std::free(error);
        return !error;
    }

    xcb_connection_t* connection;
    const int& changeCount;
    std::shared_ptr<std::function<void(const Pasteboard::Fetch&)>> report;
    UnansweredPastes unanswered;
    // The X client whose window had the focus when fetches began to be watched.
    uint32_t pasteClient = 0;
    xcb_atom_t clipboard;
    xcb_atom_t windowPid;
    xcb_atom_t targets;
    xcb_atom_t timestamp;
    xcb_atom_t utf8String;
    xcb_atom_t plainUtf8;
    xcb_atom_t plain;
    xcb_atom_t textAtom;
    uint32_t clientMask = 0;
    uint32_t ownClient = 0;
    bool hasResources = false;
    QHash<xcb_atom_t, bool> textTargets;
};

ClipboardPasteboard::ClipboardPasteboard() = default;

ClipboardPasteboard::~ClipboardPasteboard()
{
    QObject::disconnect(changes);
}

void ClipboardPasteboard::observe()
{
    if (changes)
        return;
    changes = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++count;
        if (filter && !QGuiApplication::clipboard()->ownsClipboard())
            filter->forgetLateRequests();
    });
}

ClipboardRequests* ClipboardPasteboard::requests()
{
    if (filter)
        return filter.get();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    observe();
    filter = std::make_unique<ClipboardRequests>(x11->connection(), count);
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    return filter.get();
}

bool ClipboardPasteboard::replaceContents(QMimeData* data, bool restored)
{
    observe();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        clipboard->setMimeData(data, QClipboard::Clipboard);
        return clipboard->mimeData(QClipboard::Clipboard) == data;
    }
    const std::uint32_t time = stampWithServerTime();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    writeTimes[count] = time;
    while (writeTimes.size() > 16)
        writeTimes.erase(writeTimes.begin());
    if (ClipboardRequests* watcher = requests())
        watcher->restored = restored;
    // Qt keeps the data, and believes it owns the clipboard, even when the X server ignored the
    // request (a program took the clipboard at a later time than the one Qt stamped its request
    // with). Only the server can say who owns it.
    return clipboard->ownsClipboard() && ownsClipboardAtServer();
}

int ClipboardPasteboard::changeCount()
{
    observe();
    return count;
}

QList<Pasteboard::Item> ClipboardPasteboard::items()
{
    observe();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    Item item;
    const QStringList formats = data->formats();
    QElapsedTimer reading;
    reading.start();
    for (const QString& format : formats.mid(0, maximumFormats)) {
        if (reading.elapsed() > maximumReadMs)
            break;
        if (format == qtImageFormat) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            if (!image.isNull() && !formats.contains(pngFormat))
                item.dataByType.emplace_back(pngFormat, pngOf(image));
            continue;
        }
        QByteArray bytes = data->data(format);
        // Data that cannot be fetched comes back empty; leave such types out.
        if (!bytes.isEmpty())
            item.dataByType.emplace_back(format, std::move(bytes));
    }
    if (item.dataByType.empty())
        return {};
    return { item };
}

bool ClipboardPasteboard::setItems(const QList<Item>& items)
{
    observe();
    if (items.isEmpty()) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        if (filter)
            filter->restored = false;
        return true;
    }
    // The X11 clipboard holds one item: the items' types are merged, the first item winning.
    auto* data = new QMimeData;
    for (const Item& item : items) {
        for (const auto& [format, bytes] : item.dataByType) {
            if (!data->hasFormat(format))
                data->setData(format, bytes);
        }
    }
    // Offering the image as an image lets Qt serve it in every image format readers ask for.
    if (data->hasFormat(pngFormat)) {
        const QImage image = QImage::fromData(data->data(pngFormat), "PNG");
        if (!image.isNull())
            data->setImageData(image);
    }
    return replaceContents(data, true);
}

bool ClipboardPasteboard::setString(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    return replaceContents(data, false);
}

std::optional<QString> ClipboardPasteboard::string()
{
    observe();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool ClipboardPasteboard::observeFetches(std::function<void(const Fetch&)> onFetch)
{
    ClipboardRequests* watcher = requests();
    if (!watcher)
        return false;
    watcher->watch(std::move(onFetch));
    return true;
}

void ClipboardPasteboard::keepForLateRequest(qint64 pid, int changeCount, const QString& text)
{
    ClipboardRequests* watcher = requests();
    if (!watcher)
        return;
    const auto written = writeTimes.find(changeCount);
    watcher->keep(pid, text, written != writeTimes.end() ? written->second : 0);
}

bool ClipboardPasteboard::offerUntilFetched(double seconds, double lateSeconds)
{
    if (!QGuiApplication::clipboard()->ownsClipboard())
        return false;
    ClipboardRequests* watcher = requests();
    if (!watcher)
        return false;
    QEventLoop loop;
    QElapsedTimer offered;
    offered.start();
    bool fetched = false;
    const int offeredCount = count;
    // A manager is waited for up to `seconds`, a program still owed the text of a paste up to the
    // longer of the two: it may ask at any moment, and its turn ends once the moment for further
    // requests of it is over.
    const auto doneWhenAnswered = [&] {
        const double elapsed = double(offered.elapsed()) / 1000;
        const bool managerDone = fetched || elapsed >= seconds;
        const bool lateDone = !watcher->awaitsLateRequests() || elapsed >= std::max(seconds, lateSeconds);
        if (managerDone && lateDone)
            loop.quit();
    };
    watcher->watch([&](const Fetch& fetch) {
        if (!fetch.text || fetch.changeCount != offeredCount)
            return;
        fetched = true;
        doneWhenAnswered();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, doneWhenAnswered);
    poll.start(50);
    QTimer::singleShot(int(std::max(seconds, lateSeconds) * 1000) + 100, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher->watch({});
    return fetched;
}
