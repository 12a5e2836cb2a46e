#include "Platform/Linux/ClipboardPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <xcb/res.h>
#include <xcb/xcb.h>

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

bool replaceContents(QMimeData* data)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // Qt keeps the data, and believes it owns the clipboard, even when the X server ignored the
    // request: Qt stamps it with the time of the last event it saw, and a program that took the
    // clipboard later than that keeps it. Only the server can say who owns it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return clipboard->ownsClipboard() && ownsClipboardAtServer();
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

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

// Sees every request for the clipboard that reaches this process before Qt's xcb plugin answers
// it, and reports each one that another program made for contents this process owns.
class FetchFilter final : public QAbstractNativeEventFilter
{
public:
    FetchFilter(xcb_connection_t* connection, const int& changeCount,
        std::weak_ptr<std::function<void(const Pasteboard::Fetch&)>> report)
        : connection(connection)
        , changeCount(changeCount)
        , report(std::move(report))
        , clipboard(internAtom(connection, "CLIPBOARD"))
        , windowPid(internAtom(connection, "_NET_WM_PID"))
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        clientMask = setup->resource_id_mask;
        ownClient = setup->resource_id_base & ~clientMask;
        const xcb_query_extension_reply_t* resources = xcb_get_extension_data(connection, &xcb_res_id);
        hasResources = resources && resources->present;
    }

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
        Pasteboard::Fetch fetch;
        // Both questions go out before either answer is awaited.
        const xcb_get_input_focus_cookie_t focusCookie = xcb_get_input_focus(connection);
        fetch.pid = processOf(request->requestor);
        const auto focus = replyOf(xcb_get_input_focus_reply, connection, focusCookie);
        // None and PointerRoot are no window, and so no program.
        fetch.fromFocusedProgram = focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT
            && clientOf(focus->focus) == clientOf(request->requestor);
        fetch.text = isText(request->target);
        fetch.changeCount = changeCount;
        // Qt answers this very event when the filter returns, and the posted report runs after
        // that answer: the contents may be replaced from the report at once. An answer within the
        // largest request the server takes is then already in the requestor's property. A larger
        // one goes in increments (INCR) as the requestor deletes each part, but Qt's transfer holds
        // its own copy of the data and carries on whoever owns the clipboard by then, so the
        // requestor still gets all of it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [report = report, fetch] {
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

    // The formats Qt answers with the text of the contents; atoms keep their names while the
    // server runs, so each is looked up once.
    bool isText(xcb_atom_t target)
    {
        const auto known = textTargets.constFind(target);
        if (known != textTargets.constEnd())
            return *known;
        const auto name = replyOf(xcb_get_atom_name_reply, connection, xcb_get_atom_name(connection, target));
        const QByteArray format = name
            ? QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()))
            : QByteArray();
        const bool text = format == "UTF8_STRING" || format == "STRING" || format == "TEXT" || format == "COMPOUND_TEXT"
            || format == "text/plain" || format.startsWith("text/plain;");
        textTargets.insert(target, text);
        return text;
    }

    xcb_connection_t* connection;
    const int& changeCount;
    std::weak_ptr<std::function<void(const Pasteboard::Fetch&)>> report;
    xcb_atom_t clipboard;
    xcb_atom_t windowPid;
    uint32_t clientMask = 0;
    uint32_t ownClient = 0;
    bool hasResources = false;
    QHash<xcb_atom_t, bool> textTargets;
};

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

} // namespace

ClipboardPasteboard::~ClipboardPasteboard()
{
    QObject::disconnect(changes);
}

void ClipboardPasteboard::observe()
{
    if (changes)
        return;
    changes = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++count;
    });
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
    return replaceContents(data);
}

bool ClipboardPasteboard::setString(const QString& text)
{
    observe();
    auto* data = new QMimeData;
    data->setText(text);
    return replaceContents(data);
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
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    if (!onFetch) {
        fetchFilter.reset();
        fetchReport.reset();
        return true;
    }
    observe();
    if (fetchReport) {
        *fetchReport = std::move(onFetch);
        return true;
    }
    fetchReport = std::make_shared<std::function<void(const Fetch&)>>(std::move(onFetch));
    fetchFilter = std::make_unique<FetchFilter>(x11->connection(), count, fetchReport);
    QCoreApplication::instance()->installNativeEventFilter(fetchFilter.get());
    return true;
}

bool ClipboardPasteboard::offerUntilFetched(double seconds)
{
    if (!QGuiApplication::clipboard()->ownsClipboard())
        return false;
    QEventLoop loop;
    bool fetched = false;
    const int offered = count;
    const bool observed = observeFetches([&](const Fetch& fetch) {
        if (!fetch.text || fetch.changeCount != offered)
            return;
        fetched = true;
        loop.quit();
    });
    if (!observed)
        return false;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    observeFetches({});
    return fetched;
}
