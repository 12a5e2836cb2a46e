#pragma once

#include "Features/Agents/AgentRunState.h"

#include <QScrollArea>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <utility>
#include <vector>

class AgentTurnView;

// The turns of the open agent task, oldest at the top, in a reading column. It is updated on every
// change of the task while an answer streams, so rows are kept by turn id, heights are cached per
// width, and the view follows the end only when a new turn started or the reader was already there.
class AgentTranscriptView final : public QScrollArea
{
    Q_OBJECT
public:
    using Row = std::pair<QUuid, AgentTurnView*>;

    // Less than this below the visible part counts as reading the end.
    static constexpr double followDistance = 32;

    // The workbench's column runs to 2 points from the window's edge; its cards keep this much more
    // off the edge, so they stand as far from it as from the task list.
    static constexpr double trailingGap = 12;

    explicit AgentTranscriptView(QWidget* parent = nullptr);

    // Where a card of a column `width` wide stands (an answer, the composer below): its left edge and
    // its width. The card fills the column up to 840, grows by 0.4 of every further point and stops
    // at 1000, centred, and never comes nearer the column's end than `trailingGap`.
    static std::pair<double, double> cardSpan(double width);

    // Only http, https and mailto addresses of answers reach it; the desktop's opener when not set.
    std::function<void(const QUrl&)> onOpenLink;

    // `provider` is the tool's display title; `running` whether the task runs a turn.
    void update(const AgentRunState& state, const QString& provider, bool running);

    const std::vector<Row>& rowViews() const { return rows; }
    QWidget& documentView() const { return *document; }
    // How far the end of the document is below the visible part.
    double distanceFromBottom() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows(bool follow);

    QWidget* document;
    std::vector<Row> rows;
    bool layingOut = false;
};
