#include "Features/Agents/AgentTranscriptView.h"

#include "Features/Agents/AgentTurnView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelScroller.h"

#include <QDesktopServices>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>

AgentTranscriptView::AgentTranscriptView(QWidget* parent)
    : QScrollArea(parent)
    , document(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It takes the keyboard focus to scroll; screen readers then say what it holds.
    setAccessibleName(L10n::string("Conversation"));
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    document->setAutoFillBackground(false);
    setWidget(document);
    PanelScroller::install(*this, 0);
}

double AgentTranscriptView::distanceFromBottom() const
{
    return document->height() - (verticalScrollBar()->value() + viewport()->height());
}

void AgentTranscriptView::update(const AgentRunState& state, const QString& provider, bool running)
{
    const std::optional<QUuid> lastRow = rows.empty() ? std::nullopt : std::optional(rows.back().first);
    const std::optional<QUuid> lastTurn = state.turns.isEmpty() ? std::nullopt : std::optional(state.turns.last().id);
    const bool follow = lastRow != lastTurn || distanceFromBottom() < followDistance;

    QSet<QUuid> ids;
    for (const AgentTurn& turn : state.turns)
        ids.insert(turn.id);
    std::erase_if(rows, [&](const Row& row) {
        if (ids.contains(row.first))
            return false;
        delete row.second;
        return true;
    });

    for (qsizetype index = 0; index < state.turns.size(); ++index) {
        const AgentTurn& turn = state.turns[index];
        auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.first == turn.id; });
        AgentTurnView* view = found == rows.end() ? nullptr : found->second;
        if (!view) {
            view = new AgentTurnView(document);
            view->onResize = [transcript = QPointer<AgentTranscriptView>(this)] {
                if (transcript)
                    transcript->placeRows(false);
            };
            view->onOpenLink = [this](const QUrl& url) {
                if (onOpenLink)
                    onOpenLink(url);
                else
                    QDesktopServices::openUrl(url);
            };
            rows.emplace_back(turn.id, view);
            view->show();
        }
        view->update(turn, provider, running && index == state.turns.size() - 1);
    }
    placeRows(follow);
}

std::pair<double, double> AgentTranscriptView::cardSpan(double width)
{
    const double margin = std::max((width - 840) * 0.3, 0.0);
    const double cardWidth = std::clamp(std::min(width - 2 * margin, width - trailingGap), 1.0, 1000.0);
    const double x = std::max(std::min((width - cardWidth) / 2, width - trailingGap - cardWidth), 0.0);
    return { x, cardWidth };
}

void AgentTranscriptView::placeRows(bool follow)
{
    if (layingOut)
        return;
    layingOut = true;
    const double width = std::max(double(viewport()->width()), 1.0);
    const auto [x, rowWidth] = cardSpan(width);
    double y = 16;
    for (const Row& row : rows) {
        const double height = row.second->place(rowWidth);
        row.second->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(rowWidth)),
                                int(std::ceil(height)));
        y += std::ceil(height) + 34;
    }
    const int visible = viewport()->height();
    const int previous = verticalScrollBar()->value();
    document->resize(int(width), std::max(visible, int(std::ceil(y))));
    const int maxOffset = std::max(document->height() - visible, 0);
    // The scroll range follows the document at once, also before the first paint.
    verticalScrollBar()->setRange(0, maxOffset);
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setValue(follow ? maxOffset : std::min(maxOffset, previous));
    layingOut = false;
}

void AgentTranscriptView::resizeEvent(QResizeEvent* event)
{
    // Measured against the visible height before this resize.
    const int previousVisible = viewport()->height() - (event->size().height() - event->oldSize().height());
    const bool nearBottom = !event->oldSize().isValid()
        || document->height() - (verticalScrollBar()->value() + previousVisible) < followDistance;
    QScrollArea::resizeEvent(event);
    placeRows(nearBottom);
}
