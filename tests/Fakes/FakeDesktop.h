#pragma once

#include "Platform/Accessibility.h"
#include "Platform/InputSources.h"
#include "Platform/KeystrokeSender.h"
#include "Platform/Pasteboard.h"
#include "Platform/ScreenCapture.h"
#include "Platform/Workspace.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

// Doubles of the desktop's accessibility, workspace, clipboard, keystrokes and layouts. Hooks let a
// test change the desktop at the exact moment the code under test looks at it.

class FakeAccessibility final : public Accessibility {
public:
    // Elements are told apart by number; the same number is the same element.
    static ElementRef element(int id);

    bool isTrusted() override { return trusted; }
    ElementRef focusedElement(qint64 pid) override;
    std::optional<ElementRef> askFocusedElement(qint64 pid) override;
    ElementRef focusedWindow(qint64 pid) override;
    std::optional<bool> isSecureTextField(const Element& element) override;
    std::optional<QString> selectedText(const Element& element) override;
    std::optional<QRectF> selectedTextBounds(const Element& element) override;

    static int idOf(const Element& element);

    bool trusted = true;
    QHash<qint64, int> focusedElements;
    QHash<qint64, int> focusedWindows;
    // Whether an element is a password field (not when missing here).
    QHash<int, bool> secure;
    // Elements whose application does not answer: their role cannot be read.
    QSet<int> unanswered;
    // Applications that do not answer at all: which control has their focus cannot be learnt.
    QSet<qint64> unansweredApplications;
    QHash<int, QString> selections;
    QHash<int, QRectF> selectionBounds;
};

class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    QList<QRectF> screenFrames() override { return screens; }
    QList<WindowInfo> windowList() override { return windows; }
    // The window's owner becomes the frontmost application.
    bool activateWindow(quint32 number) override;

    std::optional<RunningApplication> frontmost;
    QList<QRectF> screens { QRectF(0, 0, 1440, 900) };
    QList<WindowInfo> windows;
    QList<quint32> activated;
};

// Windows are pictured as a plain image of their frame's size in their colour.
class FakeScreenCapture final : public ScreenCapture {
public:
    std::optional<QList<Workspace::WindowInfo>> shareableWindows() override { return windows; }
    Picture captureWindow(quint32 number) override;

    std::optional<QList<Workspace::WindowInfo>> windows = QList<Workspace::WindowInfo>();
    // The windows whose picture comes with blank parts.
    QSet<quint32> partlyBlank;
    // Windows without a colour cannot be read.
    QHash<quint32, QColor> colours;
    QList<quint32> captured;
};

class FakePasteboard final : public Pasteboard {
public:
    static Item textItem(const QString& text);

    int changeCount() override { return count; }
    QList<Item> items() override;
    bool setItems(const QList<Item>& items) override;
    bool setString(const QString& text) override;
    std::optional<QString> string() override;
    bool observeFetches(std::function<void(const Fetch&)> onFetch) override;
    void keepForLateRequest(qint64 pid, int changeCount, const QString& text) override;
    bool offerUntilFetched(double seconds, double lateSeconds = 0) override;

    // Another application copies something.
    void copyFromElsewhere(const QString& text);
    // The program with this process id takes the current contents (a text format unless text is
    // false), as the desktop reports it.
    void fetch(qint64 pid, bool text = true, bool fromFocusedProgram = false);

    QList<Item> contents;
    int count = 0;
    bool failWrites = false;
    // Whether this desktop tells who takes the clipboard.
    bool reportsFetches = false;
    std::function<void(const Fetch&)> fetchObserver;
    // The contents each offer before the end held, and for how long they were offered to a
    // clipboard manager and to programs still owed a text.
    struct Offer {
        QList<Item> contents;
        double seconds = 0;
        double lateSeconds = 0;
        bool operator==(const Offer&) const = default;
    };
    QList<Offer> offers;
    // Each text kept for a program that may ask for it late, with the contents on the clipboard then.
    struct Kept {
        qint64 pid = 0;
        int changeCount = 0;
        QString text;
        QList<Item> contents;
        bool operator==(const Kept&) const = default;
    };
    QList<Kept> kept;
    std::function<void()> onItemsRead;
    std::function<void()> onOffer;
    std::function<void()> onStringWritten;
};

class FakeKeystrokeSender final : public KeystrokeSender {
public:
    bool canSendPaste() override { return available; }
    bool sendPaste() override;

    bool available = true;
    bool sendSucceeds = true;
    // The clipboard's text at each paste keystroke: what the focused window received.
    QStringList pasted;
};

class FakeInputSources final : public InputSources {
public:
    static Source source(const QString& identifier, bool asciiCapable, int index);

    std::optional<Source> current() override;
    QList<Source> enabled() override { return sources; }
    bool select(const Source& source) override;

    QList<Source> sources;
    std::optional<int> currentIndex;
    int selections = 0;
};

// Installs one of each double as the process's desktop for the life of the object.
class FakeDesktop {
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    FakeScreenCapture screenCapture;
    FakePasteboard pasteboard;
    FakeKeystrokeSender keystrokes;
    FakeInputSources inputSources;
};
