// A clipboard manager, as CopyQ or Parcellite are: it fetches the text of every new owner of the
// desktop's clipboard at once, printing "fetched:<text>" for each, and "ready" once it watches.
// Like GNOME's and Xfce's managers it also owns CLIPBOARD_MANAGER: a program that quits while it
// owns the clipboard asks it to keep the contents (SAVE_TARGETS); it then takes the clipboard's
// text over, serves it from then on and prints "saved:<text>".
// It quits on "quit" or the end of its standard input.
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

void say(const QString& line)
{
    QString escaped = line;
    escaped.replace('\\', "\\\\").replace('\n', "\\n");
    std::fputs((escaped + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

class SaveTargets final : public QAbstractNativeEventFilter {
public:
    explicit SaveTargets(xcb_connection_t* connection)
        : connection(connection)
        , manager(atomNamed(connection, "CLIPBOARD_MANAGER"))
        , saveTargets(atomNamed(connection, "SAVE_TARGETS"))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(connection, window, manager, XCB_CURRENT_TIME);
        std::free(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr));
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request->selection != manager)
            return false;
        // Events are sent as 32 bytes, more than this one has.
        union {
            xcb_selection_notify_event_t reply;
            char bytes[32];
        } sent {};
        xcb_selection_notify_event_t& reply = sent.reply;
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.requestor = request->requestor;
        reply.selection = request->selection;
        reply.target = request->target;
        reply.time = request->time;
        if (request->target == saveTargets) {
            // The quitting owner serves requests while it waits for this answer.
            const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
            say("saved:" + text);
            reply.property = request->property;
        }
        xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, sent.bytes);
        xcb_flush(connection);
        return true;
    }

    void resign()
    {
        xcb_set_selection_owner(connection, XCB_NONE, manager, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }

private:
    xcb_connection_t* connection;
    xcb_atom_t manager;
    xcb_atom_t saveTargets;
    xcb_window_t window = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    SaveTargets saving(x11->connection());
    app.installNativeEventFilter(&saving);
    // Qt learns of every new owner through XFixes.
    QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            say("fetched:" + clipboard->text(QClipboard::Clipboard));
    });
    // Asking who owns the clipboard waits for the X server, which has then taken the request to
    // tell of new owners too.
    clipboard->mimeData(QClipboard::Clipboard);
    say("ready");

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        if (pending.contains("quit\n"))
            app.quit();
    });
    // Owning the clipboard itself at the end, it would ask itself to keep it, and wait for that.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&saving] { saving.resign(); });
    return app.exec();
}
