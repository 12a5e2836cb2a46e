#include "Features/SelectionAssistant/SelectionAssistantPanel.h"

#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/TextInsertion/TextInjector.h"

#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"

#include <QPlainTextEdit>

SelectionAssistantPanel::SelectionAssistantPanel(
    SelectionAssistantHistoryStoring& history, LLMRefiner& refiner, ChatModels& models)
    : transformer(std::make_unique<SelectionTransformer>())
    , injector(std::make_unique<TextInjector>())
    , instructions(std::make_unique<SelectionInstructions>(UserDefaults::standard()))
    , view(new SelectionAssistantView(refiner, *transformer, *injector, models, history, *instructions))
    , window(view, PanelSizing::selectionAssistant(UserDefaults::standard()))
{
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->instruction()); };
    // Closing resets the capture and tells the coordinator, as every other way of dismissing does.
    window.onCloseKey = [this] { dismiss(); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
    };
}

SelectionAssistantPanel::~SelectionAssistantPanel() = default;

void SelectionAssistantPanel::present(const std::optional<SelectedTextContext>& context,
    const std::optional<QString>& screenshotLoadingFor, bool screenshotMode, const std::optional<QString>& message)
{
    view->show(context, screenshotLoadingFor, screenshotMode, message);
    const bool wasVisible = window.isVisible();
    makeKeyAndOrderFront();
    if (!wasVisible && onVisibilityChanged)
        onVisibilityChanged(true);
}

void SelectionAssistantPanel::dismiss()
{
    if (!window.isVisible())
        return;
    window.dismiss();
    if (onVisibilityChanged)
        onVisibilityChanged(false);
    if (onDismiss)
        onDismiss();
}

bool SelectionAssistantPanel::insertVoiceText(const QString& text)
{
    if (!window.isKeyWindow() || text.trimmed().isEmpty())
        return false;
    view->instruction().insertPlainText(text);
    return true;
}

void SelectionAssistantPanel::makeKeyAndOrderFront()
{
    window.makeKeyAndOrderFront();
    view->instruction().setFocus(Qt::OtherFocusReason);
}
