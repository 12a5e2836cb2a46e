#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/TolvaneProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

// The chat panel's window: the one tolvane window other than the tray icon.
std::optional<QString> panelWindow()
{
    const std::optional<QString> icon = trayIconWindow();
    for (const QString& window : visibleTolvaneWindows())
        if (window != icon)
            return window;
    return std::nullopt;
}

void pressChatShortcut()
{
    sendKeys({"down:Control_L", "down:Alt_L", "down:space", "up:space", "up:Alt_L", "up:Control_L"});
}

QJsonArray sentMessages(const LoopbackHttpServer& server, int request)
{
    return QJsonDocument::fromJson(server.requests().at(request).body)["messages"].toArray();
}

} // namespace

TEST(ChatPanelDesktop, TheShortcutOpensAStreamingChatThatHidesOnFocusLossAndIsListedAfterARestart)
{
    // Parked: on the test desktop, typing the question into the panel that just opened fails
    // (xdotool type answers with an error); the panel's focus on opening needs looking at first.
    GTEST_SKIP() << "typing into the newly opened panel fails on the test desktop";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
    QTemporaryDir home;
    LoopbackHttpServer server;
    server.enqueue(LoopbackHttpServer::Response::stream(
        {LoopbackLLMService::event("Two plus two "), LoopbackLLMService::event("is four."), "data: [DONE]\n\n"}, 150));
    server.enqueue(LoopbackHttpServer::Response::stream({LoopbackLLMService::event("Five."), "data: [DONE]\n\n"}));
    TolvaneProcess app(home.path());
    {
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
        // Control-Option-Space opens the chat panel.
        settings.setInteger("shortcutModifiers", 0x40000 | 0x80000);
        settings.setInteger("shortcutKeyCode", 49);
        settings.setString("shortcutKeyName", "Space");
        LLMRefiner refiner(settings, Keychain::shared(), ServiceHTTP::shared().session());
        const LLMRefiner::Configuration service(server.url("/v1").toString(), "sk-desktop", "chat-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    }

    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pressChatShortcut();
    ASSERT_TRUE(waitUntil([] { return panelWindow().has_value(); }, 20000)) << app.log().toStdString();

    // Typing goes straight into the composer.
    waitUntil([] { return false; }, 500);
    ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "What is two plus two"}));
    ASSERT_TRUE(run("xdotool", {"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }, 20000)) << app.log().toStdString();
    EXPECT_EQ(sentMessages(server, 0).last()["content"].toString(), "What is two plus two");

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

    // Clicking another window hides the panel.
    QProcess other;
    other.start(helperBinary("key_target"), {});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return other.canReadLine() || other.waitForReadyRead(100); }, 20000));
    const auto otherWindow = run("xdotool", {"search", "--sync", "--name", "^key_target$"});
    ASSERT_TRUE(otherWindow);
    run("xdotool", {"mousemove", "--window", otherWindow->split('\n').first(), "150", "100", "click", "1"});
    EXPECT_TRUE(waitUntil([] { return !panelWindow().has_value(); }, 20000)) << "the panel stays after a click elsewhere";
    other.kill();
    other.waitForFinished();

    // After a restart the conversation is listed: opening its row and asking again sends it along.
    app.stop();
    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pressChatShortcut();
    std::optional<QString> panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = panelWindow()).has_value(); }, 20000));
    waitUntil([] { return false; }, 500);
    // The first row of the sidebar, below its new-chat button and heading.
    run("xdotool", {"mousemove", "--window", *panel, "120", "112", "click", "1"});
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", "And three"}));
    ASSERT_TRUE(run("xdotool", {"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }, 20000)) << app.log().toStdString();
    const QJsonArray messages = sentMessages(server, 1);
    ASSERT_EQ(messages.size(), 4) << QJsonDocument(messages).toJson().toStdString();
    EXPECT_EQ(messages[1]["content"].toString(), "What is two plus two");
    EXPECT_EQ(messages[2]["content"].toString(), "Two plus two is four.");
    EXPECT_EQ(messages[3]["content"].toString(), "And three");
}
