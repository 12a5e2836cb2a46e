#pragma once

#include "Features/Settings/Panes/ServiceListView.h"
#include "Features/Settings/Panes/SettingsStatus.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Features/Speech/SpeechRecognitionTest.h"
#include "Infrastructure/Networking/QwenEndpoint.h"
#include "Platform/SystemSpeechRecognizer.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// What the Speech page shows and does, without widgets: the services as cards, one unsaved draft per
// service, the editor of the selected one, the recognition test and the feedback line. The page puts
// the form the user typed into it and draws whatever changed.
class SpeechSettingsPresenter {
public:
    using Provider = SpeechConfiguration::Provider;

    // One entry of the recognition-language choice: an English title key and a locale code, empty
    // for the system's own locale.
    struct Language {
        QString title;
        QString code;
    };
    struct Protocol {
        QString title;
        Provider provider;
    };
    static const QList<Language>& languages();
    // The custom services' kinds.
    static const QList<Protocol>& protocols();
    // "Beijing", "Singapore" in region order.
    static const QStringList& regions();
    static const QStringList& builtInIDs();
    // The language entry of a stored "selectedLocaleCode": none stored means US English, the only
    // language with a recogniser shipped here; a code not in the list means the system default.
    static int languageIndex(const std::optional<QString>& storedCode);
    // The card of one service.
    static ServiceListView::Item item(const SpeechConfiguration& configuration);
    // The hints field read back: split at commas, pieces empty before trimming dropped, the rest
    // trimmed; no pieces give no hints.
    static std::optional<QStringList> hints(const QString& text);
    // The streaming address of a workspace, or its error.
    static Result<QString, QwenEndpoint::EndpointError> workspaceEndpoint(const QString& workspace, int region);

    // What the editor's fields hold.
    struct Form {
        int protocol = 0;
        int language = 0;
        QString endpoint;
        QString model;
        QString apiKey;
        QString languageHints;
        bool requiresAPIKey = false;
        QString workspace;
        int region = 0;

        bool operator==(const Form&) const = default;
    };

    // Which rows and controls of the editor are shown and usable.
    struct Editor {
        bool customProtocol = false;
        bool language = false;
        bool endpoint = false;
        bool model = false;
        bool apiKey = false;
        bool languageHints = false;
        bool workspace = false;
        bool authentication = false;
        bool deleteButton = false;
        // Enabled states of the fields that stay visible.
        bool endpointEnabled = false;
        bool modelEnabled = false;
        bool apiKeyEnabled = false;
        bool authenticationEnabled = false;
        bool languageEnabled = false;
        bool protocolEnabled = false;

        bool operator==(const Editor&) const = default;
    };

    using Tone = SettingsStatus::Tone;
    using Feedback = SettingsStatus;

    enum Change : unsigned {
        // The cards must be built again.
        cardsChanged = 1,
        // The fields show another service: put the form into them.
        formChanged = 2,
        // Only the rows' visibility changed.
        editorChanged = 4,
        feedbackChanged = 8,
        // The Test buttons change between "Test" and "Testing…".
        testingChanged = 16,
    };

    SpeechSettingsPresenter(UserDefaults& defaults = UserDefaults::standard(), Keychain& keychain = Keychain::shared());
    ~SpeechSettingsPresenter();

    // Reads the saved services and the language; the page calls it once when it is built.
    void load();

    std::function<void(unsigned changes)> onChange;
    // After a service was saved or deleted.
    std::function<void()> onConfigurationChanged;
    // Asked before a test; false while a file transcription runs.
    std::function<bool()> canTestRecognition = [] { return true; };
    // Seams for tests: the recognition test and the recogniser asked about on-device support.
    std::function<std::shared_ptr<SpeechRecognitionTest>()> makeTest = [] { return SpeechRecognitionTest::make(); };
    SystemSpeechRecognizer::Maker makeRecognizer = &SystemSpeechRecognizer::make;

    // The user's actions.
    void select(const QString& id);
    void toggleDetails();
    // A field or the check box changed: the form as it now stands.
    void edit(const Form& form);
    void changeLanguage(int index);
    void changeProtocol(int index);
    void useWorkspaceEndpoint(const QString& workspace, int region);
    void save();
    // Adds a custom service of that name; a name that is blank after trimming adds nothing.
    void addCustom(const QString& name);
    void deleteCustom();
    void testRecognition();
    void cancelTest();
    bool hasUnsavedChanges() const;
    void discardChanges();

    // What the page shows.
    QList<ServiceListView::Item> items() const;
    const SpeechConfiguration& current() const { return currentConfiguration; }
    std::optional<QString> activeID() const;
    bool detailsExpanded() const { return expanded; }
    bool isTesting() const { return testID.has_value(); }
    const Form& form() const { return fields; }
    Editor editor() const;
    const Feedback& feedback() const { return message; }
    // The on-device explanation, for the on-device service only.
    std::optional<QString> onDeviceNote() const;
    // The configuration the form describes.
    SpeechConfiguration edited() const;
    QLocale selectedLocale() const;
    const QSet<QString>& dirty() const { return dirtyIDs; }
    const QHash<QString, SpeechConfiguration>& drafts() const { return draftConfigurations; }

private:
    void changed(unsigned changes);
    void show(const QString& text, Tone tone);
    void hideFeedback();
    void markEdited();
    void display();
    void foldForm();
    static SpeechConfiguration plainSystemService();

    UserDefaults& defaults;
    SpeechConfigurationStore store;
    QHash<QString, SpeechConfiguration> draftConfigurations;
    QSet<QString> dirtyIDs;
    SpeechConfiguration currentConfiguration = plainSystemService();
    Form fields;
    bool expanded = false;
    Feedback message;
    std::shared_ptr<SpeechRecognitionTest> test;
    std::optional<QUuid> testID;
    // Lets a completion that arrives after the presenter is gone do nothing.
    std::shared_ptr<SpeechSettingsPresenter*> alive;
};
