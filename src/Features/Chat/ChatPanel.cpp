#include "Features/Chat/ChatPanel.h"

#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatPanelView.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelKeys.h"
#include "Platform/DisplayOptions.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWindow>

ChatPanel::ChatPanel(ChatConversation& conversation, LLMRefiner& refiner, UserDefaults& defaults, Scheduler& scheduler,
    DisplayOptions* displayOptions)
    : conversation(conversation)
    , refiner(refiner)
    , scheduler(scheduler)
    , displayOptions(displayOptions ? *displayOptions : DisplayOptions::shared())
    , fade(new QVariantAnimation(this))
    , window(makeContent(), PanelSizing::chatPanel(defaults), scheduler)
{
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(fadeDuration * 1000));
    connect(fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { window.window().setWindowOpacity(value.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, [this] { window.window().setWindowOpacity(1); });
    // Screen readers name the window by its title.
    window.window().setWindowTitle(L10n::string("Chat Panel"));
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->composer()); };
    window.onKey = [this](const KeyEvent& key, const QString& text) { return view->handleKey(key, text); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
        // A click into another window or application puts the panel away; the loss is reported once.
        if (!focused)
            dismiss();
    };
}

ChatPanel::~ChatPanel() = default;

ChatPanelView* ChatPanel::makeContent()
{
    view = new ChatPanelView(conversation, refiner, scheduler);
    const QPointer<ChatPanel> self(this);
    view->onOpenSettings = [self] {
        if (self && self->onOpenSettings)
            self->onOpenSettings();
    };
    view->onClose = [self] {
        if (self)
            self->dismiss();
    };
    view->onResize = [self] {
        // The window manager runs the drag; the panel remembers the size it ends at.
        if (QWindow* handle = self ? self->window.window().windowHandle() : nullptr)
            handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
    };
    return view;
}

void ChatPanel::present()
{
    if (view->language != L10n::currentLanguage())
        window.setContent(makeContent());
    // A shown panel goes back to its place too: "Open in Chat" and the chat voice command bring it
    // where a newly opened one would be.
    if (window.isVisible()) {
        const PanelSizing& sizing = window.sizing();
        window.setFrame(PanelSizing::frame(sizing.openingSize(), sizing.minimumSize(), PanelSizing::visibleFrame()));
    }
    const bool animated = !displayOptions.reduceMotion();
    fade->stop();
    window.window().setWindowOpacity(animated ? 0 : 1);
    window.makeKeyAndOrderFront();
    if (ChatModels* models = conversation.modelChoices())
        models->refresh(refiner);
    view->refresh();
    view->focusComposer();
    if (animated)
        fade->start();
}
