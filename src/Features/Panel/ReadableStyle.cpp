#include "Features/Panel/ReadableStyle.h"

#include "Features/Panel/PanelTheme.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>

ReadableStyle::ReadableStyle(const QString& key)
    : QProxyStyle(key)
{
}

void ReadableStyle::install()
{
    QApplication::setStyle(new ReadableStyle(QApplication::style()->name()));
}

void ReadableStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QPalette colours = palette;
        colours.setCurrentColorGroup(group);
        palette.setColor(group, QPalette::PlaceholderText, PanelTheme::secondaryLabel().resolved(colours));
    }
}

void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Menus draw their check marks without a box; a focused field already has its highlighted outline.
    const bool box = element == PE_IndicatorCheckBox && !qobject_cast<const QMenu*>(widget);
    const bool field = element == PE_FrameLineEdit && !(option->state & State_HasFocus);
    if (!box && !field)
        return;
    // The base style outlines them in a shade of the window colour, which on a dark window is as dark
    // as the card below: drawn again over that outline in a colour made from the text.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(PanelTheme::controlFrame().resolved(option->palette), 1));
    const QRectF outline = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box)
        painter->drawRect(outline);
    else
        painter->drawRoundedRect(outline, 2, 2);
    painter->restore();
}
