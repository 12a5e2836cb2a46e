#pragma once

#include "Features/Panel/PanelSidebar.h"

class ChatConversation;
class QAction;

// The chat panel's list of saved conversations: marks the open one, opens the one the user picks,
// deletes one or all of them at once.
class ChatHistoryList final : public PanelSidebar
{
    Q_OBJECT
public:
    explicit ChatHistoryList(ChatConversation& conversation, Scheduler& scheduler = MainScheduler::shared(),
        QWidget* parent = nullptr);

    // Lists the saved conversations again and marks the open one.
    void render();

    ChatConversation& conversation;
    const QString noConversations;

    QMenu* menuForRow(int row) override;
    QMenu* menuForHeading() override;

protected:
    void choose(const QUuid& id) override;

private:
    void deleteRecord(const QAction* item);
    void clearHistory();
};
