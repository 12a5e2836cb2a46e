#include "Features/Settings/SettingsUI.h"

#include "Features/Localization/L10n.h"
#include "Platform/SymbolImage.h"

#include <QLabel>
#include <QPalette>

QLabel* SettingsUI::note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.isEmpty() ? QString() : L10n::string(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.62f);
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
    return label;
}

QIcon SettingsUI::symbol(const QString& name, const QColor& color, double size)
{
    QIcon icon;
    // Sharp at the usual screen densities.
    for (const double ratio : {1.0, 2.0}) {
        const QPixmap pixmap = SymbolImage::tinted(name, color, size, ratio);
        if (pixmap.isNull())
            return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}
