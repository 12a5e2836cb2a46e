#include "Features/Panel/CardControls.h"

#include "Features/Localization/L10n.h"
#include "Platform/SymbolImage.h"

#include <QColor>
#include <QToolButton>

namespace {

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Borderless on the card's own surface: the style's raised panel, drawn once the pointer rests on
// the button after a click, would be a box in the application's button colour. A style sheet takes
// its text colour from the application's palette, not the button's, so the tint is part of it.
QString borderless(const QColor& text = QColor())
{
    QString sheet = QStringLiteral("QToolButton { border: none; background: transparent; }");
    if (text.isValid())
        sheet += QStringLiteral(" QToolButton:enabled { color: rgba(%1, %2, %3, %4); }")
                     .arg(text.red())
                     .arg(text.green())
                     .arg(text.blue())
                     .arg(text.alpha());
    return sheet;
}

} // namespace

QToolButton* CardControls::iconButton(QWidget* parent, const QString& symbol, const char* tooltip, const char* label)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setProperty("symbol", symbol);
    button->setProperty("symbolSize", 16.0);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 22);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(L10n::string(tooltip));
    button->setAccessibleName(L10n::string(label));
    return button;
}

QToolButton* CardControls::textButton(QWidget* parent, const char* title, const QString& symbol)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(L10n::string(title));
    button->setProperty("symbol", symbol);
    button->setProperty("symbolSize", 11.0);
    button->setIconSize(QSize(11, 11));
    button->setFont(sizedFont(button->font(), 12, QFont::Medium));
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("borderless", true);
    button->setStyleSheet(borderless());
    return button;
}

void CardControls::tint(QAbstractButton& button, const QColor& colour)
{
    const QString symbol = button.property("symbol").toString();
    if (!symbol.isEmpty())
        button.setIcon(
            SymbolImage::tinted(symbol, colour, button.property("symbolSize").toDouble(), button.devicePixelRatioF()));
    QPalette colours = button.palette();
    colours.setColor(QPalette::ButtonText, colour);
    button.setPalette(colours);
    if (button.property("borderless").toBool())
        button.setStyleSheet(borderless(colour));
}
