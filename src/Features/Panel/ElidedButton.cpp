#include "Features/Panel/ElidedButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace
{

// Titles are set with "&&" for an ampersand: these buttons have no mnemonics.
QString unescaped(const QString& text)
{
    QString plain = text;
    return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

ElidedButton::ElidedButton(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QPushButton(text, parent)
    , mode(mode)
{
}

QString ElidedButton::displayedText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the symbol beside the title inside the contents rectangle; the title gets the rest.
    int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    if (!icon().isNull())
        room -= iconSize().width() + 4;
    const QString whole = unescaped(text());
    if (fontMetrics().horizontalAdvance(whole) <= room)
        return whole;
    return fontMetrics().elidedText(whole, mode, std::max(room, 0));
}

void ElidedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = displayedText().replace(QLatin1Char('&'), QStringLiteral("&&"));
    painter.drawControl(QStyle::CE_PushButton, option);
}
