#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The content of the selection assistant's context preview: tells when the pointer leaves it. As
// a pop-up it closes on a press outside; a press on its anchor (the control that toggles it) only
// closes it, so that the anchor does not open it again with the same click.
class HoverTrackingView final : public QWidget
{
    Q_OBJECT
public:
    explicit HoverTrackingView(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    std::function<void()> onMouseExited;
    QPointer<QWidget> anchor;

protected:
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
