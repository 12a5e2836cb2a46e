#include "Features/Panel/PanelSidebar.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/SidebarCell.h"
#include "Features/Settings/SettingsUI.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

constexpr int rowHeight = 44;
constexpr double clockInterval = 60;

QPainterPath rowShape(const QRect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(4, 1.5, -4, -1.5), 9, 9);
    return path;
}

// The hover highlight and the raised card of the selected row, under the row's cell.
class RowBackground final : public QStyledItemDelegate {
public:
    RowBackground(const int& hoveredRow, QObject* parent)
        : QStyledItemDelegate(parent)
        , hoveredRow(hoveredRow)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = rowShape(option.rect);
        const QPalette& palette = option.palette;
        if (option.state & QStyle::State_Selected) {
            painter->fillPath(shape, PanelTheme::raised().resolved(palette));
            painter->setPen(QPen(PanelTheme::hairline().resolved(palette), 1));
            painter->drawPath(shape);
        } else if (index.row() == hoveredRow) {
            QColor hover = PanelTheme::label().resolved(palette);
            hover.setAlphaF(hover.alphaF() * 0.05f);
            painter->fillPath(shape, hover);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(0, rowHeight); }

private:
    const int& hoveredRow;
};

} // namespace

PanelSidebar::PanelSidebar(const QString& newTitle, const QString& symbol, const QString& heading,
                           const QString& rowMenu, const std::optional<QString>& headingButton, Scheduler& scheduler,
                           QWidget* parent)
    : SurfaceView(parent)
    , scheduler(scheduler)
    , rowMenuLabel(L10n::string(rowMenu))
    , relativeDate(L10n::currentLanguage())
    , newItem(new QPushButton(newTitle, this))
    , headingLabel(SettingsUI::label(heading, 12, QFont::DemiBold))
    , list(new QListWidget(this))
    , empty(SettingsUI::note(QString(), this))
    , separator(new SurfaceView(this))
{
    setRadius(19);
    setFill(PanelTheme::sidebar());

    QFont font = newItem->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    newItem->setFont(font);
    newItem->setIcon(SettingsUI::symbol(symbol, PanelTheme::label().resolved(palette()), 13));
    newItem->setFixedHeight(34);
    connect(newItem, &QPushButton::clicked, this, [this] {
        if (onNew)
            onNew();
    });

    headingLabel->setParent(this);
    headingLabel->setForegroundRole(QPalette::PlaceholderText);
    if (headingButton) {
        headingMenuButton = new QToolButton(this);
        headingMenuButton->setAutoRaise(true);
        headingMenuButton->setIcon(SettingsUI::symbol(QStringLiteral("ellipsis"),
                                                      PanelTheme::secondaryLabel().resolved(palette()), 12));
        headingMenuButton->setIconSize(QSize(12, 12));
        headingMenuButton->setFixedSize(26, 22);
        const QString title = L10n::string(*headingButton);
        headingMenuButton->setToolTip(title);
        headingMenuButton->setAccessibleName(title);
        connect(headingMenuButton, &QToolButton::clicked, this, [this] {
            if (QMenu* menu = menuForHeading())
                showMenu(menu, headingMenuButton->mapToGlobal(QPoint(0, headingMenuButton->height())));
        });
    }

    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty->hide();

    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSpacing(1);
    list->setUniformItemSizes(true);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    list->viewport()->setMouseTracking(true);
    list->setItemDelegate(new RowBackground(hovered, list));
    list->setAccessibleName(heading);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    PanelScroller::install(*list, 2);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const int row = list->indexAt(position).row();
        if (row < 0)
            return;
        if (QMenu* menu = menuForRow(row))
            showMenu(menu, list->viewport()->mapToGlobal(position));
    });
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { hoverUnderPointer(); });

    separator->setRadius(0);
    separator->setFill(PanelTheme::hairline());
    place();
}

PanelSidebar::~PanelSidebar()
{
    clock.cancel();
}

void PanelSidebar::update(const QList<SidebarRow>& rows, const std::optional<QUuid>& marking, const QString& emptyNote)
{
    this->marking = true;
    if (empty->text() != emptyNote)
        empty->setText(emptyNote);
    empty->setHidden(!rows.isEmpty());
    if (rows == listed && marking == marked) {
        this->marking = false;
        place();
        return;
    }
    const bool rowsChanged = rows != listed;
    listed = rows;
    const bool known = marking && std::any_of(listed.begin(), listed.end(), [&](const SidebarRow& row) {
        return row.id == *marking;
    });
    marked = known ? marking : std::nullopt;
    if (rowsChanged) {
        hovered = -1;
        open = -1;
        list->clear();
        for (int row = 0; row < listed.size(); ++row) {
            auto* item = new QListWidgetItem(list);
            item->setSizeHint(QSize(0, rowHeight));
            auto* cell = new SidebarCell;
            list->setItemWidget(item, cell);
            fill(row);
        }
        place();
        list->doItemsLayout();
        hoverUnderPointer();
    }
    mark();
    this->marking = false;
    place();
}

void PanelSidebar::redate()
{
    list->doItemsLayout();
    const QRect visible = list->viewport()->rect();
    for (int row = 0; row < listed.size(); ++row) {
        if (list->visualItemRect(list->item(row)).intersects(visible))
            cell(row)->update(listed[row], dateText(row));
    }
}

SidebarCell* PanelSidebar::cell(int row) const
{
    if (row < 0 || row >= list->count())
        return nullptr;
    return static_cast<SidebarCell*>(list->itemWidget(list->item(row)));
}

QMenu* PanelSidebar::menuForRow(int)
{
    return nullptr;
}

QMenu* PanelSidebar::menuForHeading()
{
    return nullptr;
}

void PanelSidebar::choose(const QUuid&) { }

void PanelSidebar::updateLayer()
{
    SurfaceView::updateLayer();
    // Only the outer, left corners are rounded.
    mutableLayer().maskedCorners = topLeft | bottomLeft;
}

void PanelSidebar::resizeEvent(QResizeEvent* event)
{
    SurfaceView::resizeEvent(event);
    place();
}

void PanelSidebar::showEvent(QShowEvent* event)
{
    SurfaceView::showEvent(event);
    startClock();
}

void PanelSidebar::hideEvent(QHideEvent* event)
{
    SurfaceView::hideEvent(event);
    clock.cancel();
    clock = WorkItem();
}

bool PanelSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            clicking = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            break;
        case QEvent::MouseMove:
            setHovered(list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row());
            break;
        case QEvent::Leave:
            // Cells appearing under a resting pointer make the list report a leave too.
            hoverUnderPointer();
            break;
        default:
            break;
        }
    } else if (watched == list && event->type() == QEvent::KeyPress) {
        clicking = false;
    }
    return SurfaceView::eventFilter(watched, event);
}

void PanelSidebar::place()
{
    const int w = width();
    const int h = height();
    newItem->setGeometry(10, 10, std::max(w - 20, 0), 34);
    const int headingTop = newItem->geometry().bottom() + 1 + 16;
    const int headingHeight = headingLabel->sizeHint().height();
    const int headingLimit = headingMenuButton ? w - 8 - headingMenuButton->width() - 4 : w - 14;
    headingLabel->setGeometry(14, headingTop, std::max(std::min(headingLabel->sizeHint().width(), headingLimit - 14), 0),
                              headingHeight);
    if (headingMenuButton)
        headingMenuButton->move(w - 8 - headingMenuButton->width(),
                                headingTop + headingHeight / 2 - headingMenuButton->height() / 2);
    const int listTop = headingTop + headingHeight + 6;
    list->setGeometry(4, listTop, std::max(w - 8, 0), std::max(h - 8 - listTop, 0));
    // Rows are as wide as the list, so their cells end at its edge.
    const QSize rowSize(std::max(list->viewport()->width() - 2 * list->spacing(), 0), rowHeight);
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->sizeHint() != rowSize)
            list->item(row)->setSizeHint(rowSize);
    }
    const int noteWidth = std::max(std::min(empty->fontMetrics().horizontalAdvance(empty->text()) + 2, list->width() - 24), 0);
    const int noteHeight = empty->hasHeightForWidth() ? empty->heightForWidth(noteWidth) : empty->sizeHint().height();
    empty->setGeometry(list->geometry().center().x() + 1 - noteWidth / 2, listTop + 14, noteWidth, noteHeight);
    empty->raise();
    // The hairline along the trailing edge.
    separator->setGeometry(w - 1, 0, 1, h);
}

void PanelSidebar::mark()
{
    int index = -1;
    for (int row = 0; marked && row < listed.size(); ++row) {
        if (listed[row].id == *marked) {
            index = row;
            break;
        }
    }
    const int previous = open;
    open = index;
    refreshMenuButton(previous);
    refreshMenuButton(index);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int selectedRow = selected.isEmpty() ? -1 : list->row(selected.first());
    if (selectedRow == index)
        return;
    if (index < 0) {
        list->clearSelection();
        list->setCurrentItem(nullptr);
        return;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(index));
}

void PanelSidebar::selectionChanged()
{
    if (marking)
        return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int row = selected.isEmpty() ? -1 : list->row(selected.first());
    if (row < 0 || row >= listed.size())
        return;
    const QUuid id = listed[row].id;
    if (marked && id == *marked)
        return;
    const bool fromClick = clicking;
    choose(id);
    if (fromClick && onOpen)
        onOpen();
}

void PanelSidebar::setHovered(int row)
{
    if (row == hovered)
        return;
    const int old = hovered;
    hovered = row;
    for (const int changed : {old, row}) {
        if (changed < 0 || changed >= listed.size())
            continue;
        list->viewport()->update(list->visualItemRect(list->item(changed)));
        refreshMenuButton(changed);
    }
}

void PanelSidebar::hoverUnderPointer()
{
    if (!window()->isVisible()) {
        setHovered(-1);
        return;
    }
    const QPoint position = list->viewport()->mapFromGlobal(QCursor::pos());
    setHovered(list->viewport()->rect().contains(position) ? list->indexAt(position).row() : -1);
}

void PanelSidebar::refreshMenuButton(int row)
{
    if (SidebarCell* rowCell = cell(row))
        rowCell->menuButton().setVisible(row == hovered || row == open);
}

QString PanelSidebar::dateText(int row) const
{
    const std::optional<QDateTime>& date = listed[row].date;
    if (!date)
        return QString();
    return relativeDate.string(*date, now());
}

void PanelSidebar::fill(int row)
{
    SidebarCell* rowCell = cell(row);
    rowCell->update(listed[row], dateText(row));
    QToolButton& menuButton = rowCell->menuButton();
    menuButton.setToolTip(rowMenuLabel);
    menuButton.setAccessibleName(rowMenuLabel);
    connect(&menuButton, &QToolButton::clicked, this, [this, rowCell] {
        // The row the button sits in now, not the one it was made for.
        int current = -1;
        for (int index = 0; index < list->count(); ++index) {
            if (list->itemWidget(list->item(index)) == rowCell)
                current = index;
        }
        if (QMenu* menu = menuForRow(current))
            showMenu(menu, rowCell->menuButton().mapToGlobal(QPoint(0, rowCell->menuButton().height())));
    });
    refreshMenuButton(row);
}

void PanelSidebar::showMenu(QMenu* menu, const QPoint& globalPosition)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void PanelSidebar::startClock()
{
    if (clock.isValid() && !clock.isCancelled())
        return;
    clock = scheduler.after(clockInterval, [sidebar = QPointer<PanelSidebar>(this)] {
        if (sidebar)
            sidebar->tick();
    });
}

void PanelSidebar::tick()
{
    clock = WorkItem();
    if (isVisible() && window()->isVisible())
        redate();
    startClock();
}
