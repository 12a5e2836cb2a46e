#include "Features/SelectionAssistant/ContextBadgeButton.h"

#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/TruncatingLabel.h"
#include "Platform/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace
{

constexpr double symbolSize = 10.5;
constexpr double chevronSize = 8.5;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Inside a button a label draws with the button-text role, not WindowText: the role it draws with
// gets the colour.
void setTextColor(QLabel& label, const QColor& color)
{
    QPalette colours = label.palette();
    colours.setColor(label.foregroundRole(), color);
    label.setPalette(colours);
}

} // namespace

ContextBadgeButton::ContextBadgeButton(QWidget* parent)
    : QAbstractButton(parent)
    , textColor(PanelTheme::label().resolved(palette()))
    , accentColor(PanelTheme::accent().resolved(palette()))
    , iconView(new QLabel(this))
    , labelField(new TruncatingLabel(this))
    , chevronView(new QLabel(this))
    , row(new QHBoxLayout(this))
{
    setCheckable(false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont font = labelField->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    labelField->setFont(font);
    labelField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (QLabel* fixed : { iconView, chevronView })
        fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks anywhere on the capsule are the badge's own.
    for (QLabel* part : { iconView, labelField, chevronView })
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setContentsMargins(8, 0, 7, 0);
    row->setSpacing(4);
    row->addWidget(iconView, 0, Qt::AlignVCenter);
    row->addWidget(labelField, 1, Qt::AlignVCenter);
    row->addWidget(chevronView, 0, Qt::AlignVCenter);
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, [this] { updateTint(); });
    connect(this, &QAbstractButton::released, this, [this] { updateTint(); });
    updateTint();
}

void ContextBadgeButton::configure(const QString& title, const QString& symbol)
{
    titleText = title;
    symbolName = symbol;
    labelField->setText(title);
    setAccessibleName(title);
    renderImages();
    updateGeometry();
    update();
}

void ContextBadgeButton::updateTint()
{
    if (isActive()) {
        labelTint = accentColor;
        chevronTint = accentColor;
    } else {
        labelTint = withAlpha(textColor, 0.84);
        chevronTint = withAlpha(textColor, 0.55);
    }
    setTextColor(*labelField, labelTint);
    renderImages();
}

void ContextBadgeButton::renderImages()
{
    const double ratio = devicePixelRatioF();
    const QPixmap icon
        = symbolName.isEmpty() ? QPixmap() : SymbolImage::tinted(symbolName, labelTint, symbolSize, ratio);
    iconView->setPixmap(icon);
    iconView->setVisible(!icon.isNull());
    chevronView->setPixmap(SymbolImage::tinted(QStringLiteral("chevron.down"), chevronTint, chevronSize, ratio));
}

QSize ContextBadgeButton::sizeHint() const
{
    return QSize(row->sizeHint().width(), int(height));
}

QSize ContextBadgeButton::minimumSizeHint() const
{
    return QSize(row->minimumSize().width(), int(height));
}

void ContextBadgeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    const double fill = isDown() ? 0.2 : (isHovered || isPinned) ? 0.14 : 0.08;
    painter.fillPath(capsule, withAlpha(textColor, fill));
    painter.setPen(QPen(isActive() ? withAlpha(accentColor, 0.45) : withAlpha(textColor, 0.16), 0.75));
    painter.drawPath(capsule);
}

void ContextBadgeButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (isHovered)
        return;
    isHovered = true;
    updateTint();
    update();
    if (onHoverChanged)
        onHoverChanged(true);
}

void ContextBadgeButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (!isHovered)
        return;
    isHovered = false;
    updateTint();
    update();
    if (onHoverChanged)
        onHoverChanged(false);
}

bool ContextBadgeButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}
