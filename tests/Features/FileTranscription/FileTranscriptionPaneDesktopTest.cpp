#include "Features/FileTranscription/FileTranscriptionPane.h"

#include "Fakes/FakeKeychain.h"
#include "Features/FileTranscription/FileMediaPreviewView.h"
#include "Features/FileTranscription/FileMediaReader.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/UserDefaults.h"
#include "Support/DesktopTools.h"
#include "Support/MediaSamples.h"

#include <QDir>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using DesktopTools::waitUntil;

TEST(FileTranscriptionPaneDesktopTest, AnotherPagePausesThePreviewAndClosingTheWindowLetsGoOfTheFile)
{
    QTemporaryDir folder;
    const QString tone = folder.filePath("tone.m4a");
    ASSERT_TRUE(MediaSamples::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac", tone}));
    UserDefaults defaults;
    FakeKeychain keychain;
    SpeechConfigurationStore speech(defaults, keychain);
    VoiceHistoryStore history(folder.filePath("history/voice-history-v1.json"));
    FileTranscriptionService service(speech, history, defaults);

    QWidget window;
    auto* pages = new QStackedWidget;
    auto* pane = new FileTranscriptionPane(service);
    pages->addWidget(pane);
    pages->addWidget(new QWidget);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pages);
    window.resize(900, 900);
    window.show();

    // Selected by the service alone, so that nothing starts transcribing.
    service.select({QUrl::fromLocalFile(tone)});
    ASSERT_TRUE(waitUntil([&] { return service.phase() == FileTranscriptionPhase::ready; }, 30000));
    FileMediaPreviewView& preview = pane->previewView();
    EXPECT_FALSE(preview.isHidden());
    preview.playButton().click();
    ASSERT_TRUE(waitUntil([&] { return preview.player().position() > 200; }, 10000));
    EXPECT_TRUE(preview.isPlaying());

    pages->setCurrentIndex(1);
    EXPECT_FALSE(preview.isPlaying());
    pages->setCurrentIndex(0);
    EXPECT_EQ(preview.currentURL(), QUrl::fromLocalFile(tone)) << "the file stays while the window is open";
    preview.playButton().click();
    EXPECT_TRUE(preview.isPlaying());

    window.close();
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_EQ(preview.currentURL(), std::nullopt);
    EXPECT_TRUE(preview.player().source().isEmpty());
    service.shutdown();
    QDir(FileMediaReader::temporaryRoot()).removeRecursively();
}

} // namespace
