#include "Features/Settings/Panes/SpeechSettingsPane.h"

#include "Fakes/FakeKeychain.h"
#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Speech/Providers/AppleSpeechProvider.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/LoopbackWebSocketServer.h"
#include "Support/Screenshots.h"
#include "Support/SpeechSamples.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SpeechPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        make();
    }
    void TearDown() override
    {
        pane.reset();
        UserDefaults::standard().remove("interfaceLanguage");
    }
    void make()
    {
        pane = std::make_unique<SpeechSettingsPane>(defaults, keychain);
        pane->resize(860, 1000);
        pane->show();
        QApplication::processEvents();
    }
    ServiceCardView& card(const QString& id)
    {
        for (ServiceCardView* each : pane->services().cards())
            if (each->id() == id)
                return *each;
        ADD_FAILURE() << "no card " << id.toStdString();
        return *pane->services().cards().first();
    }
    ServiceCardView& selectedCard()
    {
        for (ServiceCardView* each : pane->services().cards())
            if (each->isSelected())
                return *each;
        return *pane->services().cards().first();
    }
    void choose(const QString& id)
    {
        QTest::mouseClick(card(id).findChild<QToolButton*>("serviceTitle"), Qt::LeftButton);
        QApplication::processEvents();
    }
    void press(const char* name)
    {
        QAbstractButton* button = selectedCard().findChild<QAbstractButton*>(name);
        if (!button)
            button = pane->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Replaces a field's text by typing, as a person would.
    void type(const char* field, const QString& text)
    {
        auto* edit = pane->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << field;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    QString feedback() const { return pane->feedbackLabel().text(); }
    bool waitForTestEnd(int timeoutMs = 20000)
    {
        return DesktopTools::waitUntil([&] { return !pane->presentation().isTesting(); }, timeoutMs);
    }

    UserDefaults defaults;
    FakeKeychain keychain;
    std::unique_ptr<SpeechSettingsPane> pane;
};

} // namespace

TEST_F(SpeechPane, UploadServiceTestShowsTheServicesTextItsRefusalOrTheCancel)
{
    LoopbackHttpServer server;
    choose("groq");
    press("configureService");
    type("endpoint", server.url("/openai/v1/audio/transcriptions").toString());
    type("apiKey", "sk-loopback");
    EXPECT_EQ(pane->findChild<QLineEdit*>("apiKey")->echoMode(), QLineEdit::Password);

    server.enqueue(LoopbackHttpServer::Response::json(QJsonObject{{"text", "hello from the upload server"}}));
    press("testService");
    EXPECT_EQ(feedback(), "Testing recognition…");
    EXPECT_EQ(selectedCard().testButton()->text(), "Testing…");
    ASSERT_TRUE(waitForTestEnd());
    EXPECT_EQ(feedback(), "Recognized sample: hello from the upload server");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), QByteArray("Bearer sk-loopback"));
    EXPECT_TRUE(selectedCard().testButton()->isEnabled());

    server.enqueue(LoopbackHttpServer::Response::json(QJsonObject{{"error", "bad key"}}, 401));
    press("testService");
    ASSERT_TRUE(waitForTestEnd());
    EXPECT_EQ(feedback(), "Service access denied (HTTP 401). Check the key and model permissions.");

    LoopbackHttpServer::Response silent;
    silent.silent = true;
    server.enqueue(silent);
    press("testService");
    ASSERT_TRUE(server.waitForRequests(3));
    pane->cancelTest();
    EXPECT_EQ(feedback(), "Test cancelled. Saved settings are unchanged.");
    EXPECT_EQ(selectedCard().testButton()->text(), "Test");
    EXPECT_TRUE(selectedCard().testButton()->isEnabled());
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return server.openConnectionCount() == 0; }))
        << "the request is abandoned";
    EXPECT_EQ(feedback(), "Test cancelled. Saved settings are unchanged.") << "nothing follows a cancel";

    // Nothing was saved by testing; a file transcription refuses the test.
    EXPECT_TRUE(keychain.items.isEmpty());
    pane->canTestRecognition = [] { return false; };
    press("testService");
    EXPECT_EQ(feedback(), "A file transcription is running. Cancel it or wait before testing recognition.");
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(SpeechPane, StreamingServiceTestShowsTheServicesText)
{
    LoopbackWebSocketServer server;
    server.onMessage = [](LoopbackWebSocketServer::Connection& connection,
                          const LoopbackWebSocketServer::Message& message) {
        if (message.binary)
            return;
        const QJsonObject header = message.json()["header"].toObject();
        const QString task = header["task_id"].toString();
        const auto event = [&](const QString& name, const QJsonObject& payload = {}) {
            connection.sendJson({{"header", QJsonObject{{"task_id", task}, {"event", name}, {"attributes", QJsonObject()}}},
                                 {"payload", payload}});
        };
        if (header["action"] == "run-task") {
            event("task-started");
        } else if (header["action"] == "finish-task") {
            const QJsonObject sentence{{"sentence_id", 1}, {"text", "streamed hello"}, {"sentence_end", true}};
            event("result-generated", {{"output", QJsonObject{{"sentence", sentence}}}});
            event("task-finished");
        }
    };
    choose("qwen");
    press("configureService");
    type("endpoint", server.url("/api-ws/v1/inference").toString());
    type("apiKey", "sk-stream");
    press("testService");
    ASSERT_TRUE(waitForTestEnd());
    EXPECT_EQ(feedback(), "Recognized sample: streamed hello");
    ASSERT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.connection().request.rawHeader("Authorization"), QByteArray("Bearer sk-stream"));
}

TEST_F(SpeechPane, SavedKeyComesBackMaskedAndNeverAsText)
{
    choose("groq");
    press("configureService");
    type("apiKey", "sk-secret-123");
    press("saveConfiguration");
    EXPECT_EQ(feedback(), "");
    make();
    auto* key = pane->findChild<QLineEdit*>("apiKey");
    EXPECT_EQ(key->text(), "sk-secret-123");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    for (QLabel* label : pane->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("sk-secret")) << label->objectName().toStdString();
    EXPECT_FALSE(defaults.data(SpeechConfigurationStore::storeKey)->contains("sk-secret"));
}

// The real recogniser under sanitizers on a busy machine takes longer than the application waits for
// its final answer; this test is about what it recognises, so its waits are stretched.
class PatientScheduler final : public Scheduler {
public:
    double uptime() const override { return MainScheduler::shared().uptime(); }
    void async(std::function<void()> work) override { MainScheduler::shared().async(std::move(work)); }
    WorkItem after(double seconds, std::function<void()> work) override
    {
        return MainScheduler::shared().after(seconds * 6, std::move(work));
    }
};

TEST_F(SpeechPane, SystemRecognizerTestShowsTheSampleText)
{
    static PatientScheduler patient;
    pane->presentation().makeTest = [] {
        return SpeechRecognitionTest::make(
            [](const SpeechConfiguration&, const QLocale& locale, std::shared_ptr<SerialQueue> queue) {
                return AppleSpeechProvider::make(locale, std::move(queue), false, SystemSpeechRecognizer::make,
                                                 patient);
            },
            patient);
    };
    press("testService");
    ASSERT_TRUE(waitForTestEnd(240000));
    ASSERT_TRUE(feedback().startsWith("Recognized sample: ")) << feedback().toStdString();
    EXPECT_GE(SpeechSamples::wordsFound("hello this is a test of speech recognition", feedback()), 6)
        << feedback().toStdString();
}

TEST(SpeechPaneScreenshots, EnglishAndChineseInLightAndDark)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            UserDefaults defaults;
            FakeKeychain keychain;
            SpeechSettingsPane pane(defaults, keychain);
            pane.setAutoFillBackground(true);
            pane.resize(860, 1500);
            pane.show();
            pane.presentation().select("apple-on-device");
            QApplication::processEvents();
            Screenshots::save(pane, QString("speech-pane-%1-%2").arg(language, dark ? "dark" : "light"));
            pane.presentation().select("qwen");
            pane.presentation().toggleDetails();
            pane.presentation().useWorkspaceEndpoint("bad workspace", 0);
            QApplication::processEvents();
            auto* scroll = pane.findChild<QScrollArea*>();
            scroll->verticalScrollBar()->setValue(260);
            QApplication::processEvents();
            Screenshots::save(pane, QString("speech-pane-editor-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    UserDefaults::standard().remove("interfaceLanguage");
}
