#pragma once

#include "Features/Agents/AgentEvent.h"
#include "Features/Agents/AgentFileChange.h"
#include "Features/Agents/AgentToolCall.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class AgentActivityItemView;
class QToolButton;

// What the agent did during one turn, under its answer: a foldable section of changed files and a
// foldable section of tool calls (with the turn's notices as one "Diagnostics" entry). Both start
// folded; entry cards are made when a section is first unfolded and kept for the view's life.
class AgentActivityView final : public QWidget
{
    Q_OBJECT
public:
    using Entry = std::pair<QString, AgentActivityItemView*>;

    explicit AgentActivityView(QWidget* parent = nullptr);

    // After a section or an entry was folded or unfolded.
    std::function<void()> onResize;

    // True when anything differed from what is shown.
    bool update(const QList<AgentToolCall>& calls, const QList<AgentFileChange>& changes,
                const QList<AgentEvent>& notices);
    // Lays the sections out for the width and answers the height; 0 with nothing to show.
    double place(double width);
    void toggle();
    void toggleChanges();

    QToolButton& callsHeading() const { return *disclosure; }
    QToolButton& changesHeading() const { return *changesDisclosure; }
    const std::vector<Entry>& callEntries() const { return entries; }
    const std::vector<Entry>& changeItems() const { return changeEntries; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateTitle();
    void updateEntries();
    void updateChangeEntries();
    AgentActivityItemView* item(const QString& id);
    AgentActivityItemView* changeItem(const QString& id);
    AgentActivityItemView* find(std::vector<Entry>& list, const QString& id);

    QToolButton* disclosure;
    QToolButton* changesDisclosure;
    QList<AgentToolCall> calls;
    QList<AgentFileChange> changes;
    QList<AgentEvent> notices;
    std::vector<Entry> entries;
    std::vector<Entry> changeEntries;
    bool expanded = false;
    bool changesExpanded = false;
};
