#include "Features/Hotkey/Shortcut.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Platform/ModifierFlags.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/TolvaneProcess.h"
#include "Support/PasteTargetProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

std::optional<QString> panelWindow()
{
    const std::optional<QString> icon = trayIconWindow();
    for (const QString& window : visibleTolvaneWindows())
        if (window != icon)
            return window;
    return std::nullopt;
}

QSize windowSize(const QString& window)
{
    const auto geometry = run("xdotool", { "getwindowgeometry", "--shell", window });
    if (!geometry)
        return {};
    const auto value = [&](const char* name) {
        const QRegularExpressionMatch match = QRegularExpression(QString("%1=(\\d+)").arg(name)).match(*geometry);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return { value("WIDTH"), value("HEIGHT") };
}

std::optional<QString> compactCard()
{
    for (const QString& window : visibleTolvaneWindows())
        if (windowSize(window) == QSize(560, 142))
            return window;
    return std::nullopt;
}

void click(const QString& window, QPoint at)
{
    run("xdotool", { "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1" });
}

void pressSelectionShortcut()
{
    sendKeys({ "down:Alt_L", "down:Shift_L", "down:space", "up:space", "up:Shift_L", "up:Alt_L" });
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace

TEST(SelectionAssistantDesktop, AChipAnswersAndReplaceTypesTheResultOnlyOverTheSameSelection)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    LoopbackHttpServer server;
    // The card also asks for the model list; only answers are counted.
    QList<QByteArray> sent;
    server.handler = [&](const LoopbackHttpServer::Request& request) {
        if (!request.path().endsWith("/chat/completions"))
            return LoopbackHttpServer::Response::json(QJsonObject { { "data", QJsonArray() } });
        sent.append(request.body);
        if (sent.size() == 1)
            return LoopbackHttpServer::Response::stream({ LoopbackLLMService::event("Bonjour "),
                                                            LoopbackLLMService::event("le monde"), "data: [DONE]\n\n" },
                100);
        return LoopbackHttpServer::Response::stream({ LoopbackLLMService::event("Salut le monde"), "data: [DONE]\n\n" });
    };
    TolvaneProcess app(home.path());
    {
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
        // Option-Shift-Space opens the selection assistant (Control alone is the dictation key).
        Shortcut { ModifierFlag::option | ModifierFlag::shift, 49, "Space" }.save(
            settings, Shortcut::selectionAssistantPrefix);
        LLMRefiner refiner(settings, Keychain::shared(), ServiceHTTP::shared().session());
        const LLMRefiner::Configuration service(server.url("/v1").toString(), "sk-desktop", "chat-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    }

    PasteTarget editor(PasteTarget::Accessible::yes, { "--colours" });
    ASSERT_TRUE(editor.waitFor("ready")) << editor.seen.join('\n').toStdString();
    editor.send("set-clipboard");
    ASSERT_TRUE(editor.waitFor("clipboard-set"));
    editor.send("select-all");
    ASSERT_TRUE(editor.waitFor("selected"));

    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pause(1000);

    // The shortcut opens the card beside the selection; the first chip runs on it.
    pressSelectionShortcut();
    std::optional<QString> panel;
    // The card opens compact; a short-lived window (the listening pill) can show before it.
    ASSERT_TRUE(waitUntil([&] { return (panel = compactCard()).has_value(); }, 20000)) << app.log().toStdString();
    pause(500);
    click(*panel, { 60, 52 });
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 20000)) << app.log().toStdString();
    const QJsonArray messages = QJsonDocument::fromJson(sent.at(0))["messages"].toArray();
    EXPECT_TRUE(messages.last()["content"].toString().contains("\"selection\":\"Hello world\""))
        << QJsonDocument(messages).toJson().toStdString();
    pause(1500);
    const QSize grown = windowSize(*panel);
    EXPECT_EQ(grown, QSize(560, 420));

    // Replace pastes the answer over the selection and gives the clipboard back.
    click(*panel, { grown.width() - 80, grown.height() - 19 });
    ASSERT_TRUE(editor.waitFor("text:Bonjour le monde", 10000))
        << editor.seen.join('\n').toStdString() << app.log().toStdString();
    EXPECT_TRUE(waitUntil([] { return !panelWindow().has_value(); }, 10000)) << "the card closes after a paste";
    pause(1500);
    editor.send("dump-clipboard");
    EXPECT_EQ(editor.waitFor("clipboard-text:"), QString("before ✓ clipboard"));
    EXPECT_EQ(editor.waitFor("clipboard-image:"), QString("8x6:#c81e28"));

    // With the selection changed before Replace, nothing is typed and the card stays.
    editor.send("select-all");
    ASSERT_TRUE(editor.waitFor("selected"));
    pause(500);
    pressSelectionShortcut();
    ASSERT_TRUE(waitUntil([&] { return (panel = compactCard()).has_value(); }, 20000)) << app.log().toStdString();
    pause(1000);
    click(*panel, { 60, 52 });
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }, 20000)) << app.log().toStdString();
    pause(1500);
    editor.send("select-first-word");
    ASSERT_TRUE(editor.waitFor("selected-first-word"));
    const QSize card = windowSize(*panel);
    click(*panel, { card.width() - 80, card.height() - 19 });
    pause(2000);
    editor.send("dump-clipboard");
    ASSERT_TRUE(editor.waitFor("clipboard-text:"));
    EXPECT_EQ(editor.fieldText(), "Bonjour le monde");
    EXPECT_TRUE(panelWindow().has_value()) << "the card stays with its result";
}

// Text selected in a GTK 3 text view, read through GTK's own accessibility, is what the card
// works on.
TEST(SelectionAssistantDesktop, TheCardWorksOnTextSelectedInAGtkTextView)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    LoopbackHttpServer server;
    QList<QByteArray> sent;
    server.handler = [&](const LoopbackHttpServer::Request& request) {
        if (!request.path().endsWith("/chat/completions"))
            return LoopbackHttpServer::Response::json(QJsonObject { { "data", QJsonArray() } });
        sent.append(request.body);
        return LoopbackHttpServer::Response::stream({ LoopbackLLMService::event("Bonjour"), "data: [DONE]\n\n" });
    };
    TolvaneProcess app(home.path());
    {
        AppPaths::makePrivateFolder(QFileInfo(app.defaultsPath()).path());
        UserDefaults settings(app.defaultsPath());
        settings.setString("interfaceLanguage", "en");
        Shortcut { ModifierFlag::option | ModifierFlag::shift, 49, "Space" }.save(
            settings, Shortcut::selectionAssistantPrefix);
        LLMRefiner refiner(settings, Keychain::shared(), ServiceHTTP::shared().session());
        const LLMRefiner::Configuration service(server.url("/v1").toString(), "sk-desktop", "chat-model",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 1024,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("loopback", "Loopback", service, true, true), std::nullopt);
    }

    PasteTarget editor("gtk_target", { "--focus", "view", "--view-text", "Hello GTK world" });
    ASSERT_TRUE(editor.waitFor("ready")) << editor.seen.join('\n').toStdString();
    editor.send("select-view:6:9");
    ASSERT_TRUE(editor.waitFor("selected"));

    app.start();
    ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
    pause(1000);
    // GTK marks a control focused only while its window is active, as it is when a user presses the
    // shortcut there; the tray's arrival may have moved the focus.
    const auto windows = run("xdotool", { "search", "--onlyvisible", "--pid", QString::number(editor.pid()) });
    ASSERT_TRUE(windows && !windows->trimmed().isEmpty());
    run("xdotool", { "windowactivate", "--sync", windows->trimmed().split('\n').last() });
    editor.send("activate");
    ASSERT_TRUE(editor.waitFor("ready")) << editor.seen.join('\n').toStdString();
    pressSelectionShortcut();
    std::optional<QString> panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = compactCard()).has_value(); }, 20000)) << app.log().toStdString();
    pause(500);
    click(*panel, { 60, 52 });
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 20000)) << app.log().toStdString();
    const QJsonArray messages = QJsonDocument::fromJson(sent.at(0))["messages"].toArray();
    EXPECT_TRUE(messages.last()["content"].toString().contains("\"selection\":\"GTK\""))
        << editor.seen.join('\n').toStdString() << app.log().toStdString();
}
