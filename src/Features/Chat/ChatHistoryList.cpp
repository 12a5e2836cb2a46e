#include "Features/Chat/ChatHistoryList.h"

#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistoryStoring.h"
#include "Features/Chat/ChatModelMenu.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

ChatHistoryList::ChatHistoryList(ChatConversation& conversation, Scheduler& scheduler, QWidget* parent)
    : PanelSidebar(L10n::string(QStringLiteral("New Chat")), QStringLiteral("square.and.pencil"),
          L10n::string(QStringLiteral("Chat History")), QStringLiteral("Delete Conversation"),
          QStringLiteral("Clear History"), scheduler, parent)
    , conversation(conversation)
    , noConversations(L10n::string(QStringLiteral("No saved conversations.")))
{
    setRadius(19);
    setFill(PanelTheme::sidebar());
}

void ChatHistoryList::render()
{
    QList<SidebarRow> rows;
    if (ChatHistoryStoring* store = conversation.store()) {
        for (const ChatRecordSummary& summary : store->summaries())
            rows.append({summary.id, summary.title, std::nullopt, QString(), summary.updatedAt});
    }
    update(rows, conversation.recordID(), noConversations);
}

void ChatHistoryList::choose(const QUuid& id)
{
    ChatHistoryStoring* store = conversation.store();
    if (!store)
        return;
    if (const std::optional<ChatRecord> record = store->record(id))
        conversation.load(*record);
}

QMenu* ChatHistoryList::menuForRow(int row)
{
    if (row < 0 || row >= rows().size())
        return nullptr;
    auto* menu = new QMenu;
    // The title fills the format as text: a "%@" in it stays as it is.
    const QString title = L10n::format(QStringLiteral("Delete “%@”"), rows()[row].title);
    QAction* item = menu->addAction(ChatModelMenu::menuText(title));
    item->setData(QVariant::fromValue(rows()[row].id));
    connect(item, &QAction::triggered, this, [self = QPointer<ChatHistoryList>(this), item] {
        if (self)
            self->deleteRecord(item);
    });
    return menu;
}

QMenu* ChatHistoryList::menuForHeading()
{
    auto* menu = new QMenu;
    menu->addAction(L10n::string(QStringLiteral("Clear History")), this, [self = QPointer<ChatHistoryList>(this)] {
        if (self)
            self->clearHistory();
    });
    return menu;
}

void ChatHistoryList::deleteRecord(const QAction* item)
{
    if (!item || item->data().metaType() != QMetaType::fromType<QUuid>())
        return;
    ChatHistoryStoring* store = conversation.store();
    if (!store)
        return;
    const QUuid id = item->data().value<QUuid>();
    store->remove(id);
    conversation.forget(id);
    render();
}

void ChatHistoryList::clearHistory()
{
    ChatHistoryStoring* store = conversation.store();
    if (!store)
        return;
    store->clear();
    if (const std::optional<QUuid> open = conversation.recordID())
        conversation.forget(*open);
    render();
}
