#pragma once

#include <QScrollArea>

// The scrolling details of an activity entry. It scrolls while it can; at its top or bottom a mainly
// vertical wheel is left to the transcript around it, so the reader never gets stuck inside a long
// diff. A mainly horizontal gesture always stays here.
class AgentDetailScrollView final : public QScrollArea
{
    Q_OBJECT
public:
    explicit AgentDetailScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
