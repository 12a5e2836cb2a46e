#include "Features/Panel/PanelSidebar.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/SidebarRowModel.h"
#include "Features/Settings/SettingsUI.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int rowHeight = 44;
constexpr int leadingInset = 10;
constexpr int iconSide = 14;
constexpr int symbolSide = 12;
constexpr QSize menuButtonSize(26, 22);
constexpr double clockInterval = 60;

QPainterPath rowShape(const QRect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(4, 1.5, -4, -1.5), 9, 9);
    return path;
}

QFont lineFont(const QFont& base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    return font;
}

QFont titleFont(const QFont& base)
{
    return lineFont(base, 13);
}

QFont noteFont(const QFont& base)
{
    return lineFont(base, 11);
}

// Where the parts of a row sit: the optional icon and the title on the first line, the second line
// below, the menu button at the trailing edge.
struct RowFrames {
    QRect icon;
    QRect title;
    QRect note;
    QRect menuButton;
};

RowFrames rowFrames(const QRect& row, bool hasIcon, const QFont& font)
{
    RowFrames frames;
    frames.menuButton = QRect(QPoint(row.right() + 1 - 2 - menuButtonSize.width(),
                                     row.top() + (row.height() - menuButtonSize.height()) / 2),
                              menuButtonSize);
    const int trailing = frames.menuButton.left() - 4;
    const int lineHeight = QFontMetrics(titleFont(font)).height();
    int x = row.left() + leadingInset;
    if (hasIcon) {
        frames.icon = QRect(x, row.top() + 6 + (lineHeight - iconSide) / 2, iconSide, iconSide);
        x += iconSide + 6;
    }
    frames.title = QRect(x, row.top() + 6, std::max(trailing - x, 0), lineHeight);
    const int noteLeft = row.left() + leadingInset;
    frames.note = QRect(noteLeft, frames.title.bottom() + 2, std::max(trailing - noteLeft, 0),
                        QFontMetrics(noteFont(font)).height());
    return frames;
}

// Paints a row: the hover highlight or the raised card of the open row, the icon, the title and the
// second line cut to fit, and the menu button on the hovered row and on the row whose menu is open.
class RowPainter final : public QStyledItemDelegate {
public:
    RowPainter(const int& hoveredRow, const int& menuRow, const int& pointedButton, QObject* parent)
        : QStyledItemDelegate(parent)
        , hoveredRow(hoveredRow)
        , menuRow(menuRow)
        , pointedButton(pointedButton)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = rowShape(option.rect);
        const QPalette& palette = option.palette;
        const int row = index.row();
        if (option.state & QStyle::State_Selected) {
            painter->fillPath(shape, PanelTheme::raised().resolved(palette));
            painter->setPen(QPen(PanelTheme::hairline().resolved(palette), 1));
            painter->drawPath(shape);
        } else if (row == hoveredRow) {
            painter->fillPath(shape, faint(palette, 0.05f));
        }

        const QVariant symbol = index.data(SidebarRowModel::symbolRole);
        const RowFrames frames = rowFrames(option.rect, symbol.isValid(), option.font);
        const QColor secondary = PanelTheme::secondaryLabel().resolved(palette);
        if (symbol.isValid())
            drawSymbol(*painter, symbol.toString(), secondary, frames.icon);

        const QFont title = titleFont(option.font);
        painter->setFont(title);
        painter->setPen(PanelTheme::label().resolved(palette));
        painter->drawText(frames.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         frames.title.width()));
        const QFont note = noteFont(option.font);
        painter->setFont(note);
        painter->setPen(secondary);
        painter->drawText(frames.note, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(note).elidedText(index.data(SidebarRowModel::secondLineRole).toString(),
                                                        Qt::ElideRight, frames.note.width()));

        if (row == hoveredRow || row == menuRow) {
            if (row == pointedButton) {
                QPainterPath button;
                button.addRoundedRect(QRectF(frames.menuButton), 5, 5);
                painter->fillPath(button, faint(palette, 0.1f));
            }
            drawSymbol(*painter, QStringLiteral("ellipsis"), secondary, frames.menuButton);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(0, rowHeight); }

private:
    static QColor faint(const QPalette& palette, float alpha)
    {
        QColor colour = PanelTheme::label().resolved(palette);
        colour.setAlphaF(colour.alphaF() * alpha);
        return colour;
    }

    // A symbol centred in `frame`; each symbol is drawn once per colour and kept.
    void drawSymbol(QPainter& painter, const QString& name, const QColor& colour, const QRect& frame) const
    {
        const QString key = name + QLatin1Char('/') + colour.name(QColor::HexArgb);
        auto found = symbols.find(key);
        if (found == symbols.end())
            found = symbols.insert(key, SettingsUI::symbol(name, colour, symbolSide).pixmap(QSize(symbolSide, symbolSide),
                                                                                          painter.device()->devicePixelRatioF()));
        const QPixmap& pixmap = *found;
        const QSizeF size = pixmap.deviceIndependentSize();
        painter.drawPixmap(QRectF(frame).center() - QPointF(size.width() / 2, size.height() / 2), pixmap);
    }

    const int& hoveredRow;
    const int& menuRow;
    const int& pointedButton;
    mutable QHash<QString, QPixmap> symbols;
};

// The new-item button, drawn as a raised card like the open row instead of the style's gradient
// push button, which stands out in the flat panel.
class FlatButton final : public QPushButton {
public:
    FlatButton(const QString& title, QWidget* parent)
        : QPushButton(title, parent)
    {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        painter.fillPath(shape, PanelTheme::raised().resolved(colours));
        if (isDown() || underMouse())
            painter.fillPath(shape, PanelTheme::Color::role(QPalette::WindowText, isDown() ? 0.1 : 0.05).resolved(colours));
        // The ring shows for focus reached with the keyboard, as the styles draw it.
        const bool focused = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
        painter.setPen(QPen((focused ? PanelTheme::accent() : PanelTheme::hairline()).resolved(colours), focused ? 2 : 1));
        painter.drawPath(shape);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.features |= QStyleOptionButton::Flat;
        style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
    }
};

bool isHan(QChar c)
{
    return (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
}

// Chinese text may wrap between any two characters, which cuts words such as 保存 in half. A note
// in Chinese is instead broken after its clauses (。，；：！？), as many of them on a line as fit; only
// a clause wider than the room on its own wraps inside. Other text wraps at its spaces as usual.
QString wrappedAtClauses(const QString& text, const QFontMetrics& metrics, int room)
{
    if (std::none_of(text.begin(), text.end(), isHan))
        return text;
    static const QString clauseEnds = QStringLiteral("。，；！？：");
    QStringList clauses;
    QString clause;
    for (const QChar c : text) {
        clause.append(c);
        if (clauseEnds.contains(c)) {
            clauses.append(clause);
            clause.clear();
        }
    }
    if (!clause.isEmpty())
        clauses.append(clause);
    QStringList lines;
    for (const QString& next : std::as_const(clauses)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + next) <= room)
            lines.last() += next;
        else
            lines.append(next);
    }
    return lines.join(u'\n');
}

} // namespace

PanelSidebar::PanelSidebar(const QString& newTitle, const QString& symbol, const QString& heading,
                           const QString& rowMenu, const std::optional<QString>& headingButton, Scheduler& scheduler,
                           QWidget* parent)
    : SurfaceView(parent)
    , scheduler(scheduler)
    , rowMenuLabel(L10n::string(rowMenu))
    , relativeDate(L10n::currentLanguage())
    , newItem(new FlatButton(newTitle, this))
    , headingLabel(SettingsUI::label(heading, 12, QFont::DemiBold))
    , list(new QListView(this))
    , model(new SidebarRowModel(this))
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

    model->dateText = [this](const QDateTime& date) { return relativeDate.string(date, now()); };
    list->setModel(model);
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
    list->setItemDelegate(new RowPainter(hovered, menuRow, pointedButton, list));
    list->setAccessibleName(heading);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    PanelScroller::install(*list, 2);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(list, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const int row = list->indexAt(position).row();
        if (row < 0)
            return;
        if (QMenu* menu = menuForRow(row))
            showMenu(menu, list->viewport()->mapToGlobal(position), row);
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

const QList<SidebarRow>& PanelSidebar::rows() const
{
    return model->rows();
}

void PanelSidebar::update(const QList<SidebarRow>& rows, const std::optional<QUuid>& marking, const QString& emptyNote)
{
    this->marking = true;
    if (emptyText != emptyNote) {
        emptyText = emptyNote;
        place();
    }
    empty->setHidden(!rows.isEmpty());
    const bool rowsChanged = rows != model->rows();
    const bool known = marking && std::any_of(rows.begin(), rows.end(), [&](const SidebarRow& row) {
        return row.id == *marking;
    });
    const std::optional<QUuid> newMarking = known ? marking : std::nullopt;
    if (!rowsChanged && marking == marked) {
        this->marking = false;
        place();
        return;
    }
    marked = newMarking;
    if (rowsChanged) {
        hovered = -1;
        open = -1;
        menuRow = -1;
        pointedButton = -1;
        model->setRows(rows);
        place();
        // Laid out now, so the row under a resting pointer is known at once.
        list->doItemsLayout();
        hoverUnderPointer();
    }
    mark();
    this->marking = false;
    place();
}

void PanelSidebar::redate()
{
    model->redate();
}

QString PanelSidebar::secondLine(int row) const
{
    return model->secondLine(row);
}

QRect PanelSidebar::titleFrame(int row) const
{
    if (row < 0 || row >= model->rows().size())
        return QRect();
    return rowFrames(list->visualRect(model->index(row)), model->rows()[row].symbol.has_value(), list->font()).title;
}

QRect PanelSidebar::menuButtonFrame(int row) const
{
    if (row < 0 || row >= model->rows().size())
        return QRect();
    return rowFrames(list->visualRect(model->index(row)), false, list->font()).menuButton;
}

bool PanelSidebar::showsMenuButton(int row) const
{
    return row >= 0 && row < model->rows().size() && (row == hovered || row == menuRow);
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
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int buttonRow = menuButtonAt(mouse->position().toPoint());
            if (buttonRow >= 0 && mouse->button() == Qt::LeftButton) {
                // The menu button is drawn, not a widget: its click must not also select the row.
                if (event->type() == QEvent::MouseButtonPress)
                    showRowMenu(buttonRow);
                return true;
            }
            clicking = mouse->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseMove: {
            const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
            setHovered(list->indexAt(position).row());
            const int pointed = menuButtonAt(position);
            if (pointed != pointedButton) {
                const int old = pointedButton;
                pointedButton = pointed;
                refreshRow(old);
                refreshRow(pointed);
            }
            break;
        }
        case QEvent::Leave:
            // A reload under a resting pointer makes the list report a leave too.
            hoverUnderPointer();
            break;
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const int row = menuButtonAt(help->pos());
            if (row >= 0)
                QToolTip::showText(help->globalPos(), rowMenuLabel, list->viewport(), menuButtonFrame(row));
            else
                QToolTip::hideText();
            return true;
        }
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
    const int noteRoom = std::max(list->width() - 24, 0);
    const QString noteLines = wrappedAtClauses(emptyText, empty->fontMetrics(), noteRoom);
    if (empty->text() != noteLines)
        empty->setText(noteLines);
    int widestLine = 0;
    for (const QString& line : noteLines.split(u'\n'))
        widestLine = std::max(widestLine, empty->fontMetrics().horizontalAdvance(line));
    const int noteWidth = std::min(widestLine + 2, noteRoom);
    const int noteHeight = empty->hasHeightForWidth() ? empty->heightForWidth(noteWidth) : empty->sizeHint().height();
    empty->setGeometry(list->geometry().center().x() + 1 - noteWidth / 2, listTop + 14, noteWidth, noteHeight);
    empty->raise();
    // The hairline along the trailing edge.
    separator->setGeometry(w - 1, 0, 1, h);
}

void PanelSidebar::mark()
{
    const QList<SidebarRow>& listed = model->rows();
    int index = -1;
    for (int row = 0; marked && row < listed.size(); ++row) {
        if (listed[row].id == *marked) {
            index = row;
            break;
        }
    }
    open = index;
    QItemSelectionModel& selection = *list->selectionModel();
    const QModelIndexList selected = selection.selectedIndexes();
    const int selectedRow = selected.isEmpty() ? -1 : selected.first().row();
    if (selectedRow == index)
        return;
    if (index < 0) {
        selection.clear();
        return;
    }
    const QModelIndex item = model->index(index);
    selection.setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(item);
}

void PanelSidebar::selectionChanged()
{
    if (marking)
        return;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0 || row >= model->rows().size())
        return;
    const QUuid id = model->rows()[row].id;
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
    refreshRow(old);
    refreshRow(row);
}

void PanelSidebar::hoverUnderPointer()
{
    if (!window()->isVisible()) {
        setHovered(-1);
        pointedButton = -1;
        return;
    }
    const QPoint position = list->viewport()->mapFromGlobal(QCursor::pos());
    const bool inside = list->viewport()->rect().contains(position);
    setHovered(inside ? list->indexAt(position).row() : -1);
    const int pointed = inside ? menuButtonAt(position) : -1;
    if (pointed != pointedButton) {
        const int old = pointedButton;
        pointedButton = pointed;
        refreshRow(old);
        refreshRow(pointed);
    }
}

void PanelSidebar::refreshRow(int row)
{
    if (row >= 0 && row < model->rows().size())
        list->viewport()->update(list->visualRect(model->index(row)));
}

int PanelSidebar::menuButtonAt(const QPoint& position) const
{
    const int row = list->indexAt(position).row();
    return showsMenuButton(row) && menuButtonFrame(row).contains(position) ? row : -1;
}

void PanelSidebar::showRowMenu(int row)
{
    if (QMenu* menu = menuForRow(row))
        showMenu(menu, list->viewport()->mapToGlobal(menuButtonFrame(row).bottomLeft() + QPoint(0, 1)), row);
}

void PanelSidebar::showMenu(QMenu* menu, const QPoint& globalPosition, int row)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (row >= 0) {
        // The row keeps its menu button while its menu is open, wherever the pointer goes.
        setMenuRow(row);
        connect(menu, &QMenu::aboutToHide, this, [this, row] {
            if (menuRow == row)
                setMenuRow(-1);
        });
    }
    menu->popup(globalPosition);
}

void PanelSidebar::setMenuRow(int row)
{
    const int old = menuRow;
    menuRow = row;
    refreshRow(old);
    refreshRow(row);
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
