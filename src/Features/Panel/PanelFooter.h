#pragma once

#include <QWidget>

class QHBoxLayout;

// A row of views that drops one of them, `leavesOut`, while there is not room enough for it before
// the last view, and shows it again as soon as there is.
class PanelFooter final : public QWidget {
    Q_OBJECT
public:
    explicit PanelFooter(QWidget* parent = nullptr);

    QHBoxLayout& stack() const { return *row; }
    void addArrangedView(QWidget* view, int stretch = 0, Qt::Alignment alignment = {});
    QList<QWidget*> arrangedViews() const;

    QWidget* leavesOut() const { return droppable; }
    void setLeavesOut(QWidget* view);

protected:
    bool event(QEvent* event) override;

private:
    void fit();

    QHBoxLayout* row;
    QWidget* droppable = nullptr;
};
