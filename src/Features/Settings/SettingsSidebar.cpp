#include "Features/Settings/SettingsSidebar.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/SettingsUI.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 34;

} // namespace

// Draws each page row: the selection as a soft rounded band in the accent colour (stronger while the
// window is active), the symbol and the title in the selected or plain style.
class SettingsSidebar::SidebarRowView final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const QPalette& palette = option.palette;
        const bool isSelected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (isSelected) {
            QColor band = PanelTheme::accent().resolved(palette);
            const bool emphasized = view && view->window()->isActiveWindow();
            band.setAlphaF(emphasized ? 0.14 : 0.10);
            QPainterPath path;
            path.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 7, 7);
            painter->fillPath(path, band);
        }
        const QColor tint = isSelected ? PanelTheme::accent().resolved(palette) : PanelTheme::secondaryLabel().resolved(palette);
        const QIcon symbol = SettingsUI::symbol(index.data(Qt::DecorationRole).toString(), tint, 16);
        const QRect image(option.rect.left() + 8, option.rect.center().y() - 8, 18, 16);
        symbol.paint(painter, image, Qt::AlignCenter);

        QFont font = option.font;
        font.setPixelSize(13);
        font.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(isSelected ? PanelTheme::label().resolved(palette) : PanelTheme::secondaryLabel().resolved(palette));
        const QRect text = option.rect.adjusted(8 + 18 + 10, 0, -8, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight + 1);
    }
};

SettingsSidebar::SettingsSidebar(const QList<Item>& items, QWidget* parent)
    : QWidget(parent)
    , items(items)
    , table(new QListWidget)
    , version(SettingsUI::note(QString()))
{
    auto* symbol = new QLabel;
    symbol->setPixmap(SettingsUI::symbol(QStringLiteral("waveform"), PanelTheme::label().resolved(palette()), 20)
                          .pixmap(QSize(20, 20)));
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(SettingsUI::label(L10n::string(L10n::key("Tolvane")), 16, QFont::DemiBold), 0, Qt::AlignVCenter);
    header->addStretch(1);

    for (const Item& item : items) {
        auto* row = new QListWidgetItem(item.title, table);
        row->setData(Qt::DecorationRole, item.symbol);
        row->setData(Qt::AccessibleTextRole, item.title);
    }
    table->setItemDelegate(new SidebarRowView(table));
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setFrameShape(QFrame::NoFrame);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->viewport()->setAutoFillBackground(false);
    table->setAttribute(Qt::WA_MacShowFocusRect, false);
    table->setAccessibleName(L10n::string(L10n::key("Settings pages")));
    QPalette clear = table->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    table->setPalette(clear);
    connect(table, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    version->setText(versionText());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 20);
    layout->setSpacing(0);
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(14, 0, 18, 0);
    headerBox->addLayout(header);
    layout->addLayout(headerBox);
    layout->addSpacing(14);
    auto* tableBox = new QHBoxLayout;
    tableBox->setContentsMargins(6, 0, 6, 0);
    tableBox->addWidget(table);
    layout->addLayout(tableBox, 1);
    layout->addSpacing(20);
    auto* versionBox = new QHBoxLayout;
    versionBox->setContentsMargins(14, 0, 14, 0);
    versionBox->addWidget(version);
    layout->addLayout(versionBox);
}

QString SettingsSidebar::versionText() const
{
    const QString number = QCoreApplication::applicationVersion();
    return L10n::format(L10n::key("Version %@"), number.isEmpty() ? QStringLiteral("1.0") : number);
}

void SettingsSidebar::select(int row)
{
    if (row < 0 || row >= items.size())
        return;
    table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void SettingsSidebar::selectionChanged()
{
    // A click replaces the selection, but a screen reader's "click" on a row (its toggle action, or
    // a row selection through the table) adds the row to the selection, or takes the shown row out
    // of it. Either way the row that is selected and not shown is the page to show; with none, the
    // shown page stays. The list is then put back to exactly that one row.
    int chosen = selected;
    for (const QListWidgetItem* item : table->selectedItems()) {
        if (const int row = table->row(item); row != selected) {
            chosen = row;
            break;
        }
    }
    if (chosen < 0)
        return;
    const QList<QListWidgetItem*> now = table->selectedItems();
    if (now.size() != 1 || table->row(now.first()) != chosen || table->currentRow() != chosen) {
        const QSignalBlocker quiet(table);
        table->setCurrentRow(chosen, QItemSelectionModel::ClearAndSelect);
    }
    table->viewport()->update();
    if (chosen == selected)
        return;
    selected = chosen;
    if (onSelect)
        onSelect(selected);
}

void SettingsSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelTheme::sidebar().resolved(palette()));
}

void SettingsSidebar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange)
        table->viewport()->update();
    QWidget::changeEvent(event);
}
