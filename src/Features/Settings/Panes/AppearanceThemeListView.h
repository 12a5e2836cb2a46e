#pragma once

#include "Features/Speech/OverlayAppearance.h"

#include <QList>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class AppearanceThemeCell;
class AppearanceThemeRowView;
class DisplayOptions;
class OverlayContentView;
class QScrollArea;

// The scrolling list of every overlay style: each row shows the style's title, its description, a
// check mark on the chosen style and a live miniature of the pill in that style, in the chosen
// accent and in one preview state for all rows. Choosing a row with the mouse or the arrow keys
// reports the style. Only the rows in view have a cell; cells are reused as the list scrolls.
class AppearanceThemeListView : public QWidget {
    Q_OBJECT
public:
    class PreviewState {
    public:
        enum Value { quiet, speaking, processing, sent };

        constexpr PreviewState(Value value)
            : value(value)
        {
        }
        constexpr operator Value() const { return value; }

        // No state for a value outside 0 to 3.
        static std::optional<PreviewState> fromRawValue(int rawValue);
        int rawValue() const { return int(value); }

        // Puts a content view into the look of this state for a style.
        void display(OverlayContentView& content, OverlayAppearance::Style style) const;

    private:
        Value value;
    };

    static constexpr double rowHeight = 90;
    static constexpr double rowSpacing = 4;

    explicit AppearanceThemeListView(QWidget* parent = nullptr);
    AppearanceThemeListView(DisplayOptions& displayOptions, QWidget* parent = nullptr);
    ~AppearanceThemeListView() override;

    // Reports a style the user chose.
    std::function<void(OverlayAppearance::Style)> onSelect;

    // Shows a look and a preview state: selects the look's style and refreshes the rows in view.
    void display(const OverlayAppearance& appearance, PreviewState state);

    // Selects a row as the user does, by clicking it or reaching it with the arrow keys.
    void selectRow(int row);
    int selectedRow() const { return selected; }
    int numberOfRows() const { return int(styles.size()); }
    // The cell of a row in view; none for a row out of view.
    AppearanceThemeCell* cellForRow(int row) const;
    // The rows that have a cell.
    QList<int> preparedRows() const;
    QScrollArea& scrollArea() const { return *scroll; }
    QWidget& tableView() const { return *table; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void tile();
    void displayRow(int row, AppearanceThemeRowView& rowView);
    void selectionDidChange();
    void scrollRowToVisible(int row);
    void positionSelectionOnce();
    void updateEmphasis();
    OverlayAppearance::Style styleOf(int row) const { return styles[row]; }

    DisplayOptions& displayOptions;
    QWidget* table;
    QScrollArea* scroll;
    QList<OverlayAppearance::Style> styles;
    OverlayAppearance settings;
    PreviewState previewState = PreviewState::speaking;
    bool isUpdatingSelection = false;
    bool hasPositionedSelection = false;
    int selected = 0;
    QMap<int, AppearanceThemeRowView*> rows;
    QList<AppearanceThemeRowView*> reusable;
};
