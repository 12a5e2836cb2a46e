#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Workspace.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

struct TextInjectorFocus;

// The insertion point captured when an input starts: the frontmost application and its focused
// control. It is tested again right before a paste so that text never lands somewhere the user
// did not start from. Known to its users as TextInjector::Target.
struct TextInjectorTarget {
    // What an input learnt of the focus when it started, a target among it (TextInjectorFocus.h).
    using Focus = TextInjectorFocus;

    // Which part of the application re-validates the target.
    enum class Validation { focusedElement, focusedWindow };

    qint32 pid = 0;
    // The focused control, or the focused window when validation is focusedWindow.
    Accessibility::ElementRef element;
    Validation validation = Validation::focusedElement;
    std::optional<QString> applicationBundleID;
    std::optional<QString> applicationName;

    // Applications whose focused window may stand in for a missing focused control.
    static const QSet<QString> focusedWindowFallbackBundleIDs;

    // The focused control of the frontmost other application; none for password fields, for this
    // process, or when nothing usable has focus.
    static std::optional<TextInjectorTarget> capture();
    // The application in front, unless it is this process.
    static std::optional<Workspace::RunningApplication> frontmostOtherApplication();
    // As capture, with the control whose selection the user means standing in for a focused one the
    // application does not show (see Accessibility::selectionElement).
    static std::optional<TextInjectorTarget> captureSelection();
    // Whether the focused control of the frontmost other application is a password field; no value
    // when its application did not answer in time (which control has the focus, or its role).
    static std::optional<bool> isSecureFieldFocused();
    // Whether the same application is still in front with the same control (or window) focused.
    bool matchesCurrentFocus() const;
    // The control's selected text, untrimmed.
    std::optional<QString> selectedText() const;
    // The selection's rectangle in screen coordinates with the origin at the bottom left of the
    // primary screen; an empty caret rectangle of positive height counts.
    std::optional<QRectF> selectionScreenRect() const;

    bool operator==(const TextInjectorTarget& other) const;
};
