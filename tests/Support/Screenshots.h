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
    // Saves the widget's picture as <folder>/<name>.png and answers the path. The text in the picture
    // must be readable: a test fails for any text below 4.5:1 against its own background (grey or
    // coloured, on a button, in a badge or a field's placeholder), or a check box outline or the symbol
    // of a button that shows nothing else below 3:1.
    // The weakest text of each picture is printed and added to <folder>/contrast.tsv.
    static QString save(QWidget& widget, const QString& name);

    // One piece of the picture and the contrast it was measured at.
    struct Reading {
        QString what;
        QRect rect;
        double contrast = 0;
        double needed = 0;
    };
    // Measures, in the widget's picture, every shown text against the colour it is drawn on: labels
    // and list rows by their pixels, the colours of rich text and of button titles against the
    // face below them, placeholders of empty fields; every check box outline, and the symbol of every
    // enabled button that shows a symbol alone, by its pixels against the face around it.
    static QList<Reading> readings(QWidget& widget, const QImage& picture);

    // Hand-made light and dark palettes, as a desktop hands them over. When the tests are run with
    // TOLVANE_SCREENSHOT_PALETTE=desktop, both are the palette the desktop's platform theme gave the
    // application, and ScopedPalette leaves it alone: the pictures then show that desktop's look.
    static QPalette light();
    static QPalette dark();
    static bool usesDesktopPalette();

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
