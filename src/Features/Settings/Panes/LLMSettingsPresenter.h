#pragma once

#include "Features/Refinement/LLMRefiner.h"
#include "Features/Settings/Panes/ServiceListView.h"
#include "Features/Settings/Panes/SettingsStatus.h"
#include "Infrastructure/Networking/QwenEndpoint.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// What the Model Services page shows and does, without widgets: the chat-completions services as
// cards, one unsaved draft per service visited, the editor of the selected one with its request
// address, the connection test, saving, adding and deleting services, and the status line.
class LLMSettingsPresenter {
public:
    using Provider = LLMRefiner::Provider;
    using Configuration = LLMRefiner::Configuration;
    using Tone = SettingsStatus::Tone;

    struct ProviderEntry {
        // Only the first title is an interface text; the others are names.
        QString title;
        Provider provider;
    };
    static const QList<ProviderEntry>& providers();
    // The built-in services in card order: the five providers, then "legacy".
    static const QStringList& builtInIDs();
    // The built-in name of a service, or none for a custom one.
    static std::optional<QString> builtInName(const QString& id);
    // A service that was never saved nor visited.
    static Configuration defaultConfiguration(const QString& id);
    static ServiceListView::Item item(const QString& id, const QString& name, const Configuration& configuration);
    // The output-token field read back: a decimal integer with an optional sign, else 8192.
    static qint64 maxOutputTokens(const QString& text);
    // The request-address line of a configuration.
    static QString requestAddress(const Configuration& configuration);
    // The chat-completions base address of a Qwen workspace, or its error.
    static Result<QString, QwenEndpoint::EndpointError> workspaceBaseURL(const QString& workspace, int region);

    // What the editor's fields hold.
    struct Form {
        int provider = 0;
        QString baseURL;
        QString apiKey;
        QString model;
        QString maxOutputTokens;
        int tokenParameter = 0;
        QString gatewayID;
        QString additionalModels;
        bool fullEndpoint = false;
        bool requiresAPIKey = true;
        bool thinking = false;
        QString workspace;
        int region = 0;

        bool operator==(const Form&) const = default;
    };

    // What showing a service fixes until the next one is shown.
    struct Shown {
        QString baseURLPlaceholder;
        QString apiKeyPlaceholder;
        QString modelPlaceholder;
        bool providerEnabled = false;
        bool deleteButton = false;
        bool fullEndpointEnabled = false;
        bool authenticationEnabled = false;

        bool operator==(const Shown&) const = default;
    };

    // What follows every edit.
    struct Editor {
        bool thinking = false;
        bool workspace = false;
        bool cloudflare = false;
        QString requestAddress;

        bool operator==(const Editor&) const = default;
    };

    enum Change : unsigned {
        cardsChanged = 1,
        formChanged = 2,
        editorChanged = 4,
        statusChanged = 8,
        testingChanged = 16,
    };

    explicit LLMSettingsPresenter(LLMRefiner& refiner);
    ~LLMSettingsPresenter();

    // Opens on the stored selection; the page calls it once when it is built.
    void load();

    std::function<void(unsigned changes)> onChange;
    // After a service was saved or deleted.
    std::function<void()> onConfigurationChanged;

    void select(const QString& id);
    void toggleDetails();
    // A field, check box or pop-up changed: the form as it now stands.
    void edit(const Form& form);
    void useWorkspaceEndpoint(const QString& workspace, int region);
    void testConnection();
    void cancelTest();
    // True when the service was stored.
    bool save();
    // Adds a custom service of that name; a name blank after trimming adds nothing.
    void addProfile(const QString& name);
    void deleteProfile();
    bool hasUnsavedChanges() const;
    void discardChanges();
    // Reads the stored names again and rebuilds the cards ("In use" follows the refinement switch).
    void refreshProfiles();

    QList<ServiceListView::Item> items() const;
    const QString& currentID() const { return current; }
    std::optional<QString> activeID() const;
    bool detailsExpanded() const { return expanded; }
    bool isTesting() const { return testID.has_value(); }
    const Form& form() const { return fields; }
    const Shown& shown() const { return showing; }
    Editor editor() const;
    const SettingsStatus& status() const { return message; }
    const QSet<QString>& dirty() const { return dirtyIDs; }
    // The form read back.
    Configuration configuration() const;
    Configuration draft(const QString& id) const;
    QString name(const QString& id) const;

private:
    void changed(unsigned changes);
    void show(const QString& text, Tone tone);
    void showConfiguration(const Configuration& configuration);
    void markEdited();
    QString storedSelection() const;
    void resetNames();

    LLMRefiner& refiner;
    QString current = LLMRefiner::legacyID;
    QHash<QString, Configuration> drafts;
    QHash<QString, QString> names;
    QSet<QString> dirtyIDs;
    Form fields;
    Shown showing;
    bool expanded = false;
    SettingsStatus message;
    std::shared_ptr<LLMRefiner::RequestTask> testTask;
    std::optional<QUuid> testID;
    // Lets a completion that arrives after the presenter is gone do nothing.
    std::shared_ptr<LLMSettingsPresenter*> alive;
};
