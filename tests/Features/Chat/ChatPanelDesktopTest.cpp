#include "Features/Hotkey/Shortcut.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/ModifierFlags.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/TolvaneProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

// The chat panel's window: a shown tolvane window at least as large as the panel's smallest size.
// The tray icon and the short-lived helper windows of the toolkit are smaller.
std::optional<QString> panelWindow()
{
    for (const QString& window : visibleTolvaneWindows()) {
        const auto geometry = run("xdotool", {"getwindowgeometry", "--shell", window});
        if (!geometry)
            continue;
        const auto value = [&](const char* name) {
            const QRegularExpressionMatch match = QRegularExpression(QString("%1=(\\d+)").arg(name)).match(*geometry);
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        };
        if (value("WIDTH") >= 640 && value("HEIGHT") >= 400)
            return window;
    }
    return std::nullopt;
}

void pressChatShortcut()
{
    sendKeys({"down:Alt_L", "down:Shift_L", "down:space", "up:space", "up:Shift_L", "up:Alt_L"});
}

QJsonArray messagesOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body)["messages"].toArray();
}

} // namespace

TEST(ChatPanelDesktop, TheShortcutOpensAStreamingChatThatHidesOnFocusLossAndIsListedAfterARestart)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
    // Without it the application reports the keyboard as out of reach: it opens the permissions page
    // at start and watches no shortcut.
    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    LoopbackHttpServer server;
    // Opening the panel also asks for the model list; only the questions are counted.
    QList<QByteArray> sent;
    server.handler = [&](const LoopbackHttpServer::Request& request) {
        if (!request.path().endsWith("/chat/completions"))
            return LoopbackHttpServer::Response::json(QJsonObject {{"data", QJsonArray()}});
        sent.append(request.body);
        if (sent.size() == 1)
            return LoopbackHttpServer::Response::stream(
                {LoopbackLLMService::event("Two plus two "), LoopbackLLMService::event("is four."), "data: [DONE]\n\n"},
                150);
        return LoopbackHttpServer::Response::stream({LoopbackLLMService::event("Five."), "data: [DONE]\n\n"});
    };
    TolvaneProcess app(home.path());
    {
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
        // Option-Shift-Space opens the chat panel (Control alone is the dictation key).
        Shortcut {ModifierFlag::option | ModifierFlag::shift, 49, "Space"}.save(settings, Shortcut::chatPanelPrefix);
        LLMRefiner refiner(settings, Keychain::shared(), ServiceHTTP::shared().session());
        const LLMRefiner::Configuration service(server.url("/v1").toString(), "sk-desktop", "chat-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    }

    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pressChatShortcut();
    std::optional<QString> panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = panelWindow()).has_value(); }, 20000)) << app.log().toStdString();
    // On every workspace.
    EXPECT_EQ(run("xprop", {"-id", *panel, "_NET_WM_DESKTOP"}), "_NET_WM_DESKTOP(CARDINAL) = 4294967295");

    // Typing goes straight into the composer, with no click first.
    waitUntil([] { return false; }, 500);
    ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "What is two plus two"}));
    ASSERT_TRUE(run("xdotool", {"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 20000)) << app.log().toStdString();
    EXPECT_EQ(messagesOf(sent[0]).last()["content"].toString(), "What is two plus two");

    // The streamed answer ends up saved with its conversation.
    const QString conversations = home.path() + "/data/Tolvane/chat-history/conversations";
    const auto savedAnswer = [&] {
        for (const QFileInfo& file : QDir(conversations).entryInfoList({"*.json"}, QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("Two plus two is four."))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(savedAnswer, 20000)) << app.log().toStdString();

    // Clicking another window hides the panel. The other window goes below the panel, which covers
    // most of the screen; a new window may take the focus when it appears, so the panel is opened
    // again before the click when it went away.
    QProcess other;
    other.start(helperBinary("key_target"), {});
    ASSERT_TRUE(other.waitForStarted());
    std::optional<QString> otherWindow;
    // Its one shown window: the toolkit's hidden leader window has the same name.
    ASSERT_TRUE(waitUntil([&] {
        const auto found = run("xdotool", {"search", "--onlyvisible", "--name", "^key_target$"});
        if (found && !found->isEmpty())
            otherWindow = found->split('\n').first();
        return otherWindow.has_value();
    }, 20000));
    run("xdotool", {"windowsize", *otherWindow, "300", "60", "windowmove", *otherWindow, "0", "730"});
    waitUntil([] { return false; }, 500);
    if (!panelWindow()) {
        pressChatShortcut();
        ASSERT_TRUE(waitUntil([&] { return (panel = panelWindow()).has_value(); }, 20000));
        waitUntil([] { return false; }, 500);
    }
    ASSERT_EQ(run("xdotool", {"getwindowfocus"}), panel) << "the panel has the focus before the click";
    run("xdotool", {"mousemove", "--window", *otherWindow, "150", "30", "click", "1"});
    EXPECT_TRUE(waitUntil([] { return !panelWindow().has_value(); }, 20000)) << "the panel stays after a click elsewhere";
    other.kill();
    other.waitForFinished();

    // After a restart the conversation is listed: opening its row and asking again sends it along.
    app.stop();
    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pressChatShortcut();
    ASSERT_TRUE(waitUntil([&] { return (panel = panelWindow()).has_value(); }, 20000));
    waitUntil([] { return false; }, 500);
    // The first row of the sidebar, below its new-chat button and heading.
    run("xdotool", {"mousemove", "--window", *panel, "120", "112", "click", "1"});
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "And three"}));
    ASSERT_TRUE(run("xdotool", {"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }, 20000)) << app.log().toStdString();
    const QJsonArray messages = messagesOf(sent[1]);
    ASSERT_EQ(messages.size(), 4) << QJsonDocument(messages).toJson().toStdString();
    EXPECT_EQ(messages[1]["content"].toString(), "What is two plus two");
    EXPECT_EQ(messages[2]["content"].toString(), "Two plus two is four.");
    EXPECT_EQ(messages[3]["content"].toString(), "And three");

    // The next test finds the desktop as it was: the pointer back in the middle of the screen.
    app.stop();
    run("xdotool", {"mousemove", "640", "400"});
}
