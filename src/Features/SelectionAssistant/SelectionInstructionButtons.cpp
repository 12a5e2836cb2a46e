#include "Features/SelectionAssistant/SelectionInstructionButtons.h"

#include "Features/Localization/L10n.h"
#include "Features/SelectionAssistant/InstructionChip.h"

#include <QMenu>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace
{

// Room kept for the more chip, whether or not anything overflows.
constexpr double reservedMoreWidth = 46;
constexpr double chipCap = 200;
// Around the symbol, the gap and the title.
constexpr double chipInset = 18;
constexpr double bareMoreInset = 12;
constexpr double minimumMoreWidth = 28;

QFont chipFont(const QFont& base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

SelectionInstructionButtons::SelectionInstructionButtons(QWidget* parent)
    : QWidget(parent)
    , more(new InstructionChip(this))
{
    more->setTitleFont(chipFont(font(), 11));
    more->setSymbol(QStringLiteral("ellipsis"), 11, QFont::DemiBold);
    const QString moreTitle = L10n::string("More instructions & manage");
    more->setToolTip(moreTitle);
    more->setAccessibleName(moreTitle);
    connect(more, &QAbstractButton::clicked, this, [this] { openMore(); });
    setAccessibleName(L10n::string("Common Instructions"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SelectionInstructionButtons::~SelectionInstructionButtons() = default;

QSize SelectionInstructionButtons::sizeHint() const
{
    return QSize(-1, int(rowHeight));
}

QSize SelectionInstructionButtons::minimumSizeHint() const
{
    return QSize(0, int(rowHeight));
}

void SelectionInstructionButtons::reload(const SelectionInstructions& instructions)
{
    qDeleteAll(chips);
    chips.clear();
    allItems = instructions.all();
    overflow.clear();
    for (qsizetype i = 0; i < allItems.size(); ++i) {
        const SelectionInstructions::Item& item = allItems[i];
        auto* chip = new InstructionChip(this);
        chip->setTitle(item.name);
        chip->setTitleFont(chipFont(font(), 12));
        chip->setSymbol(item.symbol, 12, QFont::Medium);
        // The tooltip is rich text only when it says so: the name and instruction are the user's.
        chip->setToolTip((item.name + QStringLiteral("\n\n") + item.instruction).toHtmlEscaped().replace('\n', "<br>"));
        chip->setAccessibleDescription(item.instruction);
        chip->setProperty("tag", QVariant::fromValue(i));
        QPointer<SelectionInstructionButtons> row(this);
        chip->onContextMenu = [row, i]() -> std::unique_ptr<QMenu> { return row ? row->contextMenu(i) : nullptr; };
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { choose(*chip); });
        if (appearance)
            chip->apply(*appearance);
        chip->show();
        chips.append(chip);
    }
    layoutChips();
}

void SelectionInstructionButtons::apply(const OverlayAppearance& newAppearance)
{
    appearance = newAppearance;
    for (InstructionChip* chip : std::as_const(chips))
        chip->apply(newAppearance);
    more->apply(newAppearance);
}

void SelectionInstructionButtons::setEnabled(bool enabled, bool canManage)
{
    for (InstructionChip* chip : std::as_const(chips)) {
        if (chip->isEnabled() != enabled) {
            chip->setEnabled(enabled);
            chip->update();
        }
    }
    more->setEnabled(canManage);
    more->update();
}

void SelectionInstructionButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChips();
}

void SelectionInstructionButtons::layoutChips()
{
    const double width = this->width();
    if (width <= 0)
        return;
    const double avail = std::max(0.0, width - reservedMoreWidth - spacing);
    const double cap = std::min(avail, chipCap);
    double x = 0;
    QList<qsizetype> hidden;
    for (qsizetype i = 0; i < chips.size(); ++i) {
        InstructionChip* chip = chips[i];
        if (!hidden.isEmpty()) {
            chip->hide();
            hidden.append(i);
            continue;
        }
        const double natural = std::ceil(chip->fittingWidth() + chipInset);
        const double w = natural > chipCap ? cap : std::min(avail, natural);
        if (w > 0 && x + w <= avail) {
            chip->setGeometry(QRect(int(x), 0, int(w), int(rowHeight)));
            chip->show();
            x += w + spacing;
        } else {
            chip->hide();
            hidden.append(i);
        }
    }
    overflow.clear();
    for (const qsizetype i : std::as_const(hidden)) {
        if (i < allItems.size())
            overflow.append(allItems[i]);
    }
    more->setTitle(overflow.isEmpty() ? QString() : QStringLiteral("+%1").arg(overflow.size()));
    const double inset = overflow.isEmpty() ? bareMoreInset : chipInset;
    const double m = std::max(minimumMoreWidth, std::ceil(more->fittingWidth() + inset));
    more->setGeometry(QRect(int(std::max(x, width - m)), 0, int(std::min(width, m)), int(rowHeight)));
}

void SelectionInstructionButtons::choose(InstructionChip& chip)
{
    const qsizetype tag = chip.property("tag").value<qsizetype>();
    if (!chip.isEnabled() || tag < 0 || tag >= allItems.size() || !onChoose)
        return;
    onChoose(allItems[tag].instruction);
}

void SelectionInstructionButtons::openMore()
{
    if (onOpenMore)
        onOpenMore(*more, overflow);
}

std::unique_ptr<QMenu> SelectionInstructionButtons::contextMenu(qsizetype index)
{
    if (index < 0 || index >= allItems.size())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    QAction* edit = menu->addAction(L10n::string("Edit…"));
    edit->setData(QVariant::fromValue(index));
    connect(edit, &QAction::triggered, this, [this, index] { contextEdit(index); });
    QAction* remove = menu->addAction(L10n::string("Delete"));
    remove->setData(QVariant::fromValue(index));
    connect(remove, &QAction::triggered, this, [this, index] { contextDelete(index); });
    return menu;
}

void SelectionInstructionButtons::contextEdit(qsizetype index)
{
    if (index >= 0 && index < allItems.size() && onEditItem)
        onEditItem(allItems[index]);
}

void SelectionInstructionButtons::contextDelete(qsizetype index)
{
    if (index >= 0 && index < allItems.size() && onDeleteItem)
        onDeleteItem(allItems[index]);
}
