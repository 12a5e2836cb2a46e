#include "Features/Settings/Panes/AppearanceThemeListView.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/AppearanceThemeCell.h"
#include "Features/Settings/Panes/AppearanceThemeRowView.h"
#include "Features/Speech/OverlayContentView.h"
#include "Platform/DisplayOptions.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {

using Style = OverlayAppearance::Style;
using State = OverlayContentView::State;

constexpr double rowPitch = AppearanceThemeListView::rowHeight + AppearanceThemeListView::rowSpacing;
constexpr double cornerRadius = 12;
// Eight levels near a speaking voice raise every meter to about that level without a microphone.
constexpr double speakingLevel = 0.7;
constexpr int speakingLevels = 8;

// The table the rows sit in: one column, rows picked with the mouse or the arrow keys.
class ThemeTable : public QWidget {
public:
    using QWidget::QWidget;

    std::function<void(int)> onRowPressed;
    std::function<void(int)> onStep;
    std::function<void()> onFocusChanged;
    std::function<void()> onResized;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        const double y = event->position().y();
        const int row = int(std::floor(y / rowPitch));
        // The gap between two rows belongs to neither.
        if (y - row * rowPitch < AppearanceThemeListView::rowHeight && onRowPressed)
            onRowPressed(row);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && onStep) {
            onStep(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        if (onFocusChanged)
            onFocusChanged();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        if (onFocusChanged)
            onFocusChanged();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onResized)
            onResized();
    }
};

} // namespace

std::optional<AppearanceThemeListView::PreviewState> AppearanceThemeListView::PreviewState::fromRawValue(int rawValue)
{
    if (rawValue < quiet || rawValue > sent)
        return std::nullopt;
    return PreviewState(Value(rawValue));
}

void AppearanceThemeListView::PreviewState::display(OverlayContentView& content, Style style) const
{
    content.resetWaveform();
    switch (value) {
    case quiet: content.setState(State::listening, L10n::string(style.listeningText())); return;
    case speaking:
        content.setState(State::listening, L10n::string(L10n::key("Your words, as you speak.")));
        for (int i = 0; i < speakingLevels; ++i)
            content.updateAudioLevel(speakingLevel);
        return;
    case processing: content.setState(State::processing, L10n::string(style.processingText())); return;
    case sent: {
        const std::optional<QString> completion = style.completionText();
        content.setState(State::sent, L10n::string(completion ? *completion : L10n::key("Text sent")));
        return;
    }
    }
}

AppearanceThemeListView::AppearanceThemeListView(QWidget* parent)
    : AppearanceThemeListView(DisplayOptions::shared(), parent)
{
}

AppearanceThemeListView::AppearanceThemeListView(DisplayOptions& displayOptions, QWidget* parent)
    : QWidget(parent)
    , displayOptions(displayOptions)
    , table(new ThemeTable)
    , scroll(new QScrollArea(this))
    , styles(Style::allCases())
{
    auto* themeTable = static_cast<ThemeTable*>(table);
    table->setObjectName(QStringLiteral("AppearanceTheme"));
    table->setFocusPolicy(Qt::StrongFocus);
    table->setBackgroundRole(QPalette::Base);
    table->setAccessibleName(L10n::string(L10n::key("Overlay themes")));
    table->setAccessibleDescription(
        L10n::string(L10n::key("Each row previews a theme. Select a row or use the arrow keys to apply it.")));
    table->setMinimumHeight(int(std::ceil(styles.size() * rowPitch - rowSpacing)));
    themeTable->onRowPressed = [this](int row) { selectRow(row); };
    themeTable->onStep = [this](int step) { selectRow(std::clamp(selected + step, 0, numberOfRows() - 1)); };
    themeTable->onFocusChanged = [this] { updateEmphasis(); };
    themeTable->onResized = [this] { tile(); };

    scroll->setWidget(table);
    // The table takes the keyboard and scrolls itself into view; the frame around it is no stop of
    // its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    // The viewport fills the rows' background. An opaque table would be scrolled by copying what is
    // already drawn, and with it the pixels outside the rounded corners of the mask below, which then
    // show as notches along the list's edges; a table that lets the viewport show through is drawn
    // afresh where it moved, inside the mask.
    table->setAutoFillBackground(false);
    scroll->viewport()->setBackgroundRole(QPalette::Base);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { tile(); });
}

AppearanceThemeListView::~AppearanceThemeListView()
{
    // The table loses the focus while the widgets go, after this list is gone.
    static_cast<ThemeTable*>(table)->onFocusChanged = nullptr;
}

void AppearanceThemeListView::display(const OverlayAppearance& appearance, PreviewState state)
{
    settings = appearance;
    previewState = state;
    isUpdatingSelection = true;
    const int row = int(styles.indexOf(settings.style));
    if (row >= 0 && row != selected) {
        selected = row;
        scrollRowToVisible(row);
    }
    isUpdatingSelection = false;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        displayRow(it.key(), *it.value());
}

void AppearanceThemeListView::selectRow(int row)
{
    // The selection is never emptied, and choosing the selected row again changes nothing.
    if (row < 0 || row >= numberOfRows() || row == selected)
        return;
    selected = row;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        it.value()->setSelected(it.key() == selected);
    scrollRowToVisible(row);
    selectionDidChange();
}

void AppearanceThemeListView::selectionDidChange()
{
    if (isUpdatingSelection || selected < 0 || selected >= numberOfRows())
        return;
    const Style style = styleOf(selected);
    if (style == settings.style)
        return;
    settings.style = style;
    display(settings, previewState);
    if (onSelect)
        onSelect(style);
}

AppearanceThemeCell* AppearanceThemeListView::cellForRow(int row) const
{
    AppearanceThemeRowView* rowView = rows.value(row);
    return rowView ? &rowView->cell() : nullptr;
}

QList<int> AppearanceThemeListView::preparedRows() const
{
    return rows.keys();
}

void AppearanceThemeListView::displayRow(int row, AppearanceThemeRowView& rowView)
{
    const Style style = styleOf(row);
    rowView.setSelected(row == selected);
    rowView.cell().display({style, settings.accent, settings.position}, previewState, style == settings.style);
    // Screen readers reach each shown row as a button named by its theme.
    rowView.setAccessibleName(rowView.cell().titleText());
    rowView.setAccessibleDescription(rowView.cell().detailText());
    rowView.onPress = [this, row] { selectRow(row); };
}

void AppearanceThemeListView::tile()
{
    const double top = scroll->verticalScrollBar()->value();
    const double height = scroll->viewport()->height();
    int first = 0, last = -1;
    if (height > 0) {
        first = std::max(0, int(std::floor(top / rowPitch)));
        last = std::min(numberOfRows() - 1, int(std::floor((top + height - 1) / rowPitch)));
    }
    for (auto it = rows.begin(); it != rows.end();) {
        if (it.key() >= first && it.key() <= last) {
            ++it;
            continue;
        }
        it.value()->hide();
        reusable.append(it.value());
        it = rows.erase(it);
    }
    for (int row = first; row <= last; ++row) {
        AppearanceThemeRowView* rowView = rows.value(row);
        const bool fresh = !rowView;
        if (fresh) {
            rowView = reusable.isEmpty() ? new AppearanceThemeRowView(new AppearanceThemeCell(displayOptions), table)
                                         : reusable.takeLast();
            rows.insert(row, rowView);
        }
        rowView->setGeometry(QRectF(0, row * rowPitch, table->width(), rowHeight).toRect());
        if (fresh) {
            rowView->setEmphasized(table->hasFocus());
            displayRow(row, *rowView);
            rowView->show();
        }
    }
}

void AppearanceThemeListView::scrollRowToVisible(int row)
{
    scroll->ensureVisible(0, int(row * rowPitch + rowHeight / 2), 0, int(rowHeight / 2));
}

void AppearanceThemeListView::updateEmphasis()
{
    for (AppearanceThemeRowView* rowView : std::as_const(rows))
        rowView->setEmphasized(table->hasFocus());
}

void AppearanceThemeListView::positionSelectionOnce()
{
    if (hasPositionedSelection || scroll->viewport()->height() <= 0 || selected < 0)
        return;
    scrollRowToVisible(selected);
    hasPositionedSelection = true;
}

void AppearanceThemeListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scroll->setGeometry(rect());
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    scroll->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    tile();
    // After the scroll area has taken its new size.
    QMetaObject::invokeMethod(
        this, [this] { positionSelectionOnce(); }, Qt::QueuedConnection);
}

void AppearanceThemeListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tile();
    QMetaObject::invokeMethod(
        this, [this] { positionSelectionOnce(); }, Qt::QueuedConnection);
}
