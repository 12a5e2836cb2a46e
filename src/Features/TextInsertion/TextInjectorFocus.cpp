#include "Features/TextInsertion/TextInjectorFocus.h"

#include "Platform/Accessibility.h"

TextInjectorFocus::TextInjectorFocus(std::optional<TextInjectorTarget> target)
    : target(std::move(target))
{
}

TextInjectorFocus TextInjectorFocus::password()
{
    TextInjectorFocus focus;
    focus.field = Field::password;
    return focus;
}

TextInjectorFocus TextInjectorFocus::unknown(TextInjectorTarget unanswered)
{
    TextInjectorFocus focus;
    focus.field = Field::unknown;
    focus.unanswered = std::move(unanswered);
    return focus;
}

TextInjectorFocus TextInjectorFocus::capture()
{
    const auto application = TextInjectorTarget::frontmostOtherApplication();
    if (!application)
        return {};
    Accessibility& accessibility = Accessibility::shared();
    const auto pid = static_cast<qint32>(application->pid);
    TextInjectorTarget focused { pid, nullptr, TextInjectorTarget::Validation::focusedElement,
        application->bundleIdentifier, application->localizedName };

    // Not knowing is kept apart from "no focused control": it may be a password field.
    const auto element = accessibility.askFocusedElement(pid);
    if (!element)
        return unknown(std::move(focused));
    if (*element) {
        focused.element = *element;
        const auto secure = accessibility.isSecureTextField(**element);
        if (!secure)
            return unknown(std::move(focused));
        if (*secure)
            return password();
        return TextInjectorFocus(std::move(focused));
    }
    if (!application->bundleIdentifier
        || !TextInjectorTarget::focusedWindowFallbackBundleIDs.contains(*application->bundleIdentifier))
        return {};
    auto window = accessibility.focusedWindow(pid);
    if (!window)
        return {};
    focused.element = std::move(window);
    focused.validation = TextInjectorTarget::Validation::focusedWindow;
    return TextInjectorFocus(std::move(focused));
}

TextInjectorFocus TextInjectorFocus::askAgain() const
{
    if (field != Field::unknown || !unanswered)
        return *this;
    Accessibility& accessibility = Accessibility::shared();
    const auto application = TextInjectorTarget::frontmostOtherApplication();
    const bool stillInFront = application && application->pid == unanswered->pid;
    TextInjectorTarget candidate = *unanswered;
    // Whether the control is the one focused now, as far as is known.
    bool focusedNow = false;
    if (!candidate.element) {
        // Which field was spoken into is told only by the program still in front, by the control it
        // has focused now; the program behind another one could not tell.
        if (!stillInFront)
            return *this;
        const auto element = accessibility.askFocusedElement(candidate.pid);
        if (!element || !*element)
            return *this;
        candidate.element = *element;
        focusedNow = true;
    }
    const auto secure = accessibility.isSecureTextField(*candidate.element);
    if (!secure)
        return *this;
    if (*secure)
        return password();
    if (stillInFront && (focusedNow || accessibility.isFocusedElement(candidate.pid, *candidate.element)))
        return TextInjectorFocus(std::move(candidate));
    return {};
}
