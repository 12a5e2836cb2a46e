#include "Fakes/FakeDesktop.h"

namespace {

class FakeElement final : public Accessibility::Element {
public:
    explicit FakeElement(int id) : id(id) {}
    bool isSameAs(const Element& other) const override
    {
        const auto* fake = dynamic_cast<const FakeElement*>(&other);
        return fake && fake->id == id;
    }
    const int id;
};

} // namespace

Accessibility::ElementRef FakeAccessibility::element(int id)
{
    return std::make_shared<FakeElement>(id);
}

int FakeAccessibility::idOf(const Element& element)
{
    return static_cast<const FakeElement&>(element).id;
}

Accessibility::ElementRef FakeAccessibility::focusedElement(qint64 pid)
{
    return askFocusedElement(pid).value_or(nullptr);
}

std::optional<Accessibility::ElementRef> FakeAccessibility::askFocusedElement(qint64 pid)
{
    if (unansweredApplications.contains(pid))
        return std::nullopt;
    return focusedElements.contains(pid) ? element(focusedElements.value(pid)) : nullptr;
}

Accessibility::ElementRef FakeAccessibility::focusedWindow(qint64 pid)
{
    return focusedWindows.contains(pid) ? element(focusedWindows.value(pid)) : nullptr;
}

std::optional<bool> FakeAccessibility::isSecureTextField(const Element& element)
{
    const int id = idOf(element);
    if (unanswered.contains(id))
        return std::nullopt;
    return secure.value(id, false);
}

std::optional<QString> FakeAccessibility::selectedText(const Element& element)
{
    const int id = idOf(element);
    return selections.contains(id) ? std::optional<QString>(selections.value(id)) : std::nullopt;
}

std::optional<QRectF> FakeAccessibility::selectedTextBounds(const Element& element)
{
    const int id = idOf(element);
    return selectionBounds.contains(id) ? std::optional<QRectF>(selectionBounds.value(id)) : std::nullopt;
}

Pasteboard::Item FakePasteboard::textItem(const QString& text)
{
    return Item { { { QStringLiteral("text/plain"), text.toUtf8() } } };
}

QList<Pasteboard::Item> FakePasteboard::items()
{
    QList<Item> copy = contents;
    if (onItemsRead)
        onItemsRead();
    return copy;
}

bool FakePasteboard::setItems(const QList<Item>& items)
{
    if (failWrites)
        return false;
    contents = items;
    ++count;
    return true;
}

bool FakePasteboard::setString(const QString& text)
{
    if (failWrites)
        return false;
    contents = { textItem(text) };
    ++count;
    if (onStringWritten)
        onStringWritten();
    return true;
}

std::optional<QString> FakePasteboard::string()
{
    for (const Item& item : contents) {
        for (const auto& [type, data] : item.dataByType) {
            if (type == QLatin1String("text/plain"))
                return QString::fromUtf8(data);
        }
    }
    return std::nullopt;
}

bool FakePasteboard::observeFetches(std::function<void(const Fetch&)> onFetch)
{
    if (!reportsFetches)
        return false;
    fetchObserver = std::move(onFetch);
    return true;
}

void FakePasteboard::keepForLateRequest(qint64 pid, int changeCount, const QString& text)
{
    kept.append({ pid, changeCount, text, contents });
}

bool FakePasteboard::offerUntilFetched(double seconds, double lateSeconds)
{
    offers.append({ contents, seconds, lateSeconds });
    if (onOffer)
        onOffer();
    return false;
}

void FakePasteboard::fetch(qint64 pid, bool text, bool fromFocusedProgram)
{
    // A copy: the observer may stop observing from inside.
    if (auto observer = fetchObserver)
        observer(Fetch { pid, fromFocusedProgram, text, count });
}

void FakePasteboard::copyFromElsewhere(const QString& text)
{
    contents = { textItem(text) };
    ++count;
}

bool FakeKeystrokeSender::sendPaste()
{
    if (!sendSucceeds)
        return false;
    pasted.append(Pasteboard::shared().string().value_or(QString()));
    return true;
}

InputSources::Source FakeInputSources::source(const QString& identifier, bool asciiCapable, int index)
{
    return Source { identifier, asciiCapable, index };
}

std::optional<InputSources::Source> FakeInputSources::current()
{
    if (!currentIndex || *currentIndex < 0 || *currentIndex >= sources.size())
        return std::nullopt;
    return sources.at(*currentIndex);
}

bool FakeInputSources::select(const Source& source)
{
    ++selections;
    const int index = sources.indexOf(source);
    if (index < 0)
        return false;
    currentIndex = index;
    return true;
}

ScreenCapture::Picture FakeScreenCapture::captureWindow(quint32 number)
{
    captured.append(number);
    if (!colours.contains(number) || !windows)
        return {};
    for (const Workspace::WindowInfo& window : *windows) {
        if (window.number != number)
            continue;
        QImage image(window.frame.size().toSize(), QImage::Format_RGB32);
        image.fill(colours.value(number));
        return {image, partlyBlank.contains(number)};
    }
    return {};
}

FakeDesktop::FakeDesktop()
{
    Accessibility::installShared(&accessibility);
    Workspace::installShared(&workspace);
    ScreenCapture::installShared(&screenCapture);
    Pasteboard::installShared(&pasteboard);
    KeystrokeSender::installShared(&keystrokes);
    InputSources::installShared(&inputSources);
}

FakeDesktop::~FakeDesktop()
{
    Accessibility::installShared(nullptr);
    Workspace::installShared(nullptr);
    ScreenCapture::installShared(nullptr);
    Pasteboard::installShared(nullptr);
    KeystrokeSender::installShared(nullptr);
    InputSources::installShared(nullptr);
}

bool FakeWorkspace::activateWindow(quint32 number)
{
    activated.append(number);
    for (const WindowInfo& window : windows)
        if (window.number == number && window.ownerPID)
            frontmost = RunningApplication { *window.ownerPID, window.ownerBundleIdentifier, std::nullopt };
    return true;
}
