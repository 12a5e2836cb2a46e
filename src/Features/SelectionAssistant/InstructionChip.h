#pragma once

#include "Features/SelectionAssistant/ChipCell.h"
#include "Features/Speech/OverlayAppearance.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <memory>

class QMenu;

// One capsule of the selection assistant's chips row: a symbol and a title on a faint fill in the
// overlay's text colour, the accent colour while hovered or pressed.
class InstructionChip final : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { off, plain, accent };

    explicit InstructionChip(QWidget* parent = nullptr);

    // The menu a right click shows; none for no menu.
    std::function<std::unique_ptr<QMenu>()> onContextMenu;
    Look look = Look::plain;
    bool hover = false;
    QColor baseTextColor;
    QColor accentColor;

    // The title is plain text, never a mnemonic.
    void setTitle(const QString& title);
    QString title() const { return cell.title; }
    // No symbol when none of that name exists.
    void setSymbol(const QString& name, double pointSize, QFont::Weight weight);
    void setTitleFont(const QFont& font);
    void apply(const OverlayAppearance& appearance);
    void updateTint(Look look);
    // The symbol and the title's colour.
    QColor contentTint() const { return tint; }
    // What the chip's look is now, from its enabled, hover and pressed states.
    Look currentLook() const;
    // The symbol, the gap and the title at the chip's font.
    double fittingWidth() const { return cell.fittingWidth(); }
    const ChipCell& chipCell() const { return cell; }
    // The context menu for a right click now; none while disabled.
    std::unique_ptr<QMenu> contextMenu();
    // The fill's opacity for the current state.
    double fillAlpha() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void renderSymbol();

    ChipCell cell;
    QString symbolName;
    double symbolSize = 12;
    QColor tint;
};
