#pragma once

#include "Features/Settings/Panes/SpeechSettingsPresenter.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The Speech page: the speech services as cards, the editor of the selected one inside its card, the
// recognition test and the feedback line. What it shows and does is decided by its presenter; the
// page only reads its fields into it and draws what changed.
class SpeechSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit SpeechSettingsPane(UserDefaults& defaults = UserDefaults::standard(),
                                Keychain& keychain = Keychain::shared(), QWidget* parent = nullptr);
    ~SpeechSettingsPane() override;

    // After a service was saved or deleted.
    std::function<void()> onConfigurationChanged;
    // Asked before a test; false while a file transcription runs.
    std::function<bool()> canTestRecognition = [] { return true; };
    // Asks for the name of a new custom service; none when the user cancels. A modal question by
    // default; tests answer it themselves.
    std::function<std::optional<QString>()> askName;

    bool hasUnsavedChanges() const { return presenter.hasUnsavedChanges(); }
    void discardChanges() { presenter.discardChanges(); }
    // Stops a running recognition test and resets its controls.
    void cancelTest() { presenter.cancelTest(); }

    SpeechSettingsPresenter& presentation() { return presenter; }
    ServiceListView& services() const { return *serviceList; }
    QLabel& feedbackLabel() const { return *feedback; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void render(unsigned changes);
    void renderCards();
    void renderForm();
    void renderEditor();
    void renderFeedback();
    void formEdited();
    SpeechSettingsPresenter::Form readForm() const;

    SpeechSettingsPresenter presenter;
    ServiceListView* serviceList;
    // Borrowed by the selected card; the page deletes whichever no card holds when it goes.
    QPointer<QWidget> configurationEditor;
    QPointer<QLabel> feedback;
    QPointer<QLabel> onDeviceNote;
    QWidget* recognitionForm = nullptr;
    QWidget* workspaceRow = nullptr;
    QComboBox* customProtocol;
    QComboBox* language;
    QLineEdit* endpoint;
    QLineEdit* model;
    QLineEdit* apiKey;
    QLineEdit* languageHints;
    QLineEdit* workspace;
    QComboBox* region;
    QCheckBox* authentication;
    QPushButton* deleteButton;
};
