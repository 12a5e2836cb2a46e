#include "Features/SelectionAssistant/InstructionChip.h"

#include "Features/Panel/PanelTheme.h"
#include "Platform/SymbolImage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace
{

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

InstructionChip::InstructionChip(QWidget* parent)
    : QAbstractButton(parent)
    , baseTextColor(PanelTheme::label().resolved(palette()))
    , accentColor(PanelTheme::accent().resolved(palette()))
{
    setFocusPolicy(Qt::NoFocus);
    cell.font = font();
    tint = baseTextColor;
}

void InstructionChip::setTitle(const QString& title)
{
    cell.title = title;
    // The title is drawn by the chip, not kept as the button's text, so screen readers get it here.
    setAccessibleName(title);
    updateGeometry();
    update();
}

void InstructionChip::setSymbol(const QString& name, double pointSize, QFont::Weight)
{
    // The drawn symbols have one stroke weight; the weight is kept for a set that has more.
    symbolName = name;
    symbolSize = pointSize;
    renderSymbol();
    updateGeometry();
}

void InstructionChip::setTitleFont(const QFont& font)
{
    cell.font = font;
    setFont(font);
    updateGeometry();
}

void InstructionChip::apply(const OverlayAppearance& appearance)
{
    baseTextColor = appearance.style.textColor();
    accentColor = appearance.accent.color(appearance.style);
    updateTint(currentLook());
    update();
}

InstructionChip::Look InstructionChip::currentLook() const
{
    if (!isEnabled())
        return Look::off;
    if (hover || isDown())
        return Look::accent;
    return Look::plain;
}

void InstructionChip::updateTint(Look newLook)
{
    look = newLook;
    switch (newLook) {
    case Look::off:
        tint = withAlpha(baseTextColor, 0.35);
        break;
    case Look::plain:
        tint = withAlpha(baseTextColor, 0.9);
        break;
    case Look::accent:
        tint = accentColor;
        break;
    }
    renderSymbol();
}

void InstructionChip::renderSymbol()
{
    cell.image
        = symbolName.isEmpty() ? QPixmap() : SymbolImage::tinted(symbolName, tint, symbolSize, devicePixelRatioF());
}

double InstructionChip::fillAlpha() const
{
    if (!isEnabled())
        return 0.05;
    if (isDown())
        return 0.18;
    if (hover)
        return 0.13;
    return 0.08;
}

std::unique_ptr<QMenu> InstructionChip::contextMenu()
{
    if (!isEnabled() || !onContextMenu)
        return nullptr;
    return onContextMenu();
}

QSize InstructionChip::sizeHint() const
{
    return QSize(int(std::ceil(fittingWidth() + 18)), 22);
}

void InstructionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, withAlpha(baseTextColor, fillAlpha()));

    if (const Look now = currentLook(); now != look)
        updateTint(now);
    if (!cell.image.isNull())
        painter.drawPixmap(cell.imageRect(bounds).topLeft(), cell.image);
    const QRectF titleRect = cell.titleRect(bounds);
    if (!titleRect.isEmpty()) {
        painter.setFont(cell.font);
        painter.setPen(tint);
        const QString shown = QFontMetricsF(cell.font).elidedText(cell.title, Qt::ElideRight, titleRect.width());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

void InstructionChip::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hover = true;
    update();
}

void InstructionChip::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hover = false;
    update();
}

void InstructionChip::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void InstructionChip::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = contextMenu();
    if (!menu)
        return event->ignore();
    menu->exec(event->globalPos());
}
