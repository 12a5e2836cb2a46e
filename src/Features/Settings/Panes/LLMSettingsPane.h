#pragma once

#include "Features/Settings/Panes/LLMSettingsPresenter.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The Model Services page: the chat-completions services as cards, the editor of the selected one
// inside its card with the request address it gives, the connection test and the status line. What
// it shows and does is decided by its presenter; the page reads its fields into it and draws what
// changed.
class LLMSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit LLMSettingsPane(LLMRefiner& refiner = LLMRefiner::shared(), QWidget* parent = nullptr);
    ~LLMSettingsPane() override;

    // After a service was saved or deleted.
    std::function<void()> onConfigurationChanged;
    // Asks for the name of a new custom service; none when the user cancels. A modal question by
    // default; tests answer it themselves.
    std::function<std::optional<QString>()> askName;

    void refreshProfiles() { presenter.refreshProfiles(); }
    bool hasUnsavedChanges() const { return presenter.hasUnsavedChanges(); }
    void discardChanges() { presenter.discardChanges(); }
    void cancelTest() { presenter.cancelTest(); }

    LLMSettingsPresenter& presentation() { return presenter; }
    ServiceListView& services() const { return *serviceList; }
    QLabel& statusLabel() const { return *status; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void render(unsigned changes);
    void renderForm();
    void renderEditor();
    void formEdited();
    LLMSettingsPresenter::Form readForm() const;

    LLMSettingsPresenter presenter;
    ServiceListView* serviceList;
    // Borrowed by the selected card; the page deletes whichever no card holds when it goes.
    QPointer<QWidget> configurationEditor;
    QPointer<QLabel> status;
    QWidget* workspaceRow = nullptr;
    QWidget* cloudflareRow = nullptr;
    QComboBox* parameterFormat;
    QLineEdit* baseURLField;
    QLineEdit* apiKeyField;
    QLineEdit* modelField;
    QLineEdit* maxOutputTokensField;
    QComboBox* maxTokenParameter;
    QLineEdit* gatewayIDField;
    QPlainTextEdit* additionalModelsText;
    QCheckBox* endpointMode;
    QCheckBox* authentication;
    QCheckBox* thinking;
    QLabel* requestAddress;
    QLineEdit* workspace;
    QComboBox* region;
    QPushButton* deleteButton;
};
