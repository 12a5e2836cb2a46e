// Prints the text on the desktop's clipboard, as another application would read it.
#include <QApplication>
#include <QClipboard>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::fputs(QApplication::clipboard()->text(QClipboard::Clipboard).toUtf8().constData(), stdout);
    return 0;
}
