#include "Features/Settings/Panes/AppearanceThemeCell.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsUI.h"
#include "Features/Speech/OverlayContentView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double checkSize = 16;
constexpr double leading = 14;
constexpr double previewHeight = 38;
constexpr double previewPreferredWidth = 340;

} // namespace

AppearanceThemeCell::AppearanceThemeCell(DisplayOptions& displayOptions, QWidget* parent)
    : QWidget(parent)
    , title(new QLabel(this))
    , detail(SettingsUI::note(QString(), this))
    , check(new QLabel(this))
    , preview(new OverlayContentView(displayOptions, this))
{
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    check->setPixmap(
        SettingsUI::symbol(QStringLiteral("checkmark.circle.fill"), palette().color(QPalette::Highlight), checkSize)
            .pixmap(int(checkSize), int(checkSize)));
    check->hide();
    // The row speaks for the miniature.
    preview->setAccessibleName(QString());
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool AppearanceThemeCell::isChecked() const
{
    return !check->isHidden();
}

QString AppearanceThemeCell::titleText() const
{
    return title->text();
}

QString AppearanceThemeCell::detailText() const
{
    return detailWords;
}

void AppearanceThemeCell::display(const OverlayAppearance& appearance, AppearanceThemeListView::PreviewState state,
                                  bool selected)
{
    const OverlayAppearance::Style style = appearance.style;
    check->setVisible(selected);
    // The title is a name and stays as stored; the description is said in the interface language,
    // as it is shown.
    setAccessibleName(style.title() + QStringLiteral(". ") + L10n::string(style.detail()));
    setAccessibleDescription(selected ? L10n::string(L10n::key("Current theme")) : QString());
    if (renderedStyle == style && renderedAccent == appearance.accent && renderedState == state)
        return;
    title->setText(style.title());
    detailWords = L10n::string(style.detail());
    detail->setToolTip(detailWords);
    preview->apply(appearance);
    state.display(*preview, style);
    renderedStyle = style;
    renderedAccent = appearance.accent;
    renderedState = state;
    layoutContents();
}

QString AppearanceThemeCell::twoLines(const QString& text, const QFont& font, double width)
{
    if (width <= 0)
        return QString();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<std::pair<int, int>> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (lines.size() <= 2)
        return text;
    const QString first = text.mid(lines[0].first, lines[0].second).trimmed();
    const QString rest = text.mid(lines[1].first).simplified();
    return first + QLatin1Char('\n') + QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
}

void AppearanceThemeCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContents();
}

void AppearanceThemeCell::layoutContents()
{
    const double w = width(), h = height();
    check->setGeometry(QRectF(leading, 17, checkSize, checkSize).toRect());
    const double textX = leading + checkSize + 8;
    const double textWidth = std::max(0.0, w * 0.36 - 38);
    const double titleHeight = std::ceil(QFontMetricsF(title->font()).height());
    title->setGeometry(QRectF(textX, 16, textWidth, titleHeight).toRect());
    const double detailY = 16 + titleHeight + 5;
    detail->setText(twoLines(detailWords, detail->font(), textWidth));
    detail->setGeometry(QRectF(textX, detailY, textWidth, std::max(0.0, h - 12 - detailY)).toRect());

    const double room = w - 18 - (textX + textWidth + 24);
    const double previewWidth = std::max(0.0, std::min({previewPreferredWidth, w * 0.6 - 16, room}));
    preview->setGeometry(QRectF(w - 18 - previewWidth, (h - previewHeight) / 2, previewWidth, previewHeight).toRect());
    preview->updateLayout(previewWidth);
}
