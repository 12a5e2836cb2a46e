#include "Features/Agents/AgentTaskList.h"

#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentTaskStore.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/L10n.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

AgentTaskList::AgentTaskList(AgentWorkbench& workbench, Scheduler& scheduler, QWidget* parent)
    : PanelSidebar(L10n::string("New Task"), QStringLiteral("plus"), L10n::string("Tasks"), QStringLiteral("Task Menu"),
                   std::nullopt, scheduler, parent)
    , workbench(workbench)
    , noTasks(L10n::string("No tasks yet. A task is saved with its first prompt."))
    , newerFile(L10n::string("Tasks were saved by a newer version of Tolvane and are left unchanged."))
    , running(L10n::string("Running"))
    , interrupted(L10n::string("Interrupted"))
{
}

void AgentTaskList::render()
{
    QList<SidebarRow> rows;
    for (const AgentTaskSummary& summary : workbench.store().summaries()) {
        SidebarRow row;
        row.id = summary.id;
        row.title = summary.title;
        row.symbol = summary.provider.symbolName();
        row.note = summary.provider.title();
        std::optional<QString> word;
        const AgentSession* live = workbench.liveSession(summary.id);
        if (live && live->isRunning())
            word = workbench.needsInput(summary.id) ? L10n::string("Waiting for input") : running;
        else if (summary.status == AgentRunStatus::interrupted)
            word = interrupted;
        if (word)
            row.note += QStringLiteral(" · ") + *word;
        else
            row.date = summary.updatedAt;
        rows.append(row);
    }
    update(rows, workbench.current().id(), workbench.store().hasNewerFile() ? newerFile : noTasks);
}

QMenu* AgentTaskList::menuForRow(int row)
{
    if (row < 0 || row >= this->rows().size())
        return nullptr;
    const SidebarRow& listed = this->rows()[row];
    const QUuid id = listed.id;
    auto* menu = new QMenu;
    QAction* renaming = menu->addAction(L10n::string("Rename…"));
    renaming->setData(id);
    connect(renaming, &QAction::triggered, this, [this, id] { rename(id); });
    // Titles are outside text: "&" must show as itself, not as a mnemonic.
    QString title = listed.title;
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* deleting = menu->addAction(L10n::format("Delete “%@”", title));
    deleting->setData(id);
    const AgentSession* live = workbench.liveSession(id);
    deleting->setEnabled(!live || !live->isRunning());
    connect(deleting, &QAction::triggered, this, [this, id] { workbench.remove(id); });
    return menu;
}

void AgentTaskList::choose(const QUuid& id)
{
    workbench.open(id);
}

void AgentTaskList::rename(const QUuid& id)
{
    std::optional<QString> current;
    for (const AgentTaskSummary& summary : workbench.store().summaries())
        if (summary.id == id)
            current = summary.title;
    if (!current)
        return;
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("renameTask"));
    dialog.setWindowTitle(L10n::string("Rename Task"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(L10n::string("Rename Task"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* field = new QLineEdit(*current);
    field->setFixedSize(280, 24);
    auto* buttons = new QDialogButtonBox;
    QPushButton* accept = buttons->addButton(L10n::string("Rename"), QDialogButtonBox::AcceptRole);
    buttons->addButton(L10n::string("Cancel"), QDialogButtonBox::RejectRole);
    accept->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() == QDialog::Accepted)
        workbench.rename(id, field->text());
}
