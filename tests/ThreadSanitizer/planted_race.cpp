// A race of ours that a ThreadSanitizer build must still report under the options and suppressions
// scripts/test runs with: what silences the libraries Debian does not build with ThreadSanitizer
// must never silence our code, even with Qt's event delivery on the stack. A closure posted to the
// main thread assigns a string that the posting thread assigns again right after posting, with
// nothing ordering the two.

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QString text;
    std::atomic<bool> delivered { false };
    std::thread poster([&] {
        QMetaObject::invokeMethod(
            &application,
            [&] {
                text = QStringLiteral("main thread");
                delivered = true;
            },
            Qt::QueuedConnection);
        text = QStringLiteral("posting thread");
    });
    while (!delivered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    poster.join();
    return 0;
}
