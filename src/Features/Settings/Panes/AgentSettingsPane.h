#pragma once

#include "Features/Agents/AgentProviderKind.h"
#include "Features/Settings/OpenPanel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Agents page: the tool, permission mode and workspace every new agent task starts from, the
// saved path of a tool's program when it is not found by itself, and a check of the tool's
// installation. Built on first display from the stored settings; afterwards only its own actions
// change what it shows.
class AgentSettingsPane final : public QWidget
{
    Q_OBJECT
public:
    explicit AgentSettingsPane(std::unique_ptr<OpenPanel> openPanel = OpenPanel::make(), QWidget* parent = nullptr);
    ~AgentSettingsPane() override;

    // After each stored change.
    std::function<void()> onConfigurationChanged;

    // Builds the view once; the first display does it.
    void loadView();

    void providerChanged();
    void permissionChanged();
    void chooseWorkspace();
    // Puts the chosen file in the executable field; nothing is stored before "Save Path".
    void chooseExecutable();
    // A blank field removes the saved path.
    void saveExecutablePath();
    void checkCLIStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AgentProviderKind selectedProvider() const;
    void refresh();
    void configurationChanged();

    std::unique_ptr<OpenPanel> openPanel;
    bool loaded = false;

    QComboBox* provider;
    QComboBox* permission;
    QLineEdit* workspace;
    QLineEdit* executable;
    QLabel* status;
    QLabel* pathStatus;
    QLabel* diagnosticStatus;
    QPushButton* checkStatus;
};
