#pragma once

#include "Features/Settings/Panes/TextProcessingSettingsPresenter.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

// The Correction & Polish page: the refinement switch, and the correction and polish prompts with
// their presets. Built-in prompts are shown read-only; Custom makes the same editor a free text
// saved as it is typed.
class TextProcessingSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit TextProcessingSettingsPane(LLMRefiner& refiner = LLMRefiner::shared(), QWidget* parent = nullptr);

    // After the refinement switch changed.
    std::function<void()> onConfigurationChanged;
    // "Model Service Settings…" was pressed.
    std::function<void()> onOpenModelServices;

    // Reads the switch and both prompts again.
    void refresh();
    // Puts the keyboard focus in the polish editor (Custom) or on its preset.
    void focusPolishPromptEditor();

    TextProcessingSettingsPresenter& presentation() { return presenter; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshPromptEditor();
    void refreshPolishPromptEditor();
    void saveBoth();

    TextProcessingSettingsPresenter presenter;
    QCheckBox* enabledButton;
    QLabel* statusLabel;
    QComboBox* promptStyle;
    QPlainTextEdit* promptText;
    QComboBox* polishPromptStyle;
    QPlainTextEdit* polishPromptText;
};
