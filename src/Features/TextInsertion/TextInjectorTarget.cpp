#include "Features/TextInsertion/TextInjectorTarget.h"

#include "Features/TextInsertion/TextInjectorFocus.h"

#include "Platform/Workspace.h"

#include <QCoreApplication>

#include <cmath>

const QSet<QString> TextInjectorTarget::focusedWindowFallbackBundleIDs = { QStringLiteral("com.tencent.xinWeChat") };

namespace {

bool sameElement(const Accessibility::ElementRef& a, const Accessibility::ElementRef& b)
{
    if (!a || !b)
        return !a && !b;
    return a->isSameAs(*b);
}

} // namespace

std::optional<Workspace::RunningApplication> TextInjectorTarget::frontmostOtherApplication()
{
    auto application = Workspace::shared().frontmostApplication();
    if (!application || application->pid == QCoreApplication::applicationPid())
        return std::nullopt;
    return application;
}

std::optional<TextInjectorTarget> TextInjectorTarget::capture()
{
    return Focus::capture().target;
}

std::optional<TextInjectorTarget> TextInjectorTarget::captureSelection()
{
    const auto application = frontmostOtherApplication();
    if (!application)
        return std::nullopt;
    Accessibility& accessibility = Accessibility::shared();
    const auto pid = static_cast<qint32>(application->pid);

    if (auto element = accessibility.selectionElement(pid)) {
        // A role that could not be read in time may well be a password field's.
        if (accessibility.isSecureTextField(*element).value_or(true))
            return std::nullopt;
        return TextInjectorTarget { pid, std::move(element), Validation::focusedElement,
            application->bundleIdentifier, application->localizedName };
    }
    if (!application->bundleIdentifier || !focusedWindowFallbackBundleIDs.contains(*application->bundleIdentifier))
        return std::nullopt;
    auto window = accessibility.focusedWindow(pid);
    if (!window)
        return std::nullopt;
    return TextInjectorTarget { pid, std::move(window), Validation::focusedWindow, application->bundleIdentifier,
        application->localizedName };
}

std::optional<bool> TextInjectorTarget::isSecureFieldFocused()
{
    switch (Focus::capture().field) {
    case Focus::Field::ordinary:
        return false;
    case Focus::Field::password:
        return true;
    case Focus::Field::unknown:
        break;
    }
    return std::nullopt;
}

bool TextInjectorTarget::matchesCurrentFocus() const
{
    const auto application = frontmostOtherApplication();
    if (!application || application->pid != pid || !element)
        return false;
    Accessibility& accessibility = Accessibility::shared();
    if (validation == Validation::focusedElement)
        return accessibility.isFocusedElement(pid, *element);
    const auto current = accessibility.focusedWindow(pid);
    return current && current->isSameAs(*element);
}

std::optional<QString> TextInjectorTarget::selectedText() const
{
    if (!element)
        return std::nullopt;
    return Accessibility::shared().selectedText(*element);
}

std::optional<QRectF> TextInjectorTarget::selectionScreenRect() const
{
    if (!element)
        return std::nullopt;
    const auto bounds = Accessibility::shared().selectedTextBounds(*element);
    if (!bounds)
        return std::nullopt;
    const qreal x = bounds->x(), y = bounds->y(), width = bounds->width(), height = bounds->height();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    if (width <= 0 && height <= 0)
        return std::nullopt;

    const QList<QRectF> screens = Workspace::shared().screenFrames();
    if (screens.isEmpty())
        return std::nullopt;
    QRectF reference = screens.first();
    for (const QRectF& screen : screens) {
        if (screen.x() == 0 && screen.y() == 0) {
            reference = screen;
            break;
        }
    }
    if (reference.height() <= 0)
        return std::nullopt;
    return QRectF(x, reference.height() - y - height, width, height);
}

bool TextInjectorTarget::operator==(const TextInjectorTarget& other) const
{
    return pid == other.pid && sameElement(element, other.element) && validation == other.validation
        && applicationBundleID == other.applicationBundleID && applicationName == other.applicationName;
}
