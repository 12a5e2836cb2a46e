#include "Features/FileTranscription/FileTranscriptionPane.h"

#include "Fakes/FakeKeychain.h"
#include "Features/FileTranscription/BinaryByteCount.h"
#include "Features/FileTranscription/FileDropView.h"
#include "Features/FileTranscription/FileMediaPreviewView.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/MediaSamples.h"
#include "Support/Screenshots.h"
#include "Support/SpeechSamples.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Phase = FileTranscriptionPhase;
using Provider = SpeechConfiguration::Provider;
using DesktopTools::waitUntil;

const QString spoken = QStringLiteral("the weather is nice today");

class FileTranscriptionPaneTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* media = nullptr;
    static inline QTemporaryDir* temporary = nullptr;

    static QString source(const QString& name) { return media->filePath(name); }

    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        temporary = new QTemporaryDir;
        qputenv("TMPDIR", QFile::encodeName(temporary->path()));
        using MediaSamples::ffmpeg;
        ASSERT_TRUE(SpeechSamples::speak(spoken, source("speech.wav")));
        ASSERT_TRUE(ffmpeg({"-i", source("speech.wav"), "-c:a", "libmp3lame", "-b:a", "64k", source("speech.mp3")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x64:d=3", "-i", source("speech.wav"), "-map", "0:v",
                            "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                            source("speech.mp4")}));
        // Three audio tracks of 75.5 s; the first cannot be decoded, so the second is transcribed.
        QStringList three;
        for (int frequency : {300, 600, 900})
            three << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:sample_rate=16000:duration=75.5").arg(frequency);
        three << "-map" << "0:a" << "-map" << "1:a" << "-map" << "2:a" << "-c:a" << "aac" << source("three.mov");
        ASSERT_TRUE(ffmpeg(three));
        ASSERT_TRUE(MediaSamples::breakTrack(source("three.mov"), 0));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono:d=140", "-c:a", "pcm_s16le",
                            source("silence140.wav")}));
    }
    static void TearDownTestSuite()
    {
        delete media;
        delete temporary;
        qunsetenv("TMPDIR");
    }

    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        uploads.handler = [this](const LoopbackHttpServer::Request&) { return answer(); };
        useGroq();
        make();
    }
    ~FileTranscriptionPaneTest() override
    {
        host.reset();
        service.reset();
        QDir(FileMediaReader::temporaryRoot()).removeRecursively();
        UserDefaults::standard().remove("interfaceLanguage");
    }

    void make()
    {
        host.reset();
        service = std::make_unique<FileTranscriptionService>(
            speech, *history, defaults, [this] { return http.makeSession({60, 180}); }, nullptr,
            [](std::function<void(bool)> completion) { completion(true); });
        service->onWillStart = [this] { ++starts; };
        // The pane sits in a window of its own, as on the settings window's page.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new FileTranscriptionPane(*service);
        layout->addWidget(pane);
        host->resize(900, 1200);
        host->show();
        QCoreApplication::processEvents();
    }

    SpeechConfiguration groq() const
    {
        return {"groq", "Groq", Provider::groq, uploads.url("/openai/v1/audio/transcriptions").toString(),
                "whisper-large-v3-turbo", "gsk-test", true, std::nullopt};
    }
    void useGroq() { ASSERT_EQ(speech.save(groq(), true), std::nullopt); }

    // The upload service's answer: the transcript, and timed passages when the test gives some.
    LoopbackHttpServer::Response answer()
    {
        QJsonObject body{{"text", " " + transcript + " "}};
        if (!passages.isEmpty())
            body["segments"] = passages;
        return LoopbackHttpServer::Response::json(body);
    }

    static QUrl file(const QString& name) { return QUrl::fromLocalFile(source(name)); }

    // Drops the URLs on the drop area as a drag from a file manager would.
    bool dropURLs(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        FileDropView& target = pane->dropView();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    }
    bool reach(Phase phase, int timeoutMs = 60000)
    {
        return waitUntil([&] { return service->phase() == phase; }, timeoutMs);
    }
    // Drops the file and waits until its transcription is saved.
    void transcribe(const QString& name)
    {
        dropURLs({file(name)});
        ASSERT_TRUE(reach(Phase::succeeded)) << service->errorMessage().value_or("").toStdString();
    }
    static bool shown(const QWidget& widget) { return !widget.isHidden(); }

    QTemporaryDir data;
    UserDefaults defaults;
    FakeKeychain keychain;
    SpeechConfigurationStore speech{defaults, keychain};
    std::unique_ptr<VoiceHistoryStore> history = std::make_unique<VoiceHistoryStore>(data.filePath("history/voice-history-v1.json"));
    ServiceHTTP http{MainScheduler::shared()};
    LoopbackHttpServer uploads;
    QString transcript = spoken;
    QJsonArray passages;
    int starts = 0;
    std::unique_ptr<FileTranscriptionService> service;
    std::unique_ptr<QWidget> host;
    FileTranscriptionPane* pane = nullptr;
};

} // namespace

TEST_F(FileTranscriptionPaneTest, FirstDisplayInvitesADropAndHidesTheResult)
{
    EXPECT_EQ(pane->dropPromptLabel().text(), "Drop an audio or video file here");
    EXPECT_EQ(pane->dropDetailsLabel().text(), "MP3 · WAV · M4A · FLAC · MP4 · MOV · M4V");
    EXPECT_EQ(pane->dropHintLabel().text(), "Transcription starts automatically after the file is checked.");
    EXPECT_TRUE(shown(pane->dropHintLabel()));
    EXPECT_EQ(pane->dropHeight(), 220);
    EXPECT_EQ(pane->dropView().height(), 220);
    EXPECT_EQ(pane->chooseButton().text(), "Choose File…");
    EXPECT_FALSE(shown(pane->resultArea()));
    EXPECT_FALSE(shown(pane->reviewArea()));
    EXPECT_FALSE(shown(pane->previewView()));
    EXPECT_FALSE(shown(pane->statusText()));
    EXPECT_FALSE(shown(pane->progressBar()));
    EXPECT_FALSE(shown(pane->cancelButton()));
    EXPECT_FALSE(shown(pane->retryButton()));
    EXPECT_FALSE(shown(pane->errorText()));
    EXPECT_EQ(pane->serviceText().text(), "Groq · whisper-large-v3-turbo");
    EXPECT_EQ(pane->resultText().toPlainText(), "Transcription will appear here.");
}

TEST_F(FileTranscriptionPaneTest, ADroppedFileIsInspectedThenTranscribedOnceWithoutAClick)
{
    EXPECT_TRUE(dropURLs({file("speech.mp3")}));
    ASSERT_EQ(service->phase(), Phase::inspecting);
    EXPECT_FALSE(shown(pane->statusText()));
    EXPECT_TRUE(shown(pane->progressBar()));
    EXPECT_TRUE(shown(pane->cancelButton()));
    EXPECT_TRUE(pane->cancelButton().isEnabled());
    EXPECT_FALSE(pane->chooseButton().isEnabled());
    EXPECT_FALSE(pane->dropView().dropEnabled());

    // Busy: another drop and the chooser are ignored.
    EXPECT_FALSE(dropURLs({file("speech.mp4")}));
    pane->chooseFile();
    EXPECT_EQ(pane->fileChooser(), nullptr);

    ASSERT_TRUE(reach(Phase::succeeded)) << service->errorMessage().value_or("").toStdString();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(uploads.requestCount(), 1);
    EXPECT_EQ(service->info()->url, file("speech.mp3"));
    EXPECT_EQ(pane->dropPromptLabel().text(), "speech.mp3");
    EXPECT_EQ(pane->chooseButton().text(), "Replace File…");
    EXPECT_EQ(pane->dropHeight(), 170);
    EXPECT_FALSE(shown(pane->dropHintLabel()));
    EXPECT_EQ(pane->statusText().text(), "Transcription complete · Saved to history");
    EXPECT_TRUE(shown(pane->resultArea()));
    EXPECT_FALSE(shown(pane->resultNoticeText())) << "a saved result needs no notice";
    EXPECT_EQ(pane->resultText().toPlainText(), spoken);
    EXPECT_FALSE(shown(pane->retrySaveButton()));
    EXPECT_EQ(history->records(false).first().text, spoken);

    QGuiApplication::clipboard()->setText("something else");
    pane->copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), spoken);
    EXPECT_EQ(pane->feedbackText().text(), "Copied");
    EXPECT_TRUE(shown(pane->feedbackText()));
    // A new choice hides the confirmation again.
    dropURLs({file("speech.wav")});
    EXPECT_FALSE(shown(pane->feedbackText()));
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(starts, 2);
}

TEST_F(FileTranscriptionPaneTest, AMovieWithThreeTracksNamesTheTrackItUses)
{
    dropURLs({file("three.mov")});
    ASSERT_TRUE(waitUntil([&] { return service->info().has_value(); }));
    const QString size = BinaryByteCount::string(QFileInfo(source("three.mov")).size());
    EXPECT_EQ(pane->dropDetailsLabel().text(),
              "MOV · 75.50 seconds · " + size + " · 3 audio tracks; using track 2.");
    EXPECT_EQ(pane->dropHeight(), 170);
    EXPECT_EQ(pane->chooseButton().text(), "Replace File…");
    ASSERT_TRUE(reach(Phase::succeeded)) << service->errorMessage().value_or("").toStdString();

    // The Groq checkbox belongs to Groq; a Qwen service adds its pace to the limits.
    EXPECT_TRUE(shown(pane->accurateGroqBox()));
    EXPECT_FALSE(pane->limitsText().text().contains("Qwen"));
    ASSERT_EQ(speech.save({"qwen", "Qwen", Provider::qwen, "wss://stream.example.com/api-ws/v1/inference",
                           "qwen-audio-3.1-asr-flash-streaming", "sk-test", true, std::nullopt},
                          true),
              std::nullopt);
    service->updateOptions({});
    EXPECT_FALSE(shown(pane->accurateGroqBox()));
    EXPECT_EQ(pane->serviceText().text(), "Qwen · qwen-audio-3.1-asr-flash-streaming");
    EXPECT_TRUE(pane->limitsText().text().endsWith(
        "\nQwen sends audio at playback speed; transcription takes approximately the audio duration."));
    EXPECT_EQ(pane->languageText().text(), "Language is detected by the speech service.");
    EXPECT_FALSE(shown(pane->recognitionText()));

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    pane->refresh();
    EXPECT_EQ(pane->dropDetailsLabel().text(), "MOV · 75.50 秒 · " + BinaryByteCount::string(QFileInfo(source("three.mov")).size())
                                                   + " · 3 条音轨；使用第 2 条。");
}

TEST_F(FileTranscriptionPaneTest, DoubtfulPassagesAreListedWithTheirTimesAndTickedIntoTheResult)
{
    passages = {QJsonObject{{"start", 0.0}, {"end", 5.0}, {"text", "sure"}},
                QJsonObject{{"start", 65.9}, {"end", 130.2}, {"text", "<b>maybe</b> music"}, {"no_speech_prob", 0.9}},
                QJsonObject{{"start", 3725.0}, {"end", 3730.0}, {"text", "rock & roll"}, {"no_speech_prob", 0.9}}};
    dropURLs({file("silence140.wav")});
    ASSERT_TRUE(reach(Phase::review)) << service->errorMessage().value_or("").toStdString();
    EXPECT_TRUE(shown(pane->reviewArea()));
    EXPECT_EQ(pane->resultNoticeText().text(), "Some passages need review. The result has not been saved to history.");
    EXPECT_TRUE(shown(pane->resultNoticeText()));
    EXPECT_EQ(pane->resultText().toPlainText(), "sure");

    const QList<QCheckBox*> boxes = pane->reviewRows().findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 2);
    const QList<QLabel*> titles = pane->reviewRows().findChildren<QLabel*>();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "01:05–02:10  <b>maybe</b> music");
    EXPECT_EQ(titles[0]->textFormat(), Qt::PlainText);
    // What is shown and read out, "&" included, though the label is the tick box's buddy.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(titles[1])->text(QAccessible::Name),
              QString("62:05–62:10  rock & roll"));
    EXPECT_FALSE(boxes[0]->isChecked());

    boxes[0]->click();
    EXPECT_EQ(service->result(), "sure\n\n<b>maybe</b> music");
    EXPECT_EQ(pane->resultText().toPlainText(), "sure\n\n<b>maybe</b> music");
    // Same passages: the rows stay, only their ticks follow.
    EXPECT_EQ(pane->reviewRows().findChildren<QCheckBox*>(), boxes);
    EXPECT_TRUE(boxes[0]->isChecked());
    // A click on the passage's text ticks it too.
    QTest::mouseClick(titles[1], Qt::LeftButton);
    EXPECT_TRUE(boxes[1]->isChecked());
    EXPECT_EQ(service->result(), "sure\n\n<b>maybe</b> music\n\nrock & roll");
    boxes[1]->click();

    pane->saveReviewedButton().click();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(history->records(false).first().text, "sure\n\n<b>maybe</b> music");
    EXPECT_FALSE(shown(pane->reviewArea()));
}

TEST_F(FileTranscriptionPaneTest, ChangingTheServiceAsksBeforeDroppingAResult)
{
    ASSERT_EQ(speech.save({"openai", "Whisper", Provider::openAI, uploads.url("/v1/audio/transcriptions").toString(),
                           "whisper-1", "sk-test", true, std::nullopt},
                          false),
              std::nullopt);
    transcribe("speech.mp3");
    pane->configureButton().click();
    QDialog* sheet = pane->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Recognition Settings");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(pane->profileChoice().window(), sheet);
    QComboBox& choice = pane->profileChoice();
    ASSERT_EQ(choice.itemText(0), "Follow Speech Settings");
    const int whisper = choice.findText("Whisper");
    ASSERT_GT(whisper, 0);

    // Refused: nothing changes and the pop-up goes back.
    choice.setCurrentIndex(whisper);
    choice.activated(whisper);
    QMessageBox* question = pane->optionQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Change recognition settings?");
    EXPECT_EQ(question->informativeText(),
              "Changing settings clears the current transcription and any passages awaiting review.");
    question->findChild<QPushButton*>("keepCurrentResult")->click();
    EXPECT_EQ(choice.currentIndex(), 0);
    EXPECT_EQ(service->options().profileID, std::nullopt);
    EXPECT_EQ(service->result(), spoken);

    // Accepted: the result goes, the file waits, and Done transcribes it with the new service.
    choice.setCurrentIndex(whisper);
    choice.activated(whisper);
    ASSERT_NE(pane->optionQuestion(), nullptr);
    pane->optionQuestion()->findChild<QPushButton*>("changeSettings")->click();
    EXPECT_EQ(service->options().profileID, "openai");
    EXPECT_EQ(service->result(), "");
    EXPECT_EQ(service->phase(), Phase::ready);
    EXPECT_EQ(pane->selectedServiceText().text(), "Whisper · whisper-1");
    EXPECT_EQ(starts, 1);
    sheet->findChild<QPushButton*>("done")->click();
    EXPECT_EQ(pane->sheet(), nullptr);
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(uploads.requests().last().path(), "/v1/audio/transcriptions");
    // The controls came back to the pane with the sheet gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->profileChoice().parentWidget()->parentWidget(), pane);
}

TEST_F(FileTranscriptionPaneTest, WithNothingToLoseTheServiceChangesAtOnceAndSpeechSettingsStartsNothing)
{
    int speechPages = 0;
    pane->onSpeechSettings = [&] { ++speechPages; };
    pane->configureButton().click();
    pane->configureButton().click();
    ASSERT_NE(pane->sheet(), nullptr);
    EXPECT_EQ(host->findChildren<QDialog*>().size(), 1) << "one sheet at a time";
    QComboBox& choice = pane->profileChoice();
    const int system = choice.findText("System Speech");
    ASSERT_GT(system, 0);
    choice.setCurrentIndex(system);
    choice.activated(system);
    EXPECT_EQ(pane->optionQuestion(), nullptr);
    EXPECT_EQ(service->options().profileID, "apple");
    EXPECT_EQ(pane->serviceText().text(), "System Speech");
    EXPECT_TRUE(shown(pane->recognitionText()));
    EXPECT_EQ(pane->languageText().text(), "System Speech follows the recognition language in Speech Settings.");
    EXPECT_FALSE(shown(pane->accurateGroqBox()));

    pane->sheet()->findChild<QPushButton*>("speechSettings")->click();
    EXPECT_EQ(pane->sheet(), nullptr);
    EXPECT_EQ(speechPages, 1);
    EXPECT_EQ(starts, 0);
}

TEST_F(FileTranscriptionPaneTest, AResultTheHistoryRefusedOffersToSaveAgain)
{
    QFile blocker(data.filePath("history"));
    QDir(data.filePath("history")).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    transcribe("speech.mp3");
    EXPECT_FALSE(service->historySaved());
    EXPECT_EQ(pane->statusText().text(), "Transcription complete");
    EXPECT_TRUE(shown(pane->retrySaveButton()));
    EXPECT_EQ(pane->retrySaveButton().text(), "Retry Saving History");
    EXPECT_TRUE(shown(pane->errorText()));
    EXPECT_FALSE(shown(pane->resultNoticeText()));

    ASSERT_TRUE(QFile::remove(data.filePath("history")) && QDir(data.path()).mkdir("history"));
    pane->retrySaveButton().click();
    ASSERT_TRUE(waitUntil([&] { return service->historySaved(); }));
    EXPECT_FALSE(shown(pane->retrySaveButton()));
    EXPECT_EQ(pane->statusText().text(), "Transcription complete · Saved to history");
}

// The decoded audio vanished while the job ran: no segment can be resumed, and the pane must say
// so with the failure instead of offering a retry at the segment and a Cancel with nothing to end.
TEST_F(FileTranscriptionPaneTest, AudioGoneMidJobIsNotOfferedForResuming)
{
    // DeepSeek takes 110 s a request: 140 s of audio make two segments.
    ASSERT_EQ(speech.save({"deepseek", "DeepSeek", Provider::deepseek, uploads.url("/v1/tools/asr").toString(), {},
                           "sk-test", true, std::nullopt},
                          true),
              std::nullopt);
    uploads.handler = [](const LoopbackHttpServer::Request&) {
        const QDir root(FileMediaReader::temporaryRoot());
        for (const QString& job : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QFile::remove(root.filePath(job + "/audio.pcm"));
        return LoopbackHttpServer::Response::json(QJsonObject{{"text", "first"}});
    };
    dropURLs({file("silence140.wav")});
    ASSERT_TRUE(reach(Phase::failed));
    EXPECT_EQ(uploads.requestCount(), 1);
    EXPECT_FALSE(service->canResume());
    EXPECT_EQ(pane->retryButton().text(), "Retry Transcription");
    EXPECT_FALSE(shown(pane->cancelButton())) << "nothing is left to cancel";
    EXPECT_EQ(pane->statusText().text(), "Incomplete transcription · Not saved to history");
    EXPECT_EQ(pane->errorText().text(), "The complete audio could not be decoded. No partial audio was submitted.");
}

TEST_F(FileTranscriptionPaneTest, DropsTheServiceRefusesKeepTheResult)
{
    transcribe("speech.mp3");
    const struct {
        const char* name;
        QList<QUrl> urls;
    } cases[] = {
        {"three local files", {file("speech.mp3"), file("speech.wav"), file("speech.mp4")}},
        {"a web address", {QUrl("http://example.com/talk.mp3")}},
        {"a folder", {QUrl::fromLocalFile(media->path())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(dropURLs(c.urls));
        waitUntil([&] { return !FileTranscribing::isBusy(service->phase()); });
        EXPECT_TRUE(shown(pane->errorText()));
        EXPECT_FALSE(pane->errorText().text().isEmpty());
        EXPECT_EQ(service->result(), spoken);
        EXPECT_EQ(pane->resultText().toPlainText(), spoken);
        EXPECT_EQ(pane->dropPromptLabel().text(), "speech.mp3");
    }
    EXPECT_EQ(starts, 1);
    dropURLs({file("speech.mp3"), file("speech.wav"), file("speech.mp4")});
    EXPECT_EQ(pane->errorText().text(), "Choose one local file at a time.");
}

TEST_F(FileTranscriptionPaneTest, OddFileNamesShowAsTheyAre)
{
    for (const QString& name : {QString("two words.mp3"), QString("\"quoted\" 'name'.mp3"), QString("-leading.mp3"),
                                QString("line\nbreak.mp3"), QString("<b>x<br>y.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = media->filePath(name);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(source("speech.mp3"), path));
        transcribe(name);
        EXPECT_EQ(pane->dropPromptLabel().text(), name);
        EXPECT_EQ(pane->dropPromptLabel().textFormat(), Qt::PlainText);
        EXPECT_TRUE(pane->dropDetailsLabel().text().startsWith("MP3 · "));
        if (name.startsWith("<b>")) {
            pane->resize(900, 900);
            Screenshots::save(*host, "file-transcription-pane-markup-name");
        }
    }
}

TEST_F(FileTranscriptionPaneTest, ChooserOffersTheMediaExtensionsInBothCases)
{
    pane->chooseButton().click();
    QFileDialog* chooser = pane->fileChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), "Choose an audio or video file");
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Choose File");
    const QString filter = chooser->nameFilters().join(" ");
    for (const QString& extension : QStringList{"mp3", "wav", "m4a", "flac", "mp4", "mov", "m4v"}) {
        EXPECT_TRUE(filter.contains("*." + extension)) << extension.toStdString();
        EXPECT_TRUE(filter.contains("*." + extension.toUpper())) << extension.toStdString();
    }
    chooser->selectUrl(file("speech.wav"));
    static_cast<QDialog*>(chooser)->accept();
    ASSERT_TRUE(reach(Phase::succeeded));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(service->info()->url, file("speech.wav"));

    // Cancelling changes nothing.
    pane->chooseButton().click();
    ASSERT_NE(pane->fileChooser(), nullptr);
    static_cast<QDialog*>(pane->fileChooser())->reject();
    EXPECT_EQ(service->info()->url, file("speech.wav"));
    EXPECT_EQ(starts, 1);
}

TEST_F(FileTranscriptionPaneTest, Screenshots)
{
    passages = {QJsonObject{{"start", 0.0}, {"end", 5.0}, {"text", "The meeting starts with the quarterly numbers."}},
                QJsonObject{{"start", 65.9}, {"end", 130.2}, {"text", "la la la over the chorus"}, {"no_speech_prob", 0.9}}};
    for (const char* language : {"en", "zh-Hans"}) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        for (const bool dark : {false, true}) {
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            const QString suffix = QString("%1-%2").arg(language, dark ? "dark" : "light");
            make();
            host->resize(900, 900);
            Screenshots::save(*host, "file-transcription-pane-empty-" + suffix);
            dropURLs({file("silence140.wav")});
            ASSERT_TRUE(reach(Phase::review));
            host->resize(900, 1500);
            QCoreApplication::processEvents();
            Screenshots::save(*host, "file-transcription-pane-review-" + suffix);
            pane->configureButton().click();
            ASSERT_NE(pane->sheet(), nullptr);
            QCoreApplication::processEvents();
            Screenshots::save(*pane->sheet(), "file-transcription-sheet-" + suffix);
            pane->closeRecognitionSettings();
            service->cancel();
        }
    }
}

TEST(BinaryByteCount, CountsInUnitsOf1024)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {1000, "1000 bytes"},
        {1536, "2 KB"},
        {1048575, "1 MB"},
        {1572864, "1.5 MB"},
        {2416640, "2.3 MB"},
        {1073741824, "1 GB"},
        {2415919104, "2.25 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinaryByteCount::string(c.bytes), c.text) << c.bytes;
    UserDefaults::standard().remove("interfaceLanguage");
}
