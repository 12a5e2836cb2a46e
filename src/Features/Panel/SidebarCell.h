#pragma once

#include "Features/Panel/SidebarRow.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// One row of a panel sidebar: an optional icon and the title on the first line, the note and the
// date on the second, and the row's menu button at the trailing edge.
class SidebarCell final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarCell(QWidget* parent = nullptr);

    void update(const SidebarRow& row, const QString& date);

    QToolButton& menuButton() const { return *menu; }
    QString title() const { return titleText; }
    QString secondLine() const { return noteText; }
    bool showsIcon() const;
    // The title's place in the cell.
    QRect titleFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void tint();

    QToolButton* menu;
    QLabel* symbol;
    std::optional<QString> symbolName;
    QLabel* titleLabel;
    QLabel* note;
    QString titleText;
    QString noteText;
};
