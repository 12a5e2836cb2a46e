#pragma once

#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/Speech/OverlayAppearance.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class InstructionChip;
class QMenu;

// The quick instructions as one row of chips that never wraps: chips that do not fit are hidden
// and their instructions go to the trailing more chip, "+N". It only reports what the user chose.
class SelectionInstructionButtons final : public QWidget
{
    Q_OBJECT
public:
    explicit SelectionInstructionButtons(QWidget* parent = nullptr);
    ~SelectionInstructionButtons() override;

    // Called with the chosen item's instruction text.
    std::function<void(const QString&)> onChoose;
    // Called with the more chip and the items it holds now.
    std::function<void(InstructionChip&, const QList<SelectionInstructions::Item>&)> onOpenMore;
    std::function<void(const SelectionInstructions::Item&)> onEditItem;
    std::function<void(const SelectionInstructions::Item&)> onDeleteItem;

    static constexpr double rowHeight = 22;
    static constexpr double spacing = 5;

    void reload(const SelectionInstructions& instructions);
    void apply(const OverlayAppearance& appearance);
    // The chips follow `enabled`, the more chip `canManage`.
    void setEnabled(bool enabled, bool canManage);
    // Places the chips for the current width; runs after every resize and reload.
    void layoutChips();

    const QList<InstructionChip*>& buttons() const { return chips; }
    const QList<SelectionInstructions::Item>& items() const { return allItems; }
    const QList<SelectionInstructions::Item>& overflowItems() const { return overflow; }
    InstructionChip& moreButton() const { return *more; }
    std::optional<OverlayAppearance> overlayAppearance() const { return appearance; }

    void choose(InstructionChip& chip);
    void openMore();
    // Edit and Delete for the item at that index; none for an index outside the items.
    std::unique_ptr<QMenu> contextMenu(qsizetype index);
    void contextEdit(qsizetype index);
    void contextDelete(qsizetype index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<InstructionChip*> chips;
    QList<SelectionInstructions::Item> allItems;
    QList<SelectionInstructions::Item> overflow;
    std::optional<OverlayAppearance> appearance;
    InstructionChip* more;
};
