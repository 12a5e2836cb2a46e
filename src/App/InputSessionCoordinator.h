#pragma once

#include "App/InputCuePlaying.h"
#include "Features/Refinement/TextRefining.h"
#include "Features/Speech/OverlayPresenting.h"
#include "Features/TextInsertion/TextInjector.h"
#include "Platform/WorkItem.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Pasteboard;
class Scheduler;
class SpeechRecognizing;
class TextInjecting;
class UserDefaults;
class VoiceHistoryRecording;
struct SpeechConfiguration;

// The state machine of one dictation: from the moment a hold key goes down until the recognised
// (and possibly refined) text has been pasted, handed to the delivery hook, or given up. Borrowers
// (the voice assistant, the spoken selection instruction, the agent question) start it with a
// feedback closure: they get the recognised text as events and nothing is shown or delivered.
// Main thread only.
class InputSessionCoordinator final : public QObject
{
    Q_OBJECT
public:
    enum class State { idle, recording, processing, refining, delivering };

    enum class RefinementMode {
        // The dictation key: refine only when the user switched refinement on.
        automatic,
        // The refined-dictation key: always try to polish, and say so when that is not possible.
        required,
    };

    // Seconds.
    struct Timing {
        // Recognition deadline after the key is released.
        double asr = 30;
        // Longest refinement wait.
        double refinement = 8;
        // A refinement starts only if at least this much of the recognition deadline is left.
        double minimumRefinement = 2;
        // Life of the recovery text.
        double recovery = 300;
    };

    // What a borrower hears of its session.
    struct QuestionEvent {
        enum class Kind { recognizing, transcript, level, finished, failed, recording };

        static QuestionEvent recognizing(bool automatic);
        static QuestionEvent transcript(QString text);
        static QuestionEvent level(float level);
        static QuestionEvent finished(QString text);
        static QuestionEvent failed(QString message);
        static QuestionEvent recording();

        bool operator==(const QuestionEvent&) const = default;

        Kind kind = Kind::recording;
        bool automatic = false; // recognizing
        QString text; // transcript, finished; the message of failed
        float audioLevel = 0; // level
    };
    using QuestionFeedback = std::function<void(const QuestionEvent&)>;

    // What the dictation learns of the focus when it starts; a closure giving a plain target stands
    // for one that always finds an ordinary field.
    using CaptureTarget = std::function<TextInjector::Target::Focus()>;

    // The collaborators outlive the session; the session owns its pill and its cue player.
    InputSessionCoordinator(SpeechRecognizing& speech, TextRefining& refiner, TextInjecting& injector, Timing timing,
        CaptureTarget captureTarget, VoiceHistoryRecording* history, UserDefaults& defaults,
        std::unique_ptr<InputCuePlaying> sounds, std::unique_ptr<OverlayPresenting> overlay, Scheduler& scheduler,
        Pasteboard& pasteboard, QObject* parent = nullptr);

    // Whether input may proceed now; asked at every decision point. Refuses until the shell sets it.
    std::function<bool()> canInput = [] { return false; };
    // The shell's delivery hook: true when it consumed the text.
    std::function<bool(const QString&)> onTextDelivered;
    // Called with the new state each time the state changes to a different value.
    std::function<void(State)> onStateChanged;
    // True when a recovery text is stored, false whenever the recovery is cleared.
    std::function<void(bool)> onRecoveryChanged;
    // Asks the program (and control) of a field left unknown when the dictation started again, when
    // its recording ends. Unset: the field stays unknown.
    std::function<TextInjector::Target::Focus(const TextInjector::Target::Focus&)> askFocusAgain;

    // Starts a session; hotkey is the display name of the held key. Ignored while recording or
    // while input is not allowed; any other session is replaced, except that a text already handed
    // to the injector is still pasted when its turn comes. With questionFeedback the session is
    // borrowed.
    void begin(const SpeechConfiguration& configuration, const QString& hotkey, RefinementMode refinementMode,
        QuestionFeedback questionFeedback = nullptr);
    // The key was released (automatic false) or the recording-length limit was reached (true).
    void endRecording(bool automatic);
    // Ends whatever is running at once, a paste still waiting for its turn included; a borrower
    // hears nothing of it. The recovery text stays, and a notice still owed about an earlier
    // dictation is shown instead of dismissing the pill.
    void cancel(bool dismiss);
    // Forgets the recovery text.
    void clearRecovery();

    State state() const { return currentState; }
    // The text of the last delivery that could not be pasted, for "Copy Recent Result".
    const std::optional<QString>& recentResult() const { return recoveryText; }
    // The settings' cue preview plays through the same player.
    InputCuePlaying& sounds() const { return *cuePlayer; }
    // A borrower holds the session: its events go to the borrower, not to the shell.
    bool hasQuestionFeedback() const { return bool(questionFeedback); }

private:
    // What a notice owed about an earlier dictation says once the pill is free.
    struct Notice {
        QString message;
        // The delivery it is about: when another text is held by then, the user is sent to the
        // history instead.
        quint64 delivery = 0;
    };

    void reset();
    void setState(State state);
    void send(const QuestionEvent& event) const;
    void recognized(const QString& text);
    void refine(const QString& text, double remaining);
    void fail(const QString& message);
    void deliver(const QString& text, bool usedOriginal, bool refined, bool polishing);
    void discardUnsafeText();
    void finishDelivery(const QString& text, bool usedOriginal, bool refined, bool polishing);
    void keystrokeSent(const QUuid& session);
    void deliveryEnded(const QUuid& session, quint64 delivery, const QString& text, TextInjecting::Outcome outcome,
        bool usedOriginal, bool refined, bool polishing);
    void holdForRecovery(const QString& text, const QString& message, quint64 delivery);
    bool keepForRecovery(const QString& text, quint64 delivery);
    void holdLate(const QString& text, const QString& message, quint64 delivery);
    void showNotice(const Notice& notice);
    void resetAfterDelivery();
    void scheduleTimeout(double seconds, std::function<void()> action);
    void dismissLater(const QUuid& session);
    void copyIfEnabled(const QString& text);

    SpeechRecognizing& speech;
    TextRefining& refiner;
    TextInjecting& injector;
    const Timing timing;
    const CaptureTarget captureTarget;
    VoiceHistoryRecording* const history;
    UserDefaults& defaults;
    const std::unique_ptr<InputCuePlaying> cuePlayer;
    const std::unique_ptr<OverlayPresenting> overlay;
    Scheduler& scheduler;
    Pasteboard& pasteboard;

    State currentState = State::idle;
    QUuid id = QUuid::createUuid();
    // The insertion target among what was learnt of the focused field. Only the text of an ordinary
    // field is kept anywhere: that of a password field, or of a field still unknown when the
    // recording ended, is dropped.
    TextInjector::Target::Focus focus;
    std::optional<TextRefining::Configuration> refinement;
    RefinementMode refinementMode = RefinementMode::automatic;
    bool refinementUnavailable = false;
    double deadline = 0;
    double refinementDeadline = 0;
    WorkItem timeout;
    std::optional<QString> recoveryText;
    // The delivery whose text recoveryText is: an older one never takes the place of a newer one.
    quint64 recoveryDelivery = 0;
    // Counts deliveries handed to the injector, in order.
    quint64 deliveries = 0;
    // Whether the delivery in progress is still wanted; cancel() says no, a newer begin() leaves it.
    std::shared_ptr<bool> deliveryWanted;
    // What the pill still has to say about an earlier dictation once the current one is done.
    std::optional<Notice> pendingNotice;
    WorkItem recoveryExpiry;
    std::optional<double> recordingStartedAt;
    std::optional<double> recordingEndedAt;
    std::optional<QString> recordingLanguage;
    std::optional<QString> earlyResult;
    QuestionFeedback questionFeedback;
};
