#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Features/Localization/L10n.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

SelectionAssistantView::SelectionAssistantView(QWidget* parent)
    : QWidget(parent)
    , contextLabel(new QLabel(this))
    , instruction(new QPlainTextEdit(this))
{
    // Selected text comes from other applications: never read as markup.
    contextLabel->setTextFormat(Qt::PlainText);
    contextLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(contextLabel);
    layout->addWidget(instruction, 1);
}

void SelectionAssistantView::showCapture(const SelectionVoiceCoordinating::CaptureContext& context)
{
    capture = context;
    screenshotFrom.reset();
    render();
}

void SelectionAssistantView::reset()
{
    capture = {};
    screenshotFrom.reset();
    instruction->clear();
    render();
}

void SelectionAssistantView::render()
{
    if (capture.message)
        contextLabel->setText(L10n::string(*capture.message));
    else if (capture.context)
        contextLabel->setText(capture.context->text);
    else if (screenshotFrom)
        contextLabel->setText(*screenshotFrom);
    else
        contextLabel->clear();
}

void SelectionAssistantView::finishScreenshotCapture(
    const Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError>& result)
{
    capture.screenshotLoadingFor.reset();
    if (result.ok()) {
        capture.message.reset();
        screenshotFrom = result.value().applicationName;
    } else {
        capture.message = ActiveWindowScreenshot::message(result.error());
    }
    render();
}
