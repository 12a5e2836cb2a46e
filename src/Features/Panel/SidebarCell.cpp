#include "Features/Panel/SidebarCell.h"

#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/SettingsUI.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr int leadingInset = 10;
constexpr int iconSide = 14;

QLabel* line(int pixelSize)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

void showElided(QLabel& label, const QString& text, int width)
{
    label.setText(label.fontMetrics().elidedText(text, Qt::ElideRight, std::max(width, 0)));
}

} // namespace

SidebarCell::SidebarCell(QWidget* parent)
    : QWidget(parent)
    , menu(new QToolButton(this))
    , symbol(new QLabel(this))
    , titleLabel(line(13))
    , note(line(11))
{
    titleLabel->setParent(this);
    note->setParent(this);
    note->setForegroundRole(QPalette::PlaceholderText);
    // The pointer's moves over a row reach the list, which tracks the hovered row.
    setMouseTracking(true);
    for (QLabel* label : {symbol, titleLabel, note})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol->setTextFormat(Qt::PlainText);
    symbol->setFixedSize(iconSide, iconSide);
    symbol->hide();
    menu->setAutoRaise(true);
    menu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    menu->setIconSize(QSize(12, 12));
    menu->setFixedSize(26, 22);
    menu->setFocusPolicy(Qt::NoFocus);
    tint();
}

void SidebarCell::update(const SidebarRow& row, const QString& date)
{
    titleText = row.title;
    QStringList parts;
    for (const QString& part : {row.note, date}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    noteText = parts.join(QStringLiteral(" · "));
    if (row.symbol != symbolName) {
        symbolName = row.symbol;
        tint();
    }
    symbol->setHidden(!row.symbol);
    place();
}

bool SidebarCell::showsIcon() const
{
    return !symbol->isHidden();
}

QRect SidebarCell::titleFrame() const
{
    return titleLabel->geometry();
}

void SidebarCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void SidebarCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void SidebarCell::place()
{
    menu->move(width() - 2 - menu->width(), (height() - menu->height()) / 2);
    const int trailing = menu->x() - 4;
    const int lineHeight = titleLabel->fontMetrics().height();
    int x = leadingInset;
    if (!symbol->isHidden()) {
        symbol->move(x, 6 + (lineHeight - iconSide) / 2);
        x += iconSide + 6;
    }
    titleLabel->setGeometry(x, 6, std::max(trailing - x, 0), lineHeight);
    showElided(*titleLabel, titleText, titleLabel->width());
    note->setGeometry(leadingInset, titleLabel->geometry().bottom() + 1 + 1, std::max(trailing - leadingInset, 0),
                      note->fontMetrics().height());
    showElided(*note, noteText, note->width());
}

void SidebarCell::tint()
{
    const QColor secondary = PanelTheme::secondaryLabel().resolved(palette());
    menu->setIcon(SettingsUI::symbol(QStringLiteral("ellipsis"), secondary, 12));
    symbol->setPixmap(symbolName ? SettingsUI::symbol(*symbolName, secondary, 12).pixmap(QSize(12, 12)) : QPixmap());
    symbol->setAlignment(Qt::AlignCenter);
}
