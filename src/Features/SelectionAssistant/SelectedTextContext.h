#pragma once

#include "Features/TextInsertion/TextInjector.h"
#include "Platform/Result.h"

#include <QRectF>
#include <QString>

#include <optional>

// The text selected in the focused control of the frontmost other application, where it can be
// replaced later, and where it is on screen.
struct SelectedTextContext {
    enum class CaptureError { unavailable, empty, tooLong };
    // In user-perceived characters.
    static constexpr int maximumLength = 20000;

    TextInjector::Target target;
    // Exactly as read, not trimmed.
    QString text;
    // Origin at the bottom left of the primary screen; none when the application does not say.
    std::optional<QRectF> selectionRect;

    // unavailable: nothing usable has focus (or a password field has); empty: no selection, or only
    // white space; tooLong: more than maximumLength characters, before trimming.
    static Result<SelectedTextContext, CaptureError> capture();
};
