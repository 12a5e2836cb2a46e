// A GTK 3 window with a text entry, a multi-line text view and a password entry, which tests paste
// into and select text in, as in any GTK program. "--focus field|view|password" picks the control
// that takes the keyboard focus at the start (the entry without it); "--view-text TEXT" fills the
// view. It prints "ready" once the window is active with that control focused, "text:<text>",
// "view:<text>" and "password:<text>" whenever one of them changes, and follows commands read
// line by line from standard input (see `handle` below).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

struct Window {
    GtkWidget* window = nullptr;
    GtkWidget* field = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* focus = nullptr;
    bool ready = false;
    // Milliseconds the program blocks when the next paste key arrives, as a program busy at that
    // moment would: the paste and its request for the clipboard follow late.
    int stallOnPasteMs = 0;
};

void say(const std::string& line)
{
    std::string escaped;
    for (const char c : line) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    std::fputs((escaped + '\n').c_str(), stdout);
    std::fflush(stdout);
}

std::string viewText(GtkWidget* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
}

gboolean checkReady(gpointer data)
{
    auto* window = static_cast<Window*>(data);
    if (gtk_window_is_active(GTK_WINDOW(window->window)) && gtk_widget_has_focus(window->focus)) {
        window->ready = true;
        say("ready");
        return G_SOURCE_REMOVE;
    }
    gtk_window_present(GTK_WINDOW(window->window));
    gtk_widget_grab_focus(window->focus);
    return G_SOURCE_CONTINUE;
}

void focus(GtkWidget* widget, const char* reply)
{
    gtk_widget_grab_focus(widget);
    say(reply);
}

void handle(Window& window, const std::string& command)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (command == "quit") {
        gtk_main_quit();
    } else if (command == "set-clipboard") {
        gtk_clipboard_set_text(clipboard, "before ✓ clipboard", -1);
        gtk_clipboard_store(clipboard);
        say("clipboard-set");
    } else if (command == "dump-clipboard") {
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        say(std::string("clipboard-text:") + (text ? text : ""));
        g_free(text);
    } else if (command == "activate") {
        // Brings the window back to the front; "ready" again once it is active with the focus.
        window.ready = false;
        gtk_window_present(GTK_WINDOW(window.window));
        g_timeout_add(50, checkReady, &window);
    } else if (command == "focus-field") {
        focus(window.field, "focused-field");
    } else if (command == "focus-view") {
        focus(window.view, "focused-view");
    } else if (command == "focus-password") {
        focus(window.password, "focused-password");
    } else if (command.rfind("select-view:", 0) == 0) {
        // select-view:START:END, in characters.
        int start = 0, end = 0;
        if (std::sscanf(command.c_str() + std::strlen("select-view:"), "%d:%d", &start, &end) == 2) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(window.view));
            GtkTextIter from, to;
            gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
            gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
            gtk_widget_grab_focus(window.view);
            gtk_text_buffer_select_range(buffer, &from, &to);
            say("selected");
        }
    } else if (command.rfind("stall-on-paste:", 0) == 0) {
        window.stallOnPasteMs = std::atoi(command.c_str() + std::strlen("stall-on-paste:"));
        say("stall-armed");
    } else if (command.rfind("stall ", 0) == 0) {
        // Busy as a program that does long work on its main thread: keys and clipboard answers
        // sent meanwhile are handled afterwards.
        say("stalling");
        g_usleep(gulong(std::strtoul(command.c_str() + std::strlen("stall "), nullptr, 10)) * 1000);
        say("stalled");
    } else if (command.rfind("select-password:", 0) == 0) {
        // select-password:TEXT types TEXT into the password entry and selects all of it.
        gtk_widget_grab_focus(window.password);
        gtk_entry_set_text(GTK_ENTRY(window.password), command.c_str() + std::strlen("select-password:"));
        gtk_editable_select_region(GTK_EDITABLE(window.password), 0, -1);
        say("selected");
    }
}

gboolean readCommand(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    if (condition & (G_IO_HUP | G_IO_ERR)) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (line) {
        std::string command(line, length);
        g_free(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        handle(*static_cast<Window*>(data), command);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    // GTK takes part in accessibility unless told not to, as on any desktop.
    g_unsetenv("NO_AT_BRIDGE");
    gtk_init(&argc, &argv);
    std::string initialFocus = "field";
    const char* initialViewText = "";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--focus") == 0)
            initialFocus = argv[++i];
        else if (std::strcmp(argv[i], "--view-text") == 0)
            initialViewText = argv[++i];
    }

    Window window;
    window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window.window), "GTK target");
    gtk_window_set_default_size(GTK_WINDOW(window.window), 420, 240);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_add(GTK_CONTAINER(window.window), box);

    window.field = gtk_entry_new();
    gtk_widget_set_name(window.field, "field");
    window.view = gtk_text_view_new();
    gtk_widget_set_size_request(window.view, -1, 120);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(window.view)), initialViewText, -1);
    window.password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(window.password), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(window.password), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_box_pack_start(GTK_BOX(box), window.field, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), window.view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), window.password, FALSE, FALSE, 0);

    g_signal_connect(window.field, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
        say(std::string("text:") + gtk_entry_get_text(GTK_ENTRY(editable)));
    }), nullptr);
    g_signal_connect(window.password, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
        say(std::string("password:") + gtk_entry_get_text(GTK_ENTRY(editable)));
    }), nullptr);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(window.view)), "changed",
        G_CALLBACK(+[](GtkTextBuffer*, gpointer view) { say("view:" + viewText(static_cast<GtkWidget*>(view))); }),
        window.view);
    g_signal_connect(window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* window = static_cast<Window*>(data);
        if (window->stallOnPasteMs > 0 && (event->state & GDK_CONTROL_MASK)
            && gdk_keyval_to_lower(event->keyval) == GDK_KEY_v)
            g_usleep(gulong(std::exchange(window->stallOnPasteMs, 0)) * 1000);
        return FALSE;
    }), &window);

    window.focus = initialFocus == "view" ? window.view
        : initialFocus == "password"      ? window.password
                                          : window.field;
    gtk_widget_show_all(window.window);
    gtk_widget_grab_focus(window.focus);
    g_timeout_add(50, checkReady, &window);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readCommand, &window);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
