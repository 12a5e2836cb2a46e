#pragma once

#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Scheduler.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class UserDefaults;

// One feature's choice of language-model service and model: filters the saved services to the
// usable ones, remembers the feature's pick in the user defaults, fetches and caches the models
// each service offers, and prepares the model menu's data. Used on the main thread.
class ChatModels final : public QObject
{
    Q_OBJECT
public:
    // A usable saved service prepared for the feature.
    struct Service {
        QString id;
        QString name;
        // The stored pick for this service when not empty, else the configured model.
        QString model;
        QString configuredModel;
        QStringList configuredModels;
        // The saved configuration with model in place of its own: what requests are built from.
        LLMRefiner::Configuration configuration;

        bool operator==(const Service&) const = default;
    };

    // The state of one service's model list.
    struct List {
        enum class State { ready, loading, failed };
        State state;
        // ready: when the list arrived (scheduler uptime) and its models, possibly none.
        double fetchedAt = 0;
        QStringList models;

        bool operator==(const List&) const = default;
    };

    struct MenuChoice {
        QString serviceID;
        QString serviceName;
        QString model;
        bool isSelected = false;
        bool operator==(const MenuChoice&) const = default;
    };
    struct MenuNote {
        QString text;
        QString serviceName;
        bool operator==(const MenuNote&) const = default;
    };
    struct MenuGroup {
        // The provider's raw value.
        QString id;
        QString title;
        QList<MenuChoice> choices;
        QList<MenuNote> notes;
        bool operator==(const MenuGroup&) const = default;
    };

    static inline const QString chatPanelNamespace = QStringLiteral("chatPanel");
    static inline const QString voiceAssistantNamespace = QStringLiteral("voiceAssistant");
    static inline const QString selectionAssistantNamespace = QStringLiteral("selectionAssistant");
    // A ready list is fetched again after this many seconds.
    static constexpr double listLifetime = 600;
    static constexpr int maximumModels = 300;

    // The session of model-list requests: 10 seconds between data, 15 for the whole request.
    static ServiceHTTP::Session makeSession(ServiceHTTP& http);

    ChatModels(UserDefaults& defaults, ServiceHTTP::Session session, const QString& preferenceNamespace,
        Scheduler& scheduler = MainScheduler::shared(), QObject* parent = nullptr);
    ~ChatModels() override;

    // The service and model the feature uses now; with nothing usable, the refinement client's
    // selected service (or the legacy one), whose requests then fail with its configuration error.
    Service current(const LLMRefiner& refiner) const;
    // The usable services, the current one first, the others in saved order.
    QList<Service> services(const LLMRefiner& refiner) const;
    QList<MenuGroup> menuGroups(const LLMRefiner& refiner) const;
    // Stores the service; a given model becomes that service's pick, the other picks stay.
    void select(const QString& service, const std::optional<QString>& model);
    // Fetches the model lists that are missing, failed or older than listLifetime.
    void refresh(const LLMRefiner& refiner);
    // The picked model, the listed ones, the configured model and the extra models, each once.
    QStringList choices(const Service& service) const;
    // A remark shown under a service's models in the menu, translated.
    std::optional<QString> note(const Service& service) const;
    std::optional<List> list(const QString& serviceID) const;

    UserDefaults& defaults;
    const ServiceHTTP::Session session;
    const QString serviceKey;
    const QString modelsKey;

private:
    Service make(const LLMRefiner::SavedService& saved) const;
    QHash<QString, QString> chosenModels() const;
    void listed(const QString& serviceID, const QStringList& models);
    static QString title(LLMRefiner::Provider provider);

    Scheduler& scheduler;
    QHash<QString, List> lists;
    QHash<QString, std::shared_ptr<ServiceHTTP::Task>> requests;
};
