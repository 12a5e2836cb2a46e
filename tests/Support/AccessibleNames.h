#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a screen reader says for the controls of a window, read through the toolkit's own
// accessibility interfaces (no desktop needed), and what is wrong with it: a control a user can act
// on must have a name, in the interface language, that begins with what the control shows.
class AccessibleNames
{
public:
    AccessibleNames() = delete;

    // One control: a shown object that takes the keyboard focus or acts on a press.
    struct Control {
        QString role;
        QString name;
        // What the control shows as its own label: a button's title, a field's label or placeholder,
        // a pop-up's current item. Empty when it shows none (a symbol only).
        QString label;
        // Where it is: its object's name or class, and those of its parents.
        QString path;
        // The name of its first label for screen readers (the toolkit's label relation, which a
        // buddy label gives); empty when it has none.
        QString labelledBy;
        // For a field, pop-up or slider, the text of the label shown beside it in its row (a form's
        // first column, or the label before it); empty when the row shows none.
        QString labelBeside;
    };

    static QList<Control> controls(QWidget& window);
    // The faults of the window's controls, one line each: no name, a name that does not begin with
    // the control's label, a pop-up labelled by no label, a field, pop-up or slider not labelled by
    // the label beside it, or, in Chinese, a name (or one of its sentences) that is an English text
    // with a Chinese translation; in Chinese, also every other shown object that says such a text.
    static QStringList faults(QWidget& window, bool chinese);
    // The same check for one name; the label may be empty.
    static QString fault(const QString& name, const QString& label, bool chinese);
    // The first sentence of what is said (or all of it) that is an English interface text with a
    // different Chinese translation; empty when there is none.
    static QString englishIn(const QString& said);
    // Whether the text is an English interface text that has a different Chinese translation.
    static bool isTranslatedEnglish(const QString& text);
    // The mnemonic markers of a title taken out ("&&" stays as "&").
    static QString withoutMnemonics(const QString& title);
};
