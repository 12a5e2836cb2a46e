#pragma once

#include "Features/Settings/Panes/AppearanceThemeListView.h"
#include "Features/Speech/OverlayAppearance.h"

#include <QWidget>

#include <optional>

class DisplayOptions;
class OverlayContentView;
class QLabel;

// A row of the theme list: the style's title and description, a check mark on the chosen style,
// and a live miniature of the pill in that style.
class AppearanceThemeCell : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceThemeCell(DisplayOptions& displayOptions, QWidget* parent = nullptr);

    // Shows a look in a preview state; the miniature is rendered again only when the style, the
    // accent or the state differs from what it shows.
    void display(const OverlayAppearance& appearance, AppearanceThemeListView::PreviewState state, bool selected);

    OverlayContentView& previewView() const { return *preview; }
    bool isChecked() const;
    QString titleText() const;
    QString detailText() const;
    std::optional<OverlayAppearance::Style> rendered() const { return renderedStyle; }

    // At most two lines of a text in a width, cut at the end of the second.
    static QString twoLines(const QString& text, const QFont& font, double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContents();

    QLabel* title;
    QLabel* detail;
    QLabel* check;
    OverlayContentView* preview;
    QString detailWords;
    std::optional<OverlayAppearance::Style> renderedStyle;
    std::optional<OverlayAppearance::Accent> renderedAccent;
    std::optional<AppearanceThemeListView::PreviewState> renderedState;
};
