#pragma once

#include "Features/Agents/AgentToolCall.h"
#include "Features/Panel/SurfaceView.h"

#include <functional>
#include <optional>

class AgentDetailScrollView;
class QLabel;
class QToolButton;
class TranscriptTextView;

// One entry of a turn's activity: a tool call, a changed file or the diagnostics, as a small card
// whose title unfolds the entry's details in a scrolling monospaced area of at most 300 points.
class AgentActivityItemView final : public SurfaceView
{
    Q_OBJECT
public:
    explicit AgentActivityItemView(QWidget* parent = nullptr);

    // After the details were folded or unfolded.
    std::function<void()> onResize;

    void update(const AgentToolCall& call);
    // Lays the card out for the width and answers its height.
    double place(double width);
    void toggle();

    bool isExpanded() const { return expanded; }
    QToolButton& titleButton() const { return *disclosure; }
    QLabel& statusLabel() const { return *status; }
    // None until first unfolded.
    AgentDetailScrollView* detailScroll() const { return detailArea; }
    TranscriptTextView* detailText() const { return detailTextView; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateDisclosure();
    void updateDetails();
    void updateStatusColor();

    QToolButton* disclosure;
    QLabel* status;
    std::optional<AgentToolCall> call;
    AgentDetailScrollView* detailArea = nullptr;
    TranscriptTextView* detailTextView = nullptr;
    bool expanded = false;
    bool revealDetails = false;
};
