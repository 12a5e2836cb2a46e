#pragma once

#include "Features/Panel/SurfaceView.h"

#include <functional>

// One record of the History page. A press anywhere but on its buttons, or a screen reader's press,
// opens the record's detail.
class HistorySettingsRowView final : public SurfaceView {
    Q_OBJECT
public:
    explicit HistorySettingsRowView(QWidget* parent = nullptr);

    std::function<void()> onOpenDetail;

    // A screen reader's press (PressableAccessible).
    Q_INVOKABLE void accessiblePress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
