#pragma once

#include "Features/Panel/RelativeDateText.h"
#include "Features/Panel/SidebarRow.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/Scheduler.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPoint;
class QRect;
class QPushButton;
class QToolButton;
class SidebarRowModel;

// The list of saved conversations or tasks at a panel's left edge: a new-item button, a heading with
// an optional menu button, rows with a hover highlight, a raised card on the open row and a menu button
// on the hovered row and on the row whose menu is open, a context menu, and a note when the list is
// empty. Subclasses build the rows, answer the menus and load what the user chooses.
//
// Rows are painted, not built of widgets: a history of a thousand conversations lists in the time a
// few rows take.
class PanelSidebar : public SurfaceView {
    Q_OBJECT
public:
    // `newTitle` and `heading` are shown as given; `rowMenu` and `headingButton` are keys looked up
    // in the interface language. Without `headingButton` the heading has no menu button.
    PanelSidebar(const QString& newTitle, const QString& symbol, const QString& heading, const QString& rowMenu,
                 const std::optional<QString>& headingButton, Scheduler& scheduler = MainScheduler::shared(),
                 QWidget* parent = nullptr);
    ~PanelSidebar() override;

    // Run by the new-item button.
    std::function<void()> onNew;
    // Run after choose() when the selection came from a mouse click.
    std::function<void()> onOpen;
    // The time the relative dates count from.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    using SurfaceView::update;
    // Shows these rows with the row of `marking` as the open one. The same rows and marking again only
    // set the note.
    void update(const QList<SidebarRow>& rows, const std::optional<QUuid>& marking, const QString& emptyNote);
    // Brings the relative dates of the rows in view up to date.
    void redate();

    const QList<SidebarRow>& rows() const;
    const std::optional<QUuid>& markedID() const { return marked; }
    int hoveredRow() const { return hovered; }
    int openRow() const { return open; }
    QListView& table() const { return *list; }
    QLabel& emptyNote() const { return *empty; }
    QPushButton& newButton() const { return *newItem; }
    QToolButton* headingButton() const { return headingMenuButton; }
    // What a row's second line reads: its note and its date; empty past the end.
    QString secondLine(int row) const;
    // Where a row's title and its menu button are drawn in the list's viewport; empty past the end.
    QRect titleFrame(int row) const;
    QRect menuButtonFrame(int row) const;
    bool showsMenuButton(int row) const;
    // The tooltip and accessible name of the rows' menu buttons.
    const QString& menuButtonLabel() const { return rowMenuLabel; }

protected:
    // The menu of a row, owned by the caller; none for the base, and for a row out of range (-1 or past
    // the end).
    virtual QMenu* menuForRow(int row);
    virtual QMenu* menuForHeading();
    // The user selected another row.
    virtual void choose(const QUuid& id);

    void updateLayer() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void mark();
    void selectionChanged();
    void setHovered(int row);
    void hoverUnderPointer();
    void refreshRow(int row);
    // The row whose menu button is under a point of the viewport; -1 for none.
    int menuButtonAt(const QPoint& position) const;
    void showRowMenu(int row);
    // `row`: the row the menu belongs to; -1 for the heading's.
    void showMenu(QMenu* menu, const QPoint& globalPosition, int row = -1);
    void setMenuRow(int row);
    void startClock();
    void tick();

    Scheduler& scheduler;
    const QString rowMenuLabel;
    RelativeDateText relativeDate;
    QPushButton* newItem;
    QLabel* headingLabel;
    QToolButton* headingMenuButton = nullptr;
    QListView* list;
    SidebarRowModel* model;
    QLabel* empty;
    // The note as given; the label shows it broken into lines that fit.
    QString emptyText;
    SurfaceView* separator;
    std::optional<QUuid> marked;
    WorkItem clock;
    int hovered = -1;
    int open = -1;
    // The row whose menu is shown.
    int menuRow = -1;
    // The row whose menu button the pointer is over.
    int pointedButton = -1;
    bool marking = false;
    // Whether the selection that is changing came from a mouse click, not from the keyboard.
    bool clicking = false;
};
