#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What this process can learn about the controls of other applications: the focused control or
// window of an application, whether it is a password field, its selected text and where that
// text is on screen. A question that another application does not answer in time (a few hundred
// milliseconds) gives no value, so a hung application never holds up the caller for long.
class Accessibility {
public:
    // An opaque handle on a control or window of another application.
    class Element {
    public:
        virtual ~Element() = default;
        // The same object of the same application (identity, not equal contents).
        virtual bool isSameAs(const Element& other) const = 0;
    };
    // Handles are shared so that records holding one stay cheap to copy.
    using ElementRef = std::shared_ptr<const Element>;

    virtual ~Accessibility() = default;

    // Whether this process may read and drive other applications' controls.
    virtual bool isTrusted() = 0;
    // Calls onChange, on the calling thread, whenever isTrusted may have changed. False when this
    // desktop cannot tell: isTrusted must then be asked again from time to time.
    virtual bool observeTrust(std::function<void()> onChange);
    // The focused control of the application with that process id; none when it has none.
    virtual ElementRef focusedElement(qint64 pid) = 0;
    // As focusedElement, telling "no focused control" (a null handle) from "the application did not
    // answer" (no value), for checks where not knowing must not count as nothing there. A desktop
    // that cannot tell the two apart answers what focusedElement gives.
    virtual std::optional<ElementRef> askFocusedElement(qint64 pid);
    // The control whose selection the user means in the application with that process id: its
    // focused control, or, on desktops where an application can show no focus while another
    // program holds the keyboard, its control with a selection. Never a password field found that
    // way; none when there is none. For reading the selection, not for choosing where to paste.
    virtual ElementRef selectionElement(qint64 pid);
    // Whether the element is what focusedElement(pid) gives now. A desktop that can ask the element
    // itself answers without searching the application for its focus again.
    virtual bool isFocusedElement(qint64 pid, const Element& element);
    // The focused window of the application with that process id; none when it has none.
    virtual ElementRef focusedWindow(qint64 pid) = 0;
    // Whether the element is a password field; no value when its role cannot be read (its application
    // did not answer). A window standing in for a program without accessibility is no password field.
    virtual std::optional<bool> isSecureTextField(const Element& element) = 0;
    // The element's selected text, untrimmed; no value when it has no readable text.
    virtual std::optional<QString> selectedText(const Element& element) = 0;
    // The rectangle of the element's selection (the caret when nothing is selected), in screen
    // coordinates with the origin at the top left of the primary screen, as the application
    // reports it (it may be empty or not finite).
    virtual std::optional<QRectF> selectedTextBounds(const Element& element) = 0;

    // The accessibility of this process's desktop. Tests install their own.
    static Accessibility& shared();
    static void installShared(Accessibility* accessibility);
};
