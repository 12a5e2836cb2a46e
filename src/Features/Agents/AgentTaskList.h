#pragma once

#include "Features/Panel/PanelSidebar.h"

class AgentWorkbench;

// The saved agent tasks at the workbench's left edge, newest first, with the current task marked.
// Rows come from the task store and the live sessions at each render; the row menu renames and
// deletes, and choosing a row opens its task.
class AgentTaskList final : public PanelSidebar
{
    Q_OBJECT
public:
    explicit AgentTaskList(AgentWorkbench& workbench, Scheduler& scheduler = MainScheduler::shared(),
                           QWidget* parent = nullptr);

    void render();
    // Asks for a new title in a modal dialog; nothing for a task the store does not list.
    void rename(const QUuid& id);

    QMenu* menuForRow(int row) override;
    void choose(const QUuid& id) override;

private:
    AgentWorkbench& workbench;
    const QString noTasks;
    const QString newerFile;
    const QString running;
    const QString interrupted;
};
