#include "Features/Panel/PanelControls.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/ElidedButton.h"
#include "Features/Settings/SettingsUI.h"

#include <QEvent>
#include <QMenu>
#include <QPushButton>

namespace {

constexpr double chevronSize = 11;

// Text and chevron in the palette's secondary text colour, again after every change of palette.
class ChoiceButton final : public ElidedButton
{
public:
    explicit ChoiceButton(const QString& title)
        : ElidedButton(title, Qt::ElideRight)
    {
        tint();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        ElidedButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            tint();
    }

private:
    void tint()
    {
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        if (secondary == palette().color(QPalette::ButtonText) && !icon().isNull())
            return;
        QPalette colors = palette();
        colors.setColor(QPalette::ButtonText, secondary);
        setPalette(colors);
        setIcon(SettingsUI::symbol(QStringLiteral("chevron.down"), secondary, chevronSize));
    }
};

} // namespace

QPushButton* PanelControls::choice(const QString& title, QObject* context, std::function<void()> action)
{
    auto* button = new ChoiceButton(L10n::string(title));
    button->setFlat(true);
    QFont font = button->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    button->setIconSize(QSize(int(chevronSize), int(chevronSize)));
    // Right to left puts the image after the title.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::TabFocus);
    if (action)
        QObject::connect(button, &QPushButton::clicked, context ? context : button, std::move(action));
    return button;
}

void PanelControls::popUp(QMenu& menu, QWidget& button)
{
    if (!button.isVisible() || button.window() == &button)
        return;
    menu.ensurePolished();
    const QSize size = menu.sizeHint();
    const QPoint topLeft = button.mapToGlobal(QPoint(0, 0));
    menu.popup(QPoint(topLeft.x(), topLeft.y() - 4 - size.height()));
}
