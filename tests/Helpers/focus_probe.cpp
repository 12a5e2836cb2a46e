// A window that fills the screen with a focused text field. It prints "ready" once it has the
// keyboard focus, "focus-lost" whenever the field or the window loses it, and "press:<x>,<y>" (screen
// coordinates) for every mouse press it receives; tests put other windows over it and watch.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Reporter : public QObject {
public:
    using QObject::QObject;
    bool ready = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            say(QStringLiteral("press:%1,%2").arg(at.x()).arg(at.y()));
        }
        if (ready && (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::FocusOut))
            say(QStringLiteral("focus-lost"));
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("focus probe"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    layout->addStretch();
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());

    Reporter reporter;
    window.installEventFilter(&reporter);
    field->installEventFilter(&reporter);
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (window.isActiveWindow() && field->hasFocus()) {
            readiness.stop();
            reporter.ready = true;
            say(QStringLiteral("ready"));
        } else {
            window.activateWindow();
        }
    });
    readiness.start(50);
    return app.exec();
}
