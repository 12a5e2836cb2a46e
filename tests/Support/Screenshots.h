#pragma once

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
