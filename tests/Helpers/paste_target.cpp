// A window with a text field and a password field that other tests paste into; with "--colours"
// it is exactly 480 x 360 and shows four coloured quarters (see `Quarters`) above the fields. It prints
// "ready" once it has the keyboard focus and "text:<text>" whenever the text field changes, and
// follows commands read line by line from standard input (see `handle` below).
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    QString escaped = line;
    escaped.replace('\\', "\\\\").replace('\n', "\\n");
    std::fputs((escaped + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QImage sampleImage()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    return image;
}

// Red, green, blue and yellow quarters over 480 x 240 points.
class Quarters final : public QWidget {
public:
    Quarters() { setFixedSize(480, 240); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, 240, 120, QColor(255, 0, 0));
        painter.fillRect(240, 0, 240, 120, QColor(0, 255, 0));
        painter.fillRect(0, 120, 240, 120, QColor(0, 0, 255));
        painter.fillRect(240, 120, 240, 120, QColor(255, 255, 0));
    }
};

// Blocks the program once, when the next paste key arrives, as a program busy at that moment would
// be: the paste and its request for the clipboard follow late. Or lets the next paste key go
// unhandled, as a program that does not paste with it.
class StallOnPaste final : public QObject {
public:
    int stallMs = 0;
    bool ignoreNext = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((stallMs > 0 || ignoreNext) && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_V && key->modifiers().testFlag(Qt::ControlModifier)) {
                if (std::exchange(ignoreNext, false)) {
                    say("paste-ignored");
                    return true;
                }
                QThread::msleep(std::exchange(stallMs, 0));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    StallOnPaste stall;
    app.installEventFilter(&stall);
    QWidget window;
    window.setWindowTitle("Paste target");
    auto* layout = new QVBoxLayout(&window);
    const bool colours = app.arguments().contains("--colours");
    if (colours) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new Quarters);
    }
    auto* field = new QLineEdit(colours ? "Hello world" : "");
    field->setAccessibleName("field");
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("password");
    layout->addWidget(field);
    layout->addWidget(password);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) { say("text:" + text); });
    if (colours)
        window.setFixedSize(480, 360);
    else
        window.resize(400, 120);
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (window.isActiveWindow() && field->hasFocus()) {
            readiness.stop();
            say("ready");
        } else {
            window.activateWindow();
        }
    });
    readiness.start(50);

    const auto handle = [&](const QString& command) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (command == "set-clipboard") {
            auto* data = new QMimeData;
            data->setText("before ✓ clipboard");
            data->setImageData(sampleImage());
            clipboard->setMimeData(data);
            say("clipboard-set");
        } else if (command == "dump-clipboard") {
            const QMimeData* data = clipboard->mimeData();
            const QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
            say("clipboard-text:" + (data ? data->text() : QString()));
            say(QString("clipboard-image:%1x%2:%3")
                    .arg(image.width())
                    .arg(image.height())
                    .arg(image.isNull() ? QString() : QColor(image.pixel(0, 0)).name()));
        } else if (command == "focus-password") {
            password->setFocus();
            say("focused-password");
        } else if (command == "focus-field") {
            field->setFocus();
            say("focused-field");
        } else if (command == "select-all") {
            field->setFocus();
            field->selectAll();
            say("selected");
        } else if (command == "select-first-word") {
            field->setSelection(0, int(field->text().indexOf(' ')));
            say("selected-first-word");
        } else if (command.startsWith("stall-on-paste:")) {
            stall.stallMs = command.mid(int(std::strlen("stall-on-paste:"))).toInt();
            say("stall-armed");
        } else if (command == "ignore-next-paste") {
            stall.ignoreNext = true;
            say("ignore-armed");
        } else if (command.startsWith("stall ")) {
            // Busy as a program that does long work on its main thread: keys and clipboard
            // answers sent meanwhile are handled afterwards.
            say("stalling");
            QThread::msleep(command.mid(6).toULong());
            say("stalled");
        } else if (command == "quit") {
            app.quit();
        }
    };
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
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            handle(QString::fromUtf8(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
