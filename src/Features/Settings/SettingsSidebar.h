#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

// The settings window's sidebar: the product name, the pages (symbol and title) and the version.
// One page is always selected; selecting one, by click or from code, reports its row.
class SettingsSidebar final : public QWidget
{
    Q_OBJECT
public:
    struct Item {
        // Already translated.
        QString title;
        QString symbol;
    };

    explicit SettingsSidebar(const QList<Item>& items, QWidget* parent = nullptr);

    std::function<void(int row)> onSelect;

    // Selects the row (alone) and reports it; rows outside the items are ignored.
    void select(int row);
    int selectedRow() const { return selected; }
    QString versionText() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class SidebarRowView;

    void selectionChanged();

    QList<Item> items;
    QListWidget* table;
    QLabel* version;
    int selected = -1;
};
