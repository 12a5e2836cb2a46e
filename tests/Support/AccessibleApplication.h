#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the windows of another process over the accessibility bus, as a screen reader does: what
// its showing labels, buttons and list rows say, which row of a list is selected, and where a
// control is on the screen (for a click). Only objects that are showing count, so the hidden pages
// of a window and closed windows are left out; popup menus are not on the bus. Needs the desktop of
// scripts/desktop-session with toolkit accessibility on (ToolkitAccessibility).
class AccessibleApplication
{
public:
    explicit AccessibleApplication(qint64 pid);
    ~AccessibleApplication();
    AccessibleApplication(const AccessibleApplication&) = delete;
    AccessibleApplication& operator=(const AccessibleApplication&) = delete;

    // Whether the process answers on the bus (it may take a moment after it starts).
    bool isReachable();
    // The names of the showing objects of the showing window named window (every showing window of
    // the process when window is empty), in tree order.
    QStringList texts(const QString& window = QString());
    // Every name and every text of the process's objects, shown or not, in tree order.
    QStringList allTexts();
    // The name of the selected row of the showing list with this accessible name.
    std::optional<QString> selectedRow(const QString& list, const QString& window = QString());
    // The names of every selected row of the showing list with this accessible name, in row order.
    QStringList selectedRows(const QString& list, const QString& window = QString());
    // Runs an action of the first showing object with this name (and role, when given), as a screen
    // reader's "click" does: the named action, or the object's first one when action is empty.
    // Answers whether the object was found, had the action and the call was answered.
    bool doAction(const QString& name, const QString& role = QString(), const QString& action = QString(),
                  const QString& window = QString());
    // Where the first showing object with this name is on the screen; with a role (its name on the
    // bus: "combo box", "push button"), only an object of that role, and with a description, only an
    // object with that description (which tells apart controls that share a name).
    std::optional<QRect> extents(const QString& name, const QString& window = QString(),
        const QString& role = QString(), const QString& description = QString());

    // One showing object a user acts on: it takes the keyboard focus, or its role is one that is
    // pressed, typed into or chosen from (buttons, check boxes, fields, pop-ups, sliders).
    struct Control {
        QString window;
        QString role;
        QString name;
        // For a field, the name of the object that labels it (its "labelled by" relation), when it
        // has one: what the field's own name must begin with.
        QString label;
        // For a field or a pop-up, the name and role of the first object of its "labelled by"
        // relation; empty when it has none.
        QString labelledBy;
        QString labelledByRole;
        // For a field or a pop-up, the name of the showing label just before it on its line, as a
        // form shows a row's title; empty when there is none.
        QString labelBeside;
    };
    // The showing windows of the process, by name, in tree order.
    QStringList windows();
    // The controls of the showing windows named window (every showing window when it is empty).
    QList<Control> controls(const QString& window = QString());

private:
    struct Tree;
    Tree* tree;
};
