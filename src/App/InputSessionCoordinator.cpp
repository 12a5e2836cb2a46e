#include "App/InputSessionCoordinator.h"

#include "App/VoiceCommand.h"
#include "Features/History/VoiceHistoryRecording.h"
#include "Features/Localization/L10n.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/Speech/SpeechRecognizing.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/Log.h"
#include "Platform/Pasteboard.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace
{

using Field = TextInjector::Target::Focus::Field;

const QString logComponent = QStringLiteral("InputSession");
const QString autoCopyTextKey = QStringLiteral("autoCopyText");
const QString selectedLocaleCodeKey = QStringLiteral("selectedLocaleCode");
const QString refinementEnabledKey = QStringLiteral("llmEnabled");
// Recognition runs in English when the user never chose a language: it is the one model installed.
const QString defaultLocaleCode = QStringLiteral("en-US");
const QString untakenLog = QStringLiteral("The target never took the pasted text: it is held for copying");
constexpr double dismissalDelay = 3;

QString lostTargetMessage()
{
    return L10n::key("Input target changed · Copy result from tray");
}

// The paste keystroke went out, but the target's program never asked for the text.
QString untakenMessage()
{
    return L10n::key("Application did not take the text · Copy result from tray");
}

// A text that did not arrive, while another one is held for copying: the history still has it.
QString notDeliveredMessage()
{
    return L10n::key("Text not delivered · Find it in History");
}

QString timeoutMessage()
{
    return ServiceError::timeout().message();
}

} // namespace

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::recognizing(bool automatic)
{
    QuestionEvent event;
    event.kind = Kind::recognizing;
    event.automatic = automatic;
    return event;
}

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::transcript(QString text)
{
    QuestionEvent event;
    event.kind = Kind::transcript;
    event.text = std::move(text);
    return event;
}

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::level(float level)
{
    QuestionEvent event;
    event.kind = Kind::level;
    event.audioLevel = level;
    return event;
}

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::finished(QString text)
{
    QuestionEvent event;
    event.kind = Kind::finished;
    event.text = std::move(text);
    return event;
}

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::failed(QString message)
{
    QuestionEvent event;
    event.kind = Kind::failed;
    event.text = std::move(message);
    return event;
}

InputSessionCoordinator::QuestionEvent InputSessionCoordinator::QuestionEvent::recording()
{
    return QuestionEvent();
}

InputSessionCoordinator::InputSessionCoordinator(SpeechRecognizing& speech, TextRefining& refiner,
    TextInjecting& injector, Timing timing, CaptureTarget captureTarget, VoiceHistoryRecording* history,
    UserDefaults& defaults, std::unique_ptr<InputCuePlaying> sounds, std::unique_ptr<OverlayPresenting> overlay,
    Scheduler& scheduler, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent)
    , speech(speech)
    , refiner(refiner)
    , injector(injector)
    , timing(timing)
    , captureTarget(std::move(captureTarget))
    , history(history)
    , defaults(defaults)
    , cuePlayer(std::move(sounds))
    , overlay(std::move(overlay))
    , scheduler(scheduler)
    , pasteboard(pasteboard)
{
    const QPointer<InputSessionCoordinator> weak(this);
    speech.onRecordingStarted = [weak] {
        if (weak && weak->currentState == State::recording && !weak->earlyResult)
            weak->cuePlayer->play(InputCuePlaying::Cue::start);
    };
    speech.onPartialResult = [weak](const QString& text) {
        if (!weak || weak->currentState != State::recording)
            return;
        if (weak->questionFeedback)
            weak->send(QuestionEvent::transcript(text));
        else
            weak->overlay->showTranscript(text);
    };
    speech.onFinalResult = [weak](const QString& text) {
        if (weak)
            weak->recognized(text);
    };
    speech.onError = [weak](const QString& message) {
        if (weak && weak->currentState != State::idle)
            weak->fail(message);
    };
    speech.onAudioLevel = [weak](float level) {
        if (!weak || weak->currentState != State::recording)
            return;
        if (weak->questionFeedback)
            weak->send(QuestionEvent::level(level));
        else
            weak->overlay->updateAudioLevel(level);
    };
    speech.onAutomaticFinish = [weak] {
        if (weak)
            weak->endRecording(true);
    };
}

void InputSessionCoordinator::begin(
    const SpeechConfiguration& configuration, const QString& hotkey, RefinementMode mode, QuestionFeedback feedback)
{
    if (currentState == State::recording || !canInput())
        return;
    // A text handed to the injector before goes on to its target; the rest of the old session ends,
    // and a notice owed about an earlier dictation waits for this one to end.
    reset();
    overlay->dismiss();
    questionFeedback = std::move(feedback);
    recordingStartedAt = scheduler.uptime();
    recordingEndedAt.reset();

    const QString code = defaults.string(selectedLocaleCodeKey).value_or(defaultLocaleCode);
    speech.locale = code.isEmpty() ? QLocale() : QLocale(code);
    if (!code.isEmpty() && SpeechConfiguration::usesAppleSpeech(configuration.provider))
        recordingLanguage = code;
    setState(State::recording);

    if (questionFeedback) {
        refinementMode = RefinementMode::automatic;
        send(QuestionEvent::recording());
    } else {
        refinementMode = mode;
        refinementUnavailable = false;
        if (mode == RefinementMode::automatic) {
            if (defaults.boolValue(refinementEnabledKey))
                refinement = refiner.loadConfiguration();
        } else {
            TextRefining::Configuration loaded = refiner.loadConfiguration();
            if (loaded.isValid())
                refinement = std::move(loaded);
            else
                refinementUnavailable = true;
        }
        overlay->show(hotkey, mode == RefinementMode::required);
    }

    const bool borrowed = static_cast<bool>(questionFeedback);
    speech.startRecording(configuration);
    // Captured after the engine started, which may already have ended the session with an error.
    if (!borrowed && currentState == State::recording) {
        focus = captureTarget();
        // What is spoken into a password field goes to no language-model service.
        if (focus.field == Field::password) {
            refinement.reset();
            refinementUnavailable = false;
        }
    }
}

void InputSessionCoordinator::endRecording(bool automatic)
{
    if (currentState != State::recording)
        return;
    setState(State::processing);
    const double now = scheduler.uptime();
    recordingEndedAt = now;
    deadline = now + timing.asr;
    scheduleTimeout(timing.asr, [this] { fail(timeoutMessage()); });

    const QUuid session = id;
    if (questionFeedback)
        send(QuestionEvent::recognizing(automatic));
    else
        overlay->showProcessing(automatic);
    // The borrower may have ended the session from its handler.
    if (id != session)
        return;

    // A field whose program did not answer at key-down is asked about once more, before any text
    // (an early one included) can reach the history, a command, a panel or a service. The program
    // and control of the key-down are asked, wherever the focus went meanwhile: an ordinary field
    // still focused there becomes the target. A question unanswered again leaves the field unknown,
    // and its text is dropped.
    if (focus.field == Field::unknown) {
        if (askFocusAgain)
            focus = askFocusAgain(focus);
        if (focus.field != Field::ordinary) {
            refinement.reset();
            refinementUnavailable = false;
        }
    }

    if (earlyResult) {
        recognized(*std::exchange(earlyResult, std::nullopt));
        return;
    }
    speech.stopRecording();
}

void InputSessionCoordinator::recognized(const QString& recognizedText)
{
    if (currentState != State::recording && currentState != State::processing)
        return;
    if (!canInput()) {
        cancel(true);
        return;
    }
    const QString text = recognizedText.trimmed();

    if (currentState == State::recording) {
        // The recogniser finished before the key was released; the text waits for the release.
        if (earlyResult)
            return;
        if (questionFeedback) {
            earlyResult = text;
            if (!text.isEmpty())
                send(QuestionEvent::transcript(text));
        } else if (!text.isEmpty()) {
            earlyResult = text;
            overlay->showReadyToInsert(text);
        } else {
            cancel(true);
        }
        return;
    }

    const double now = scheduler.uptime();
    if (now >= deadline) {
        fail(timeoutMessage());
        return;
    }
    if (questionFeedback) {
        const QuestionFeedback feedback = questionFeedback;
        cancel(true);
        feedback(QuestionEvent::finished(text));
        return;
    }
    if (text.isEmpty()) {
        cancel(true);
        return;
    }
    timeout.cancel();
    timeout = WorkItem();
    // Before the command matcher and the refinement: the text of a password field is dropped here,
    // before any service or panel could see it.
    if (focus.field != Field::ordinary) {
        discardUnsafeText();
        return;
    }
    if (VoiceCommand::match(text)) {
        deliver(text, false, false, false);
        return;
    }
    const double remaining = deadline - now;
    if (refinement && remaining >= timing.minimumRefinement)
        refine(text, remaining);
    else
        deliver(text, refinementUnavailable, false, refinementMode == RefinementMode::required);
}

void InputSessionCoordinator::refine(const QString& text, double remaining)
{
    const bool polishing = refinementMode == RefinementMode::required;
    setState(State::refining);
    overlay->showRefining(polishing);
    const double wait = std::min(remaining, timing.refinement);
    refinementDeadline = scheduler.uptime() + wait;
    scheduleTimeout(wait, [this, text, polishing] {
        if (currentState != State::refining)
            return;
        refiner.cancel();
        deliver(text, true, false, polishing);
    });

    const std::optional<QString> prompt
        = polishing ? std::optional<QString>(refiner.polishSystemPrompt()) : std::nullopt;
    const QPointer<InputSessionCoordinator> weak(this);
    const QUuid session = id;
    refiner.refine(text, *refinement, prompt, polishing,
        [weak, session, text, polishing](const Result<QString, TextRefining::Failure>& result) {
            if (!weak || weak->id != session || weak->currentState != State::refining)
                return;
            if (!weak->canInput()) {
                weak->cancel(true);
                return;
            }
            if (result.ok() && weak->scheduler.uptime() < weak->refinementDeadline)
                weak->deliver(result.value(), false, true, polishing);
            else
                weak->deliver(text, true, false, polishing);
        });
}

void InputSessionCoordinator::fail(const QString& message)
{
    if (currentState == State::idle)
        return;
    const QuestionFeedback feedback = questionFeedback;
    cancel(false);
    if (feedback) {
        feedback(QuestionEvent::failed(message));
        return;
    }
    overlay->showError(message);
    dismissLater(id);
}

void InputSessionCoordinator::deliver(const QString& text, bool usedOriginal, bool refined, bool polishing)
{
    if (currentState == State::idle || currentState == State::delivering)
        return;
    if (!canInput()) {
        cancel(true);
        return;
    }
    timeout.cancel();
    timeout = WorkItem();

    if (focus.field != Field::ordinary) {
        discardUnsafeText();
        return;
    }

    // Written before anything else happens to the text, so a text taken by a panel, run as a
    // command or lost with the focus is still in the history.
    if (history) {
        double duration = 0;
        if (recordingStartedAt)
            duration = std::max(0.0, recordingEndedAt.value_or(scheduler.uptime()) - *recordingStartedAt);
        const std::optional<TextInjector::Target>& target = focus.target;
        history->record(text, recordingLanguage, duration, target ? target->applicationBundleID : std::nullopt,
            target ? target->applicationName : std::nullopt);
    }
    setState(State::delivering);

    const QUuid session = id;
    if (onTextDelivered && onTextDelivered(text)) {
        // The hook may have started something newer, which now owns the pill and the state.
        if (id != session)
            return;
        copyIfEnabled(text);
        resetAfterDelivery();
        finishDelivery(text, usedOriginal, refined, polishing);
        dismissLater(session);
        return;
    }
    if (id != session)
        return;

    // The paste may wait for an earlier one's target to take its text; a dictation begun meanwhile
    // leaves it to go on, cancelling stops it.
    const QPointer<InputSessionCoordinator> weak(this);
    const quint64 delivery = ++deliveries;
    const auto wanted = std::make_shared<bool>(true);
    deliveryWanted = wanted;
    auto isValid = [weak, wanted] { return weak && *wanted && weak->canInput(); };
    auto sent = [weak, session] {
        if (weak)
            weak->keystrokeSent(session);
    };
    auto completion
        = [weak, wanted, session, delivery, text, usedOriginal, refined, polishing](TextInjecting::Outcome outcome) {
              if (weak && *wanted)
                  weak->deliveryEnded(session, delivery, text, outcome, usedOriginal, refined, polishing);
          };
    injector.inject(text, focus.target, std::nullopt, std::move(isValid), std::move(completion), std::move(sent));
}

void InputSessionCoordinator::keystrokeSent(const QUuid& session)
{
    if (id != session || currentState != State::delivering)
        return;
    // The key is free again as soon as the keystroke is out; the pill says how it went once the
    // target took the text, or did not.
    resetAfterDelivery();
}

void InputSessionCoordinator::deliveryEnded(const QUuid& session, quint64 delivery, const QString& text,
    TextInjecting::Outcome outcome, bool usedOriginal, bool refined, bool polishing)
{
    using Outcome = TextInjecting::Outcome;
    if (outcome == Outcome::notTaken)
        Log::info(logComponent, untakenLog);
    // The text is in the history by now: one that was not pasted is held and said so, also when
    // input stopped being allowed meanwhile (a permission check that failed on a busy machine
    // would otherwise lose it without a word).
    const QString message = outcome == Outcome::notTaken ? untakenMessage() : lostTargetMessage();
    if (id == session && currentState == State::delivering) {
        // Ended before the keystroke went out: the session still shows it.
        resetAfterDelivery();
        copyIfEnabled(text);
        if (outcome == Outcome::pasted)
            finishDelivery(text, usedOriginal, refined, polishing);
        else
            holdForRecovery(text, message, delivery);
        dismissLater(session);
        return;
    }
    copyIfEnabled(text);
    if (outcome == Outcome::pasted) {
        // The pill still shows this dictation: it says the text arrived. A newer dictation's pill
        // is left alone; the text in the field says it.
        if (id == session && currentState == State::idle) {
            finishDelivery(text, usedOriginal, refined, polishing);
            dismissLater(session);
        }
        return;
    }
    // A newer dictation may have begun since the keystroke, or while this one waited for its turn:
    // a text that did not arrive is held all the same, and said so once the pill is free.
    holdLate(text, message, delivery);
}

void InputSessionCoordinator::discardUnsafeText()
{
    // Spoken into a password field (or into a field that may be one), the text may well be the
    // password: it goes to no language-model service, no history (and so to no sync server), no
    // recovery, no clipboard, no command and no panel. The pill says which of the two it was.
    const bool password = focus.field == Field::password;
    Log::info(logComponent,
        password ? QStringLiteral("Dictation into a password field: the text was not kept")
                 : QStringLiteral("Dictation into a field whose application did not answer: the text was not kept"));
    resetAfterDelivery();
    overlay->showError(password ? L10n::key("Password field · Text not kept")
                                : L10n::key("Application not responding · Text not kept"));
    dismissLater(id);
}

void InputSessionCoordinator::finishDelivery(const QString& text, bool usedOriginal, bool refined, bool polishing)
{
    cuePlayer->play(InputCuePlaying::Cue::completion);
    if (usedOriginal)
        overlay->showError(polishing ? L10n::key("Polishing unavailable · Original text sent")
                                     : L10n::key("Refinement unavailable · Original text sent"));
    else if (refined)
        overlay->showRefinedSent(text, polishing);
    else
        overlay->showInsertionSent();
}

void InputSessionCoordinator::holdForRecovery(const QString& text, const QString& message, quint64 delivery)
{
    overlay->showError(keepForRecovery(text, delivery) ? message : notDeliveredMessage());
}

bool InputSessionCoordinator::keepForRecovery(const QString& text, quint64 delivery)
{
    // A newer text that did not arrive is the one to keep; this one is in the history.
    if (recoveryText && recoveryDelivery > delivery)
        return false;
    recoveryExpiry.cancel();
    recoveryText = text;
    recoveryDelivery = delivery;
    if (onRecoveryChanged)
        onRecoveryChanged(true);
    const QPointer<InputSessionCoordinator> weak(this);
    recoveryExpiry = scheduler.after(timing.recovery, [weak] {
        if (weak)
            weak->clearRecovery();
    });
    return true;
}

void InputSessionCoordinator::holdLate(const QString& text, const QString& message, quint64 delivery)
{
    if (currentState == State::idle) {
        holdForRecovery(text, message, delivery);
        dismissLater(id);
        return;
    }
    // The pill belongs to the dictation in progress: the text is held now, and the pill tells of it
    // once that dictation has shown its own outcome.
    keepForRecovery(text, delivery);
    pendingNotice = Notice { message, delivery };
}

void InputSessionCoordinator::showNotice(const Notice& notice)
{
    overlay->showError(recoveryText && recoveryDelivery == notice.delivery ? notice.message : notDeliveredMessage());
}

void InputSessionCoordinator::resetAfterDelivery()
{
    focus = {};
    refinement.reset();
    refinementMode = RefinementMode::automatic;
    refinementUnavailable = false;
    setState(State::idle);
}

void InputSessionCoordinator::cancel(bool dismiss)
{
    if (deliveryWanted)
        *deliveryWanted = false;
    reset();
    if (!dismiss)
        return;
    if (pendingNotice) {
        showNotice(*std::exchange(pendingNotice, std::nullopt));
        dismissLater(id);
    } else {
        overlay->dismiss();
    }
}

void InputSessionCoordinator::reset()
{
    id = QUuid::createUuid();
    deliveryWanted.reset();
    timeout.cancel();
    timeout = WorkItem();
    speech.cancel();
    refiner.cancel();
    cuePlayer->stop();
    refinement.reset();
    refinementMode = RefinementMode::automatic;
    refinementUnavailable = false;
    focus = {};
    recordingStartedAt.reset();
    recordingEndedAt.reset();
    recordingLanguage.reset();
    earlyResult.reset();
    questionFeedback = nullptr;
    setState(State::idle);
}

void InputSessionCoordinator::clearRecovery()
{
    recoveryExpiry.cancel();
    recoveryExpiry = WorkItem();
    recoveryText.reset();
    if (onRecoveryChanged)
        onRecoveryChanged(false);
}

void InputSessionCoordinator::setState(State state)
{
    if (state == currentState)
        return;
    currentState = state;
    if (onStateChanged)
        onStateChanged(state);
}

void InputSessionCoordinator::send(const QuestionEvent& event) const
{
    // A copy: the borrower may begin again from its handler, which replaces the closure.
    if (const QuestionFeedback feedback = questionFeedback)
        feedback(event);
}

void InputSessionCoordinator::scheduleTimeout(double seconds, std::function<void()> action)
{
    timeout.cancel();
    const QPointer<InputSessionCoordinator> weak(this);
    const QUuid session = id;
    timeout = scheduler.after(seconds, [weak, session, action = std::move(action)] {
        if (weak && weak->id == session)
            action();
    });
}

void InputSessionCoordinator::dismissLater(const QUuid& session)
{
    const QPointer<InputSessionCoordinator> weak(this);
    scheduler.after(dismissalDelay, [weak, session] {
        if (!weak || weak->id != session)
            return;
        if (weak->pendingNotice && weak->currentState == State::idle) {
            weak->showNotice(*std::exchange(weak->pendingNotice, std::nullopt));
            weak->dismissLater(session);
            return;
        }
        weak->overlay->dismiss();
    });
}

void InputSessionCoordinator::copyIfEnabled(const QString& text)
{
    if (defaults.boolValue(autoCopyTextKey))
        pasteboard.setString(text);
}
