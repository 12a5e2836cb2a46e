// A window that takes the keyboard focus and prints every key event it receives, one line each:
// "focused" once it has the focus, then "press <X keycode>" and "release <X keycode>". Used to see which
// keys reach the focused application while another program watches or grabs them.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Target : public QWidget {
protected:
    void focusInEvent(QFocusEvent*) override { print("focused"); }
    void keyPressEvent(QKeyEvent* event) override { print("press", event->nativeScanCode()); }
    void keyReleaseEvent(QKeyEvent* event) override { print("release", event->nativeScanCode()); }

private:
    static void print(const char* what, quint32 keycode = 0)
    {
        if (keycode)
            std::printf("%s %u\n", what, keycode);
        else
            std::printf("%s\n", what);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Target target;
    target.setWindowTitle(QStringLiteral("key_target"));
    target.setFocusPolicy(Qt::StrongFocus);
    target.resize(300, 200);
    target.show();
    target.activateWindow();
    target.setFocus();
    return app.exec();
}
