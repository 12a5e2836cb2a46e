#pragma once

#include "Features/SelectionAssistant/SelectionInstructions.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The small form in which a quick instruction is created, reworded or deleted. It opens as a
// window-modal dialog on the selection assistant's window, checks the name and the instruction
// while the user types, and reaches the instructions only through their store. Made for one
// editing act. Main thread only.
class SelectionInstructionEditor final : public QObject
{
    Q_OBJECT
public:
    // Edits `editing`, or makes a new instruction that starts with `draft` as its text.
    SelectionInstructionEditor(SelectionInstructions& instructions,
        const std::optional<SelectionInstructions::Item>& editing, const QString& draft, QObject* parent = nullptr);
    ~SelectionInstructionEditor() override;

    // Told whether the form's window has the keyboard.
    std::function<void(bool)> onFocusChanged;

    static constexpr int width = 440;
    static constexpr int height = 340;

    // Opens the form on the window; `completion` runs once after it closed, however it ended.
    void present(QWidget& window, std::function<void()> completion);
    // Spoken text goes where the user types: the name while it has the focus, else the instruction.
    void insertVoiceText(const QString& text);
    // The form's buttons.
    void save();
    void deleteInstruction();
    void cancel();

    bool isKeyWindow() const;
    const std::optional<SelectionInstructions::Item::Source>& editingSource() const { return source; }
    QDialog& panel() const { return *dialog; }
    QLineEdit& name() const { return *nameField; }
    QPlainTextEdit& instruction() const { return *instructionView; }
    QLabel& validation() const { return *validationLine; }
    QPushButton& saveButton() const { return *saveControl; }
    // None for a new instruction.
    QPushButton* deleteButton() const { return deleteControl; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void refreshValidation();
    void showMessage(const QString& text, bool error);
    void end();

    SelectionInstructions& instructions;
    std::optional<SelectionInstructions::Item::Source> source;
    // Deleted with the editor, or earlier with the window it was opened on.
    QPointer<QDialog> dialog;
    const QObject* panelObject = nullptr;
    QLineEdit* nameField;
    QPlainTextEdit* instructionView;
    QLabel* validationLine;
    QPushButton* deleteControl = nullptr;
    QPushButton* cancelControl;
    QPushButton* saveControl;
    std::function<void()> completion;
};
