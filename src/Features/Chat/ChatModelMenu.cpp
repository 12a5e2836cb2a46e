#include "Features/Chat/ChatModelMenu.h"

#include "Features/Chat/ChatModels.h"
#include "Features/Localization/L10n.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSet>

namespace {

// The service's name after a model in a group of several services. A menu draws the part after a
// tab at the trailing edge in its quieter shortcut style.
QString titled(const QString& text, const QString& serviceName, bool several)
{
    if (!several)
        return ChatModelMenu::menuText(text);
    return ChatModelMenu::menuText(text) + QLatin1Char('\t') + ChatModelMenu::menuText(serviceName);
}

} // namespace

ChatModelMenu::ChatModelMenu(ChatModels& models, const LLMRefiner& refiner, QObject* parent)
    : QObject(parent)
    , models(models)
    , refiner(refiner)
{
}

std::unique_ptr<QMenu> ChatModelMenu::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    const QPointer<ChatModelMenu> self(this);
    for (const ChatModels::MenuGroup& group : models.menuGroups(refiner)) {
        QMenu* submenu = menu->addMenu(menuText(group.title));
        QSet<QString> serviceIDs;
        bool selected = false;
        for (const ChatModels::MenuChoice& choice : group.choices) {
            serviceIDs.insert(choice.serviceID);
            selected = selected || choice.isSelected;
        }
        const bool several = serviceIDs.size() >= 2;
        submenu->menuAction()->setCheckable(true);
        submenu->menuAction()->setChecked(selected);
        for (const ChatModels::MenuChoice& choice : group.choices) {
            QAction* item = submenu->addAction(titled(choice.model, choice.serviceName, several));
            item->setData(QVariant::fromValue(ModelChoice { choice.serviceID, choice.model }));
            item->setCheckable(true);
            item->setChecked(choice.isSelected);
            connect(item, &QAction::triggered, this, [self, item] {
                if (self)
                    self->pickModel(item);
            });
        }
        for (const ChatModels::MenuNote& note : group.notes)
            submenu->addAction(titled(note.text, note.serviceName, several))->setEnabled(false);
    }
    menu->addSeparator();
    QAction* settings = menu->addAction(menuText(L10n::string(QStringLiteral("Model Service Settings…"))));
    connect(settings, &QAction::triggered, this, [self] {
        if (self)
            self->openSettings();
    });
    return menu;
}

void ChatModelMenu::pickModel(const QAction* item)
{
    const std::optional<ModelChoice> picked = choice(item);
    if (!picked)
        return;
    const ChatModels::Service before = models.current(refiner);
    models.select(picked->service, picked->model);
    if ((before.id != picked->service || before.model != picked->model) && onSelectionChanged)
        onSelectionChanged();
}

void ChatModelMenu::openSettings()
{
    if (onOpenSettings)
        onOpenSettings();
}

std::optional<ChatModelMenu::ModelChoice> ChatModelMenu::choice(const QAction* item)
{
    if (!item || item->data().metaType() != QMetaType::fromType<ModelChoice>())
        return std::nullopt;
    return item->data().value<ModelChoice>();
}

QString ChatModelMenu::menuText(QString title)
{
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
