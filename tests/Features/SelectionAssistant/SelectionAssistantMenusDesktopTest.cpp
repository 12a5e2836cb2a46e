#include "Features/Hotkey/Shortcut.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/AppPaths.h"
#include "Platform/Keychain.h"
#include "Platform/ModifierFlags.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/PasteTargetProcess.h"
#include "Support/TolvaneProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

// The real application with a loopback chat service, opened on the selection of a text field.
class SelectionCardDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/desktop-session";
        server.handler = [&](const LoopbackHttpServer::Request& request) {
            if (!request.path().endsWith("/chat/completions"))
                return LoopbackHttpServer::Response::json(QJsonObject { { "data", QJsonArray() } });
            const QJsonArray messages = QJsonDocument::fromJson(request.body)["messages"].toArray();
            const QJsonValue content = messages.last()["content"];
            const QString instruction = QJsonDocument::fromJson(content.toString().toUtf8())["instruction"].toString();
            instructions.append(instruction.isEmpty() ? QJsonDocument(messages).toJson() : instruction);
            return LoopbackHttpServer::Response::stream({ LoopbackLLMService::event("Done"), "data: [DONE]\n\n" });
        };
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
        ASSERT_TRUE(editor.waitFor("ready")) << editor.seen.join('\n').toStdString();
        editor.send("select-all");
        ASSERT_TRUE(editor.waitFor("selected"));
        editorWindow = activeWindow();
        app.start();
        ASSERT_TRUE(waitUntil([] { return trayIconWindow().has_value(); }, 30000)) << app.log().toStdString();
        pause(1000);
        sendKeys({ "down:Alt_L", "down:Shift_L", "down:space", "up:space", "up:Shift_L", "up:Alt_L" });
        ASSERT_TRUE(waitUntil([&] { return newWindows().size() == 1; }, 20000)) << app.log().toStdString();
        panel = newWindows().first();
        known.append(panel);
        pause(500);
        ASSERT_EQ(activeWindow(), panel) << "the card has the keyboard";
    }

    static void pause(int ms)
    {
        waitUntil([] { return false; }, ms);
    }
    static QString activeWindow() { return run("xdotool", { "getactivewindow" }).value_or(QString()); }
    static QSize windowSize(const QString& window)
    {
        const auto geometry = run("xdotool", { "getwindowgeometry", "--shell", window }).value_or(QString());
        const auto value = [&](const char* name) {
            return QRegularExpression(QString("%1=(\\d+)").arg(name)).match(geometry).captured(1).toInt();
        };
        return { value("WIDTH"), value("HEIGHT") };
    }
    // Visible windows of the application other than its tray icon and the ones already known.
    QStringList newWindows() const
    {
        QStringList windows = visibleTolvaneWindows();
        const std::optional<QString> icon = trayIconWindow();
        windows.removeIf([&](const QString& window) { return window == icon || known.contains(window); });
        return windows;
    }
    void mouse(const QString& window, QPoint at, std::optional<int> button = 1)
    {
        QStringList arguments { "mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()) };
        if (button)
            arguments << "click" << QString::number(*button);
        run("xdotool", arguments);
    }
    static void type(const QString& word)
    {
        QStringList keys;
        for (const QChar c : word)
            keys << "down:" + QString(c) << "up:" + QString(c);
        sendKeys(keys);
    }
    static void press(const QString& key) { sendKeys({ "down:" + key, "up:" + key }); }
    // Somewhere on the context badge, right after the card's title.
    static QPoint badge()
    {
        QFont font;
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        return { 14 + QFontMetrics(font).horizontalAdvance("Selection Assistant") + 6 + 16, 24 };
    }

    ToolkitAccessibility accessibility;
    QTemporaryDir home;
    LoopbackHttpServer server;
    TolvaneProcess app { home.path() };
    PasteTarget editor { PasteTarget::Accessible::yes, { "--colours" } };
    QString editorWindow;
    QString panel;
    QStringList known;
    QStringList instructions;
};

TEST_F(SelectionCardDesktop, ThePreviewLeavesTheKeyboardToTheCardAndAPinnedOneClosesOnAClickElsewhere)
{
    mouse(panel, badge(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return newWindows().size() == 1; }, 5000)) << "the hover preview opens";
    const QString preview = newWindows().first();
    EXPECT_EQ(windowSize(preview), QSize(380, 240));
    EXPECT_EQ(activeWindow(), panel) << "the preview takes no focus";
    type("shorter");
    press("Return");
    ASSERT_TRUE(waitUntil([&] { return !instructions.isEmpty(); }, 20000)) << app.log().toStdString();
    EXPECT_EQ(instructions.first(), "shorter") << "typed into the card's input while the preview showed";

    // Away from the badge the preview closes; a click pins it, a click elsewhere closes it.
    mouse(panel, { 500, 380 }, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return newWindows().isEmpty(); }, 5000)) << "the preview closes after leaving";
    mouse(panel, badge());
    ASSERT_TRUE(waitUntil([&] { return newWindows().size() == 1; }, 5000)) << "a click pins the preview at once";
    pause(700);
    EXPECT_EQ(newWindows().size(), 1) << "a pinned preview stays without the pointer on the badge";
    mouse(editorWindow, { 20, 20 });
    EXPECT_TRUE(waitUntil([&] { return newWindows().isEmpty(); }, 5000)) << "a click elsewhere closes it";
}

TEST_F(SelectionCardDesktop, TheEditorTakesTheKeysWhileOpenAndEscapeClosesOnlyIt)
{
    // The first chip's context menu, then "Edit…".
    mouse(panel, { 60, 52 }, 3);
    ASSERT_TRUE(waitUntil([&] { return newWindows().size() == 1; }, 5000)) << "the chip's menu opens";
    known.append(newWindows());
    press("Down");
    press("Return");
    QString dialog;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList windows = newWindows();
            for (const QString& window : windows)
                if (windowSize(window) == QSize(440, 340))
                    dialog = window;
            return !dialog.isEmpty();
        },
        5000))
        << app.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == dialog; }, 5000));

    type("shorter");
    press("Escape");
    ASSERT_TRUE(waitUntil([&] { return !visibleTolvaneWindows().contains(dialog); }, 5000))
        << "Escape closes the editor";
    pause(500);
    EXPECT_TRUE(visibleTolvaneWindows().contains(panel)) << "and only the editor";
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == panel; }, 5000));
    press("Return");
    pause(1000);
    EXPECT_TRUE(instructions.isEmpty()) << "nothing typed into the editor reached the card";

    type("longer");
    press("Return");
    ASSERT_TRUE(waitUntil([&] { return !instructions.isEmpty(); }, 20000)) << app.log().toStdString();
    EXPECT_EQ(instructions.first(), "longer") << "the card's input has the keyboard again";
    QFile defaults(app.defaultsPath());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_FALSE(defaults.readAll().contains(SelectionInstructions::overridesKey.toUtf8())) << "Escape saved nothing";
}

} // namespace
