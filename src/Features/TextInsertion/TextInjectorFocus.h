#pragma once

#include "Features/TextInsertion/TextInjectorTarget.h"

#include <optional>

// What an input learnt of the focused control when it started: an ordinary field with its target
// (or without one, when nothing usable had focus), a password field, or a field whose program did
// not answer in time. For the last, the program and, when it gave that much, its control are kept
// so that the same ones can be asked again later. Known to its users as TextInjector::Target::Focus.
struct TextInjectorFocus {
    enum class Field { ordinary, password, unknown };

    TextInjectorFocus() = default;
    // A captured target is an ordinary field's; so is no target, when nothing usable had focus.
    TextInjectorFocus(std::optional<TextInjectorTarget> target);
    static TextInjectorFocus password();
    // The program that had the focus, with its focused control when that was learnt (null otherwise).
    static TextInjectorFocus unknown(TextInjectorTarget unanswered);

    // The focus of the frontmost other application, as far as it answers in time.
    static TextInjectorFocus capture();

    // Asks the program and control of an unknown field again, never whatever has the focus now:
    // ordinary with a target when that control is still focused in that program, still in front
    // (when no control was learnt: the control that program, still in front, has focused now);
    // ordinary without a target when the focus has moved on since; a password field; or still
    // unknown. A known field is given back as it is.
    TextInjectorFocus askAgain() const;

    bool operator==(const TextInjectorFocus& other) const = default;

    Field field = Field::ordinary;
    // Where to paste; only an ordinary field has one.
    std::optional<TextInjectorTarget> target;
    // For an unknown field: what was learnt of the focus before its program stopped answering.
    std::optional<TextInjectorTarget> unanswered;
};
