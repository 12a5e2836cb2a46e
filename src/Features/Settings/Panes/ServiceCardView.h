#pragma once

#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/Panes/ServiceListView.h"

#include <QPointer>

#include <functional>

class QToolButton;

// One service in a ServiceListView. Its look is fixed when it is made, except for the state of its
// Test button; the selected card carries the actions and may hold the page's editor, feedback and
// status views, which it only borrows.
class ServiceCardView final : public SurfaceView {
    Q_OBJECT
public:
    ServiceCardView(const ServiceListView::Item& item, bool selected, bool active, bool expanded, bool isTesting,
                    QWidget* editor, QWidget* status, QWidget* feedback, QWidget* parent = nullptr);

    // Hands the borrowed views back to keeper, so that they outlive the card, and deletes the card
    // once control returns to the event loop: it may be discarded from inside one of its own buttons.
    void discard(QWidget* keeper);

    std::function<void()> onSelect;
    std::function<void()> onConfigure;
    std::function<void()> onTest;
    std::function<void()> onUse;

    // "Testing…" and disabled while a test runs, "Test" otherwise; nothing on a card without actions.
    void setTesting(bool testing);

    const QString& id() const { return serviceID; }
    bool isSelected() const { return selected; }
    // The Test button of the selected card.
    QToolButton* testButton() const { return test; }
    QWidget* editorView() const { return editor; }

protected:
    void updateLayer() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* makeBadge(const QString& text, const QString& symbol, bool accented);
    QToolButton* makeAction(const QString& title, const QString& symbol);

    QString serviceID;
    bool selected;
    QToolButton* test = nullptr;
    QPointer<QWidget> editor;
    QList<QPointer<QWidget>> borrowed;
};
