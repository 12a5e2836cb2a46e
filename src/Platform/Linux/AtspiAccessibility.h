#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Linux/X11Connection.h"

#include <QHash>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AccessibilityBusStatus;

// Accessibility over AT-SPI2. Programs that do not take part in accessibility (or expose no
// focused object) are represented by the X11 window holding the keyboard focus, so text can still
// be pasted into them; nothing is known about their selection and they count as no password field.
//
// Other applications are asked on a worker thread of its own, over a private connection to the
// accessibility bus that subscribes to none of their events; the asking thread waits for each
// answer up to questionTimeoutMs and otherwise goes on without one. An application that left a
// question unanswered is not asked again for unansweredPauseMs, so a hung application costs the
// asking thread one time-out, not one per question.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    // Toolkits are asked to take part in accessibility (org.a11y.Status IsEnabled); the bus itself
    // is neither started nor attached to for this.
    bool isTrusted() override;
    bool observeTrust(std::function<void()> onChange) override;
    ElementRef focusedElement(qint64 pid) override;
    std::optional<ElementRef> askFocusedElement(qint64 pid) override;
    ElementRef selectionElement(qint64 pid) override;
    bool isFocusedElement(qint64 pid, const Element& element) override;
    ElementRef focusedWindow(qint64 pid) override;
    std::optional<bool> isSecureTextField(const Element& element) override;
    std::optional<QString> selectedText(const Element& element) override;
    std::optional<QRectF> selectedTextBounds(const Element& element) override;

    static constexpr int questionTimeoutMs = 300;
    static constexpr int unansweredPauseMs = 1000;
    static constexpr int preparationTimeoutMs = 5000;

    // How many of the questions the asking thread waited for came back without an answer, each after
    // questionTimeoutMs at most: what applications that do not answer cost it, which, unlike the
    // time it waited, a busy machine does not change.
    int unansweredQuestions() const { return unanswered; }

    struct Worker;

private:
    // Runs question on the worker and waits for its answer until the deadline; no value when the
    // answer did not come in time (the process with this id is then paused).
    template <typename T, typename Question> std::optional<T> ask(qint64 pid, Question question);
    ElementRef focusedClientWindow(qint64 pid);
    void startWorker();
    // Connects to the bus and learns its applications ahead of the first question.
    void prepare();
    void release();

    X11Connection x11;
    std::unique_ptr<AccessibilityBusStatus> status;
    std::vector<std::function<void()>> trustObservers;
    std::shared_ptr<Worker> worker;
    QHash<qint64, QDeadlineTimer> paused;
    int unanswered = 0;
    // Ends the worker and the status watch with the application, before Qt's D-Bus goes.
    QObject lifetime;
    bool releaseConnected = false;
    bool prepared = false;
};
