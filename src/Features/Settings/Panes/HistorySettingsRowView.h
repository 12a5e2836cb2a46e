#pragma once

#include "Features/Panel/SurfaceView.h"

#include <functional>

// One record of the History page. A press anywhere but on its buttons opens the record's detail.
class HistorySettingsRowView final : public SurfaceView {
public:
    explicit HistorySettingsRowView(QWidget* parent = nullptr);

    std::function<void()> onOpenDetail;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
