#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QHBoxLayout;
class QLabel;

// The capsule in the selection assistant's header that names what the next instruction acts on;
// the whole capsule is one click target.
class ContextBadgeButton final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ContextBadgeButton(QWidget* parent = nullptr);

    // True on mouse entry, false on exit.
    std::function<void(bool)> onHoverChanged;
    bool isHovered = false;
    bool isPinned = false;
    QColor textColor;
    QColor accentColor;

    static constexpr double height = 20;

    // The title is plain text; no icon when no symbol of that name exists.
    void configure(const QString& title, const QString& symbol);
    QString title() const { return titleText; }
    QString symbol() const { return symbolName; }
    void updateTint();
    bool isActive() const { return isHovered || isPinned || isDown(); }
    // The label's, icon's and chevron's colours as last tinted.
    QColor labelColor() const { return labelTint; }
    QColor chevronColor() const { return chevronTint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void renderImages();

    QLabel* iconView;
    QLabel* labelField;
    QLabel* chevronView;
    QHBoxLayout* row;
    QString titleText;
    QString symbolName;
    QColor labelTint;
    QColor chevronTint;
};
