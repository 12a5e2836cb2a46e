#include "Features/Agents/AgentModelPickerView.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/CardControls.h"
#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/PanelScroller.h"
#include "Features/Panel/PanelTheme.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

constexpr std::uint16_t returnKeyCode = 36;
constexpr std::uint16_t enterKeyCode = 76;
constexpr std::uint16_t downKeyCode = 125;
constexpr std::uint16_t upKeyCode = 126;

void tint(QWidget& widget, const PanelTheme::Color& color)
{
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color.resolved(colors));
    widget.setPalette(colors);
}

QToolButton* iconButton(const QString& symbol, const char* label)
{
    auto* button = CardControls::iconButton(nullptr, symbol, label, label);
    CardControls::tint(*button, PanelTheme::secondaryLabel().resolved(button->palette()));
    return button;
}

QLabel* plainLabel(const QString& text, double size, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelTheme::systemFont(size, weight));
    return label;
}

// A label that elides its text at the tail instead of growing the row.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString& text, const QFont& font) : full(text)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full, Qt::ElideRight, width()));
    }

private:
    const QString full;
};

} // namespace

AgentModelPickerView::AgentModelPickerView(QWidget* parent)
    : SurfaceView(parent)
    , search(new QLineEdit)
    , list(new QListWidget)
    , note(plainLabel(QString(), 11))
    , heading(plainLabel(QString(), 13, QFont::DemiBold))
    , refresh(iconButton(QStringLiteral("arrow.clockwise"), "Refresh Models"))
    , custom(new QLineEdit)
    , apply(new QPushButton(L10n::string("Apply")))
    , customBox(new QWidget)
    , reasoning(new QComboBox)
{
    PanelTheme::raise(*this, 12, true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(heading);
    top->addStretch(1);
    top->addWidget(refresh);
    QToolButton* close = iconButton(QStringLiteral("xmark"), "Close Model Picker");
    top->addWidget(close);
    stack->addLayout(top);
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (onRefresh)
            onRefresh();
    });
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });

    auto* effortRow = new QHBoxLayout;
    effortRow->setContentsMargins(0, 0, 0, 0);
    QLabel* effortTitle = plainLabel(L10n::string("Reasoning Effort"), 12);
    // Screen readers hear the pop-up by its value and what it chooses from its label.
    effortTitle->setBuddy(reasoning);
    effortRow->addWidget(effortTitle);
    effortRow->addStretch(1);
    reasoning->setFont(PanelTheme::systemFont(12));
    // Its items change with the model: as wide as the longest of them each time, never clipped.
    reasoning->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    reasoning->setAccessibleName(L10n::string("Reasoning Effort"));
    effortRow->addWidget(reasoning);
    stack->addLayout(effortRow);
    connect(reasoning, &QComboBox::activated, this, [this] { changeReasoning(); });

    search->setPlaceholderText(L10n::string("Search Models"));
    search->setAccessibleName(L10n::string("Search Models"));
    search->setClearButtonEnabled(true);
    search->installEventFilter(this);
    stack->addWidget(search);
    connect(search, &QLineEdit::textChanged, this, [this] { reloadRows(); });

    list->setFrameShape(QFrame::NoFrame);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    // A soft accent behind the chosen row keeps its check mark and texts readable.
    QColor chosen = PanelTheme::accent().resolved(list->palette());
    chosen.setAlphaF(0.18);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } "
                                       "QListWidget::item:selected { background: %1; border-radius: 6px; }")
                            .arg(chosen.name(QColor::HexArgb)));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumHeight(80);
    list->setAccessibleName(L10n::string("Available Models"));
    list->setFocusPolicy(Qt::NoFocus);
    PanelScroller::install(*list, 1);
    list->viewport()->installEventFilter(this);
    stack->addWidget(list, 1);
    // A click on a heading, which cannot be selected, must not choose the row selected before.
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (list->row(item) == selectedRow())
            chooseRow();
    });

    note->setWordWrap(true);
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2 + 2);
    tint(*note, PanelTheme::secondaryLabel());
    stack->addWidget(note);

    auto* showCustomButton = new QPushButton(L10n::string("Custom Model…"));
    showCustomButton->setFlat(true);
    showCustomButton->setFont(PanelTheme::systemFont(12));
    showCustomButton->setFocusPolicy(Qt::NoFocus);
    stack->addWidget(showCustomButton, 0, Qt::AlignLeft);
    connect(showCustomButton, &QPushButton::clicked, this, [this] { showCustom(); });

    auto* customLayout = new QHBoxLayout(customBox);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(8);
    custom->setAccessibleName(L10n::string("Custom Model ID"));
    custom->installEventFilter(this);
    customLayout->addWidget(custom, 1);
    customLayout->addWidget(apply);
    customBox->setVisible(false);
    stack->addWidget(customBox);
    connect(apply, &QPushButton::clicked, this, [this] { applyCustom(); });
}

void AgentModelPickerView::update(AgentProviderKind provider, const std::optional<AgentModelDirectory>& directory,
                                  const std::optional<QString>& selectedID, const QStringList& recent, bool loading,
                                  bool switching, const std::optional<QString>& error,
                                  const std::optional<QString>& effort)
{
    this->provider = provider;
    this->selectedID = selectedID;
    this->recent = recent;
    busy = switching;
    heading->setText(L10n::format("%@ Models", provider.title()));

    options = directory ? directory->models : QList<AgentModelOption> {};
    QStringList remembered;
    if (selectedID)
        remembered.append(*selectedID);
    remembered.append(recent);
    for (const QString& id : remembered) {
        const bool known = std::any_of(options.cbegin(), options.cend(), [&](const AgentModelOption& o) { return o.id == id; });
        if (!known)
            options.append(AgentModelOption { id, id, L10n::string("Previously selected"), QString(), std::nullopt });
    }

    refresh->setEnabled(!loading && !switching);
    apply->setEnabled(!switching);

    if (error) {
        note->setText(*error);
        tint(*note, PanelTheme::systemOrange());
    } else {
        QString text;
        if (switching)
            text = L10n::string("Switching model…");
        else if (loading)
            text = L10n::string("Loading models…");
        else if (options.isEmpty())
            text = L10n::string("No models returned. Refresh or choose a custom model.");
        else
            text = L10n::string("Applies to the next message.");
        note->setText(text);
        tint(*note, PanelTheme::secondaryLabel());
    }

    custom->setPlaceholderText(provider == AgentProviderKind::pi ? QStringLiteral("provider/model-id")
                                                                 : L10n::string("Model ID"));

    // Remembered entries carry no levels, so only the directory's own models are looked at.
    std::optional<AgentReasoningOptions> levels;
    const std::optional<QString> reasoningModel = selectedID ? selectedID
        : directory ? directory->defaultModelID
                    : std::nullopt;
    if (directory && reasoningModel) {
        for (const AgentModelOption& option : directory->models)
            if (option.id == *reasoningModel) {
                levels = option.reasoning;
                break;
            }
    }
    reasoning->clear();
    reasoning->addItem(L10n::string("Model Default"));
    int chosen = 0;
    if (levels) {
        for (const QString& level : levels->levels) {
            if (level.isEmpty())
                continue;
            reasoning->addItem(AgentReasoningOptions::title(level), level);
            if (effort && level == *effort && chosen == 0)
                chosen = reasoning->count() - 1;
        }
    }
    reasoning->setCurrentIndex(chosen);
    const bool hasLevels = levels && !levels->levels.isEmpty();
    reasoning->setEnabled(levels && levels->levels.size() >= 2 && !loading && !switching);
    if (provider == AgentProviderKind::antigravity)
        reasoning->setToolTip(L10n::string("Choose a model variant to change reasoning effort."));
    else if (hasLevels)
        reasoning->setToolTip(L10n::string("Applies to the next message."));
    else
        reasoning->setToolTip(L10n::string("This model does not report adjustable reasoning effort."));

    reloadRows();
}

void AgentModelPickerView::reloadRows()
{
    rows = { AgentDefault {} };
    const QString query = search->text().trimmed();
    QList<AgentModelOption> matching;
    for (const AgentModelOption& option : options)
        if (option.matches(query))
            matching.append(option);

    QStringList inRecent;
    if (query.isEmpty()) {
        QList<Row> recentRows;
        for (const QString& id : recent) {
            const auto found = std::find_if(matching.cbegin(), matching.cend(), [&](const AgentModelOption& o) { return o.id == id; });
            if (found != matching.cend() && !inRecent.contains(id)) {
                recentRows.append(*found);
                inRecent.append(id);
            }
        }
        if (!recentRows.isEmpty()) {
            rows.append(Heading { L10n::string("Recent Models") });
            rows.append(recentRows);
        }
    }
    const bool hasRecent = !inRecent.isEmpty();

    // std::map keeps the group names in plain ascending order, the empty group first.
    std::map<QString, QList<AgentModelOption>> groups;
    for (const AgentModelOption& option : matching)
        if (!inRecent.contains(option.id))
            groups[option.group].append(option);
    for (const auto& [group, members] : groups) {
        if (!group.isEmpty())
            rows.append(Heading { group });
        else if (hasRecent)
            rows.append(Heading { L10n::string("Available Models") });
        for (const AgentModelOption& option : members)
            rows.append(option);
    }

    list->clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(list);
        if (const auto* title = std::get_if<Heading>(&row)) {
            item->setFlags(Qt::ItemIsEnabled);
            item->setSizeHint(QSize(0, headingHeight));
            QLabel* label = plainLabel(title->title, 10, QFont::DemiBold);
            tint(*label, PanelTheme::secondaryLabel());
            label->setContentsMargins(4, 0, 0, 0);
            list->setItemWidget(item, label);
            continue;
        }
        item->setSizeHint(QSize(0, rowHeight));
        item->setFlags(busy ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (const auto* option = std::get_if<AgentModelOption>(&row)) {
            const QString title = option->name.isEmpty() ? option->id : option->name;
            const QString detail = option->detail.isEmpty() ? option->id : option->detail;
            list->setItemWidget(item, cell(title, detail, selectedID && option->id == *selectedID));
        } else {
            list->setItemWidget(item, cell(L10n::string("Follow Agent Default"),
                                           L10n::string("Use the Agent's default model"), !selectedID));
        }
    }
    list->clearSelection();
    list->setCurrentItem(nullptr, QItemSelectionModel::Clear);

    int target = -1;
    for (int index = 0; index < rows.size() && target < 0; ++index) {
        if (!query.isEmpty()) {
            if (std::holds_alternative<AgentModelOption>(rows[index]))
                target = index;
        } else if (selectedID) {
            const auto* option = std::get_if<AgentModelOption>(&rows[index]);
            if (option && option->id == *selectedID)
                target = index;
        } else if (std::holds_alternative<AgentDefault>(rows[index])) {
            target = index;
        }
    }
    if (target >= 0)
        selectRow(target);
}

QWidget* AgentModelPickerView::cell(const QString& title, const QString& detail, bool checked) const
{
    auto* row = new QWidget;
    row->setToolTip(title + QLatin1Char('\n') + detail);
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(4, 0, 4, 0);
    across->setSpacing(4);
    QLabel* mark = plainLabel(checked ? QStringLiteral("\u2713") : QString(), 12);
    mark->setFixedWidth(16);
    tint(*mark, PanelTheme::accent());
    across->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new ElidedLabel(title, PanelTheme::systemFont(12, checked ? QFont::DemiBold : QFont::Normal));
    auto* detailLabel = new ElidedLabel(detail, PanelTheme::systemFont(10));
    tint(*detailLabel, PanelTheme::secondaryLabel());
    texts->addStretch(1);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    texts->addStretch(1);
    across->addLayout(texts, 1);
    return row;
}

bool AgentModelPickerView::isSelectable(int row) const
{
    return row >= 0 && row < rows.size() && !busy && !std::holds_alternative<Heading>(rows[row]);
}

void AgentModelPickerView::selectRow(int row)
{
    if (!isSelectable(row))
        return;
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(row));
}

int AgentModelPickerView::selectedRow() const
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void AgentModelPickerView::chooseRow()
{
    const int row = selectedRow();
    if (busy || row < 0 || row >= rows.size())
        return;
    if (const auto* option = std::get_if<AgentModelOption>(&rows[row])) {
        if (onSelect)
            onSelect(option->id);
    } else if (std::holds_alternative<AgentDefault>(rows[row])) {
        if (onSelect)
            onSelect(std::nullopt);
    }
}

void AgentModelPickerView::showCustom()
{
    customBox->setVisible(!customBox->isVisible());
    if (customBox->isVisible())
        custom->setFocus(Qt::OtherFocusReason);
}

void AgentModelPickerView::applyCustom()
{
    const QString text = custom->text().trimmed();
    if (busy || text.isEmpty())
        return;
    if (onSelect)
        onSelect(text);
}

void AgentModelPickerView::changeReasoning()
{
    const QVariant level = reasoning->currentData();
    if (onReasoningChange)
        onReasoningChange(level.isValid() ? std::optional(level.toString()) : std::nullopt);
}

bool AgentModelPickerView::isComposing() const
{
    const QWidget* focus = QApplication::focusWidget();
    return PanelKeys::hasMarkedText(focus) || (focus && composing.contains(focus));
}

bool AgentModelPickerView::eventFilter(QObject* watched, QEvent* event)
{
    // The row chosen while the table had no size yet comes into view once it has one.
    if (watched == list->viewport() && event->type() == QEvent::Resize) {
        QMetaObject::invokeMethod(list, [list = list] {
            if (QListWidgetItem* current = list->currentItem(); current && current->isSelected())
                list->scrollToItem(current);
        }, Qt::QueuedConnection);
        return SurfaceView::eventFilter(watched, event);
    }
    // A line edit tells nobody about its composition, so the picker keeps track for its own fields.
    if (event->type() == QEvent::InputMethod) {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        composing.removeAll(watched);
        if (!input->preeditString().isEmpty())
            composing.append(watched);
    } else if (event->type() == QEvent::FocusOut) {
        composing.removeAll(watched);
    }
    return SurfaceView::eventFilter(watched, event);
}

bool AgentModelPickerView::handleKey(const KeyEvent& key)
{
    if (isComposing())
        return false;
    if (key.keyCode == PanelKeys::escapeKeyCode) {
        if (onClose)
            onClose();
        return true;
    }
    if (reasoning->hasFocus())
        return false;
    const ModifierFlags held = key.flags & ModifierFlag::combination;
    if ((key.keyCode == downKeyCode || key.keyCode == upKeyCode) && held == 0) {
        const int step = key.keyCode == downKeyCode ? 1 : -1;
        const int current = selectedRow();
        int row = current >= 0 ? current + step : (step > 0 ? 0 : int(rows.size()) - 1);
        while (row >= 0 && row < rows.size() && std::holds_alternative<Heading>(rows[row]))
            row += step;
        if (row >= 0 && row < rows.size())
            selectRow(row);
        return true;
    }
    if (key.keyCode == returnKeyCode || key.keyCode == enterKeyCode) {
        if (customBox->isVisible() && custom->hasFocus())
            applyCustom();
        else
            chooseRow();
        return true;
    }
    return false;
}
