#pragma once

#include <QList>
#include <QPalette>
#include <QString>

class QWidget;

// Widget pictures for a person to look at, and the palettes they are taken in.
class Screenshots {
public:
    Screenshots() = delete;

    // $TEST_OUTPUT when set, otherwise test-output/ in the build folder; made when missing.
    static QString folder();
    // Saves the widget's picture as <folder>/<name>.png and answers the path.
    static QString save(QWidget& widget, const QString& name);

    static QPalette light();
    static QPalette dark();

    // A system appearance, interface language and overlay style to take a floating card in.
    struct Look {
        QString name;
        QString language;
        QString style;
        QPalette palette;
    };
    // Light and dark, English and Simplified Chinese.
    static QList<Look> cardLooks();
};

// Sets the application's palette for one scope, as a change of the desktop's appearance would.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette);
    ~ScopedPalette();
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;

private:
    QPalette previous;
};
