// A clipboard manager, as CopyQ or Parcellite are: it fetches the text of every new owner of the
// desktop's clipboard at once, printing "fetched:<text>" for each, and "ready" once it watches.
// It quits on "quit" or the end of its standard input.
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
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
    return app.exec();
}
