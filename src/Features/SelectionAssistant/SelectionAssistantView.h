#pragma once

#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Features/SelectionAssistant/SelectionVoiceCoordinating.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// The selection assistant's content. This one shows what the assistant would work on (the selected
// text, or the state of the window capture) above the instruction editor.
class SelectionAssistantView final : public QWidget
{
    Q_OBJECT
public:
    explicit SelectionAssistantView(QWidget* parent = nullptr);

    // The display name of the selection-voice hold key, empty when none.
    QString voiceHotkey;

    // Takes a new capture and shows it.
    void showCapture(const SelectionVoiceCoordinating::CaptureContext& context);
    // Forgets the capture and the instruction.
    void reset();
    void render();
    // Ends the wait for a window screenshot.
    void finishScreenshotCapture(const Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError>& result);
    QPlainTextEdit& instructionView() const { return *instruction; }

private:
    SelectionVoiceCoordinating::CaptureContext capture;
    std::optional<QString> screenshotFrom;
    QLabel* contextLabel;
    QPlainTextEdit* instruction;
};
