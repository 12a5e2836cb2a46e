#include "Features/VoiceAssistant/VoiceAssistantView.h"

#include "Features/Localization/L10n.h"

QString VoiceAssistantView::statusText(const VoiceQuestionPhase& phase, const VoiceQuestionState& state,
    const QString& hotkey)
{
    using Kind = VoiceQuestionPhase::Kind;
    switch (phase.kind) {
    case Kind::recognizing:
        return L10n::string(phase.automatic ? QStringLiteral("Recording limit reached · Recognizing…")
                                            : QStringLiteral("Recognizing…"));
    case Kind::speechError:
        return phase.message;
    case Kind::closed:
    case Kind::recording:
        return {};
    case Kind::noModel:
        return L10n::string(QStringLiteral("Set up a model before asking a question."));
    case Kind::conversation:
        break;
    }
    if (state.isResponding)
        return state.activityText.isEmpty() ? L10n::string(QStringLiteral("Answering…")) : state.activityText;
    if (state.wasStopped)
        return L10n::format(QStringLiteral("Stopped · Hold %@ to ask a follow-up"), hotkey);
    if (!state.messages.isEmpty())
        return L10n::format(QStringLiteral("Hold %@ to ask a follow-up"), hotkey);
    return L10n::format(QStringLiteral("Hold %@ to ask a question"), hotkey);
}
