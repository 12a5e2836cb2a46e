#include "Platform/Linux/ClipboardPasteboard.h"
#include "Support/DesktopTools.h"
#include "Support/PasteTargetProcess.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <gmock/gmock.h>

using namespace DesktopTools;
using testing::Contains;

namespace {

using Fetch = Pasteboard::Fetch;

std::string describe(const std::vector<Fetch>& fetches)
{
    std::string text;
    for (const Fetch& fetch : fetches) {
        text += QStringLiteral("pid %1 focused %2 text %3 count %4\n")
                    .arg(fetch.pid ? QString::number(*fetch.pid) : QStringLiteral("none"))
                    .arg(fetch.fromFocusedProgram)
                    .arg(fetch.text)
                    .arg(fetch.changeCount)
                    .toStdString();
    }
    return text;
}

bool hasTextFetchBy(const std::vector<Fetch>& fetches, qint64 pid)
{
    return std::any_of(fetches.begin(), fetches.end(), [&](const Fetch& f) { return f.pid == pid && f.text; });
}

// The clipboard_text helper: reads the clipboard once, as another program, and prints its text.
struct ClipboardReader {
    ClipboardReader()
    {
        process.start(helperBinary("clipboard_text"));
        process.waitForStarted();
        pid = process.processId();
    }
    ~ClipboardReader()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // The text it read; this process goes on answering the clipboard requests meanwhile.
    std::optional<QString> text()
    {
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000))
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QProcess process;
    qint64 pid = 0;
};

} // namespace

TEST(ClipboardPasteboardDesktop, NamesTheProgramThatTookTheContentsAndWhetherItHasTheFocus)
{
    PasteTarget focused;
    ASSERT_TRUE(focused.waitFor("ready")) << focused.seen.join('\n').toStdString();
    PasteTarget manager("clipboard_manager", {});
    ASSERT_TRUE(manager.waitFor("ready"));

    ClipboardPasteboard pasteboard;
    std::vector<Fetch> fetches;
    ASSERT_TRUE(pasteboard.observeFetches([&](const Fetch& fetch) { fetches.push_back(fetch); }));
    ASSERT_TRUE(pasteboard.setString("taken ✓"));
    const int count = pasteboard.changeCount();

    EXPECT_EQ(manager.waitFor("fetched:"), QString("taken ✓"));
    focused.send("dump-clipboard");
    EXPECT_EQ(focused.waitFor("clipboard-text:"), QString("taken ✓"));
    ASSERT_TRUE(waitUntil([&] {
        return hasTextFetchBy(fetches, manager.pid()) && hasTextFetchBy(fetches, focused.pid());
    })) << describe(fetches);

    // Both read as Qt does: first the formats offered, then the text.
    for (const auto& [pid, hasFocus] : { std::pair(manager.pid(), false), std::pair(focused.pid(), true) }) {
        SCOPED_TRACE(pid);
        EXPECT_THAT(fetches, Contains(Fetch { pid, hasFocus, true, count })) << describe(fetches);
        EXPECT_THAT(fetches, Contains(Fetch { pid, hasFocus, false, count })) << describe(fetches);
    }

    // Stopped: the manager's next fetch is answered but not reported. The report would have been
    // posted with the answer the manager got, so it would be delivered by now.
    const std::size_t reported = fetches.size();
    ASSERT_TRUE(pasteboard.observeFetches({}));
    ASSERT_TRUE(pasteboard.setString("not watched"));
    EXPECT_EQ(manager.waitFor("fetched:"), QString("not watched"));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches.size(), reported) << describe(fetches);
}

// The case that made this necessary: a program busy when Ctrl+V arrives asks for the clipboard late.
TEST(ClipboardPasteboardDesktop, ABusyProgramThatPastesLateIsReportedAsTheFocusedOne)
{
    PasteTarget gtk("gtk_target", {});
    ASSERT_TRUE(gtk.waitFor("ready")) << gtk.seen.join('\n').toStdString();

    ClipboardPasteboard pasteboard;
    std::vector<Fetch> fetches;
    ASSERT_TRUE(pasteboard.observeFetches([&](const Fetch& fetch) { fetches.push_back(fetch); }));
    ASSERT_TRUE(pasteboard.setString("late paste"));
    const int count = pasteboard.changeCount();

    gtk.send("stall 1500");
    ASSERT_TRUE(gtk.waitFor("stalling"));
    sendKeys({ "down:Control_L", "down:v", "up:v", "up:Control_L" });
    EXPECT_EQ(gtk.waitFor("text:"), QString("late paste")) << gtk.seen.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return hasTextFetchBy(fetches, gtk.pid()); })) << describe(fetches);
    EXPECT_THAT(fetches, Contains(Fetch { gtk.pid(), true, true, count })) << describe(fetches);
}

// The contents are replaced as soon as the fetch is reported, as the paste does to give the user's
// clipboard back; the program must still get all of the text it asked for. Texts above the largest
// request the X server takes (16 MiB on Xorg and Xvfb) travel in increments, which Qt gives up on a
// busy machine after 5 seconds without progress, whoever owns the clipboard: this one stays below.
TEST(ClipboardPasteboardDesktop, ALongTextArrivesWholeThoughTheContentsAreReplacedWhenItsFetchIsReported)
{
    // At least a mebibyte in UTF-8.
    const QString line = QStringLiteral("line of a long dictation, ünïcode ✓\n");
    const QString text = line.repeated((1 << 20) / int(line.size()) + 1);

    ClipboardPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.setString(text));
    const int count = pasteboard.changeCount();
    std::vector<Fetch> fetches;
    ASSERT_TRUE(pasteboard.observeFetches([&](const Fetch& fetch) {
        fetches.push_back(fetch);
        if (fetch.text)
            pasteboard.setItems({ Pasteboard::Item { { { "text/plain", "the user's own" } } } });
    }));

    ClipboardReader reader;
    const std::optional<QString> read = reader.text();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), text.size());
    EXPECT_TRUE(*read == text) << "the text arrived changed";
    EXPECT_THAT(fetches, Contains(Fetch { reader.pid, false, true, count })) << describe(fetches);
    EXPECT_EQ(pasteboard.string(), QString("the user's own"));
}
