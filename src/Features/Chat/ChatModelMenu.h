#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChatModels;
class LLMRefiner;
class QAction;
class QMenu;

// The pop-up menu of one feature's services and models: a submenu per provider with the models of
// its usable services, then the way to the model-service settings. Built anew each time it is shown,
// so it always lists the current services, picks and fetched lists. Main thread only.
class ChatModelMenu final : public QObject
{
    Q_OBJECT
public:
    // What a model item carries in its data.
    struct ModelChoice {
        QString service;
        QString model;
        bool operator==(const ModelChoice&) const = default;
    };

    ChatModelMenu(ChatModels& models, const LLMRefiner& refiner, QObject* parent = nullptr);

    // After a pick that changed the feature's service or model.
    std::function<void()> onSelectionChanged;
    std::function<void()> onOpenSettings;

    ChatModels& models;
    const LLMRefiner& refiner;

    // The menu for the caller to show and own; its model items run pickModel().
    std::unique_ptr<QMenu> makeMenu();
    // Stores the item's choice; anything but a model item does nothing.
    void pickModel(const QAction* item);
    void openSettings();

    // The choice a menu item carries; none for any other item.
    static std::optional<ModelChoice> choice(const QAction* item);
    // A title as a menu shows it literally: "&" is not read as a mnemonic, a tab does not start a
    // shortcut column.
    static QString menuText(QString title);
};

Q_DECLARE_METATYPE(ChatModelMenu::ModelChoice)
