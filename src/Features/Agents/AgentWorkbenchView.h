#pragma once

#include "Features/Agents/AgentAdditionalInput.h"
#include "Features/Agents/AgentComposerTextView.h"
#include "Features/Agents/AgentModelDirectory.h"
#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentSessionTransport.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/KeyEvent.h"

#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AgentInteractionView;
class AgentModelCatalog;
struct AgentModelPreferences;
class AgentSession;
class AgentTaskList;
class AgentTranscriptView;
class AgentWorkbench;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The agent workbench's content: the task list on the left; on the right the task's title with the
// connection, settings and close buttons, a status row, the transcript, the agent's pending
// question and the composer card, whose footer holds the tool, model, permission and folder choices
// and the send controls. It always shows the workbench's current session and renders it again
// after every change the workbench reports.
class AgentWorkbenchView final : public SurfaceView
{
    Q_OBJECT
public:
    static constexpr int taskListWidth = 250;
    static constexpr double minimumComposerHeight = 42;
    static constexpr double maximumComposerHeight = 140;

    // A piece of the installation note in its own colour.
    struct TextRun {
        QString text;
        PanelTheme::Color color;
        bool operator==(const TextRun&) const = default;
    };

    // Takes the workbench's change slot for as long as it lives and renders its current session.
    explicit AgentWorkbenchView(AgentWorkbench& workbench, QWidget* parent = nullptr);
    ~AgentWorkbenchView() override;

    std::function<void()> onClose;
    std::function<void()> onOpenSettings;

    AgentWorkbench& workbench;
    AgentModelCatalog& modelCatalog;
    const AgentModelPreferences& modelPreferences;

    // "Codex app-server", "Claude stream-json"…, the same in every language.
    static QString transportLabel(AgentSessionTransport transport);

    void render(AgentSession& session);
    // The task's state, its connection and how many other tasks run; empty for an idle new task.
    QString statusText(const AgentSession& session) const;
    // Whether the tool's program was found and, for a task with turns, whether it can resume.
    QList<TextRun> installationText(const AgentSession& session) const;

    // Every key-down of the panel that does not close it; true: consumed.
    bool handleKey(const KeyEvent& key, const QString& text = QString());
    // Stops a running turn, else sends the composer's prompt.
    void sendOrStop();
    void refreshSendButton();
    // Sends the composer's text to the running turn as a steer or follow-up message.
    void sendAdditional(AgentAdditionalInput mode);
    void showAdditionalMenu();
    // Dictated text at the composer's selection, unsent; false for text that is only white space.
    bool insertVoiceText(const QString& text);
    void fitComposerHeight();
    void renameTask();
    void close();
    void openSettings();
    void focusComposer();

    // Header and footer menus, the folder chooser and the model picker.
    void showProviderMenu();
    void showPermissionMenu();
    void chooseWorkspace();
    void showConnectionMenu();
    void closeConnection();
    void showModelPicker();
    void dismissModelPicker();
    void placeModelPicker();
    void loadModelDirectory(bool force);
    void updateModelPicker();
    // The menus of the tool, permission and connection buttons for the current task.
    std::unique_ptr<QMenu> makeProviderMenu();
    std::unique_ptr<QMenu> makePermissionMenu();
    std::unique_ptr<QMenu> makeConnectionMenu();
    // Remembered for the next drafts, then applied to the current task where it allows.
    void pickProvider(AgentProviderKind provider);
    void pickPermission(AgentPermissionMode mode);
    // Where the picker opens in a view of the size, above the model button's frame (view
    // coordinates): never of a negative size, and inside the view.
    static QRect modelPickerFrame(QSize view, QRect button);

    AgentComposerTextView& composer() const { return *input; }
    AgentTaskList& taskList() const { return *tasks; }
    AgentTranscriptView& transcript() const { return *transcriptView; }
    AgentInteractionView& interaction() const { return *interactionView; }
    QLabel& titleLabel() const { return *title; }
    QLabel& statusLabel() const { return *status; }
    QLabel& installationLabel() const { return *installation; }
    QPushButton& providerButton() const { return *provider; }
    QPushButton& modelButton() const { return *model; }
    QPushButton& permissionButton() const { return *permission; }
    QPushButton& workspaceButton() const { return *workspace; }
    QToolButton& sendButton() const { return *send; }
    QToolButton& additionalButton() const { return *additional; }
    QToolButton& connectionButton() const { return *connection; }
    QLabel& keyHint() const { return *keys; }
    SurfaceView& composerCard() const { return *card; }
    double composerWidth() const { return cardWidth; }
    double composerHeight() const { return inputHeight; }
    // The open model picker, or none.
    AgentModelPickerView* modelPicker() const { return picker; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateComposerWidth();
    // The icon buttons in the colours of the current appearance.
    void tintButtons();
    void layOutContent();
    // Cuts the task's title to the width its label has now.
    void elideTitle();

    AgentTaskList* tasks;
    QLabel* title;
    QString titleText;
    QPushButton* provider;
    QPushButton* model;
    QPushButton* permission;
    QPushButton* workspace;
    QLabel* status;
    AgentTranscriptView* transcriptView;
    AgentInteractionView* interactionView;
    AgentComposerTextView* input;
    QToolButton* send;
    QToolButton* additional;
    QToolButton* connection;
    QToolButton* settings;
    QToolButton* closeButton;
    QLabel* installation;
    QLabel* keys;
    QWidget* contentArea;
    SurfaceView* card;
    double cardWidth = 1;
    double inputHeight = minimumComposerHeight;
    std::optional<QUuid> shownID;
    QPointer<AgentModelPickerView> picker;
    std::optional<AgentModelDirectory> modelDirectory;
    bool modelLoading = false;
    std::optional<QString> modelListError;
    bool rendering = false;
};
