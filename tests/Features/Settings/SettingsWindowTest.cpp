#include "Features/Settings/SettingsWindow.h"
#include "Fakes/FakeKeychain.h"
#include "Features/FileTranscription/FileTranscribing.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Features/Settings/Panes/GeneralSettingsPane.h"
#include "Features/Settings/Panes/HistorySettingsPane.h"
#include "Features/Settings/Panes/HotkeySettingsPane.h"
#include "Features/Settings/Panes/LLMSettingsPane.h"
#include "Features/Settings/Panes/OverviewSettingsPane.h"
#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Settings/Panes/SpeechSettingsPane.h"
#include "Features/Settings/Panes/TextProcessingSettingsPane.h"
#include "Features/Settings/SettingsSidebar.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleNames.h"
#include "Support/DesktopTools.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Page = SettingsWindow::Page;

class IdleHistorySync final : public VoiceHistorySyncing
{
public:
    void refreshConfiguration() override { }
    void stop() override { }
    std::optional<SaveError> save(const VoiceHistorySyncConfiguration&) override { return std::nullopt; }
    void syncNow() override { }
    State currentState() const override { return State::disabled(); }
    void addStateObserver(std::function<void(const State&)>) override { }
    std::optional<VoiceHistorySyncConfiguration> storedConfiguration() const override
    {
        return VoiceHistorySyncConfiguration {};
    }
    void reloadStoredConfiguration(std::function<void(const VoiceHistorySyncConfiguration&)>) override { }
};

class StillFileTranscription final : public FileTranscribing
{
public:
    FileTranscriptionPhase phase() const override { return current; }
    void cancel() override { }
    void shutdown() override { }
    void refreshConfiguration() override { }
    FileTranscriptionPhase current = FileTranscriptionPhase::idle;
};

class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One keychain for the whole program: the panes reach it through the shared clients.
        static FakeKeychain keychain;
        Keychain::installShared(&keychain);
        clearDefaults();
        defaults.setString("interfaceLanguage", "en");
    }
    void TearDown() override
    {
        window.reset();
        clearDefaults();
        Keychain::installShared(nullptr);
    }
    void clearDefaults()
    {
        for (const QString& key : defaults.keys())
            defaults.remove(key);
    }
    SettingsWindow& make()
    {
        window = std::make_unique<SettingsWindow>(store, sync, transcription);
        return *window;
    }
    // Makes the History page hold an edit that is not saved yet.
    QLineEdit& editSyncEndpoint()
    {
        HistorySettingsPane& history = window->historyPane();
        history.findChild<QPushButton*>("syncSettings")->click();
        auto* endpoint = history.findChild<QLineEdit*>("endpoint");
        endpoint->setText("https://example.org/sync");
        return *endpoint;
    }

    UserDefaults& defaults = UserDefaults::standard();
    QTemporaryDir dir;
    VoiceHistoryStore store {dir.filePath("history.json")};
    IdleHistorySync sync;
    StillFileTranscription transcription;
    std::unique_ptr<SettingsWindow> window;
};

QStringList labels(QWidget& widget)
{
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

QPushButton& button(QWidget& widget, const QString& title)
{
    for (QPushButton* each : widget.findChildren<QPushButton*>())
        if (each->text() == title)
            return *each;
    throw std::runtime_error("no button " + title.toStdString());
}

// The ids of the Model Services cards that show the "In use" badge.
QStringList inUse(LLMSettingsPane& pane)
{
    QStringList ids;
    for (ServiceCardView* card : pane.services().cards())
        if (labels(*card).contains("In use"))
            ids.append(card->id());
    return ids;
}

} // namespace

TEST_F(SettingsWindowTest, ShowsTheRequestedPageOrKeepsTheOneShowing)
{
    SettingsWindow& settings = make();
    settings.show(std::nullopt);
    EXPECT_EQ(settings.currentPage(), Page::overview) << "a new window opens on Overview";
    EXPECT_TRUE(settings.overviewPane().isVisible());
    settings.show(Page::history);
    EXPECT_EQ(settings.currentPage(), Page::history);
    EXPECT_TRUE(settings.historyPane().isVisible()) << "the page switches with the sidebar";
    EXPECT_FALSE(settings.overviewPane().isVisible());
    settings.window().close();
    settings.show(std::nullopt);
    EXPECT_EQ(settings.currentPage(), Page::history);
    EXPECT_TRUE(settings.window().isVisible());

    // A click on empty space or a cleared selection never leaves the window without a page.
    auto* table = settings.sidebarView().findChild<QListWidget*>();
    table->clearSelection();
    EXPECT_EQ(settings.currentPage(), Page::history);
    ASSERT_EQ(table->selectedItems().size(), 1);
    EXPECT_EQ(table->row(table->selectedItems().first()), int(Page::history));

    EXPECT_TRUE(labels(settings.sidebarView()).contains("Version 1.0"));
}

TEST_F(SettingsWindowTest, AccessibilityActionsOnSidebarRowsSwitchThePageAsAClickDoes)
{
    SettingsWindow& settings = make();
    settings.show(std::nullopt);
    auto* table = settings.sidebarView().findChild<QListWidget*>();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(list, nullptr);
    const auto row = [&](const QString& title) -> QAccessibleInterface* {
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface* child = list->child(i); child && child->text(QAccessible::Name) == title)
                return child;
        return nullptr;
    };
    const auto selectedRows = [&] {
        QList<int> rows;
        for (QListWidgetItem* item : table->selectedItems())
            rows.append(table->row(item));
        return rows;
    };

    // A screen reader's "click" on a row runs the row's first action (its toggle).
    QAccessibleInterface* history = row("History");
    ASSERT_NE(history, nullptr);
    ASSERT_NE(history->actionInterface(), nullptr);
    history->actionInterface()->doAction(history->actionInterface()->actionNames().first());
    EXPECT_EQ(settings.currentPage(), Page::history);
    EXPECT_TRUE(settings.historyPane().isVisible());
    EXPECT_EQ(selectedRows(), QList<int> {int(Page::history)});
    EXPECT_EQ(table->currentRow(), int(Page::history)) << "the arrow keys go on from the chosen row";

    // On the shown row the same action would unselect it: the page and its row stay.
    history->actionInterface()->doAction(history->actionInterface()->actionNames().first());
    EXPECT_EQ(settings.currentPage(), Page::history);
    EXPECT_EQ(selectedRows(), QList<int> {int(Page::history)});

    // Selecting a row through the list's table interface.
    ASSERT_NE(list->tableInterface(), nullptr);
    list->tableInterface()->selectRow(int(Page::general));
    EXPECT_EQ(settings.currentPage(), Page::general);
    EXPECT_EQ(selectedRows(), QList<int> {int(Page::general)});
}

TEST_F(SettingsWindowTest, UnsavedEditsHoldTheCloseAndTheLanguageChangeUntilTheUserDiscardsThem)
{
    SettingsWindow& settings = make();
    settings.show(Page::history);
    QLineEdit& endpoint = editSyncEndpoint();
    int questions = 0;
    bool discard = false;
    settings.onConfirmDiscard = [&] {
        ++questions;
        return discard;
    };
    QList<AppLanguage> languages;
    settings.onLanguageChanged = [&](AppLanguage language) { languages.append(language); };
    int unfocused = 0;
    settings.onFocusChanged = [&](bool focused) { unfocused += focused ? 0 : 1; };

    EXPECT_FALSE(settings.window().close()) << "Keep Editing";
    EXPECT_TRUE(settings.window().isVisible());
    EXPECT_EQ(endpoint.text(), "https://example.org/sync");
    settings.generalPane().changeLanguage(2);
    EXPECT_TRUE(languages.isEmpty());
    EXPECT_EQ(questions, 2);

    discard = true;
    settings.generalPane().changeLanguage(2);
    EXPECT_EQ(languages, QList<AppLanguage> {AppLanguage::simplifiedChinese});
    EXPECT_EQ(endpoint.text(), "") << "the edits were discarded";
    EXPECT_TRUE(settings.window().close());
    EXPECT_EQ(questions, 3) << "nothing left to ask about";
    EXPECT_GE(unfocused, 1) << "closing reports the focus gone";
}

TEST_F(SettingsWindowTest, ClosingWithAnUnsavedSpeechEditAsksWhetherToKeepEditing)
{
    SettingsWindow& settings = make();
    settings.show(Page::speech);
    SpeechSettingsPane& speech = settings.speechPane();
    for (const QString& id : SpeechSettingsPresenter::builtInIDs())
        if (id != speech.presentation().current().id) {
            speech.presentation().select(id);
            break;
        }
    ASSERT_TRUE(speech.hasUnsavedChanges());

    // Answers the window's own question with the button of that title, noting what it asked.
    struct Asked {
        QString text, informative;
        QStringList buttons;
        QString defaultButton;
    };
    const auto answer = [](const QString& choice, Asked& asked) {
        QTimer::singleShot(0, [choice, &asked] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(alert, nullptr);
            asked.text = alert->text();
            asked.informative = alert->informativeText();
            for (QAbstractButton* each : alert->findChild<QDialogButtonBox*>()->buttons())
                asked.buttons.append(each->text());
            asked.defaultButton = alert->defaultButton() ? alert->defaultButton()->text() : QString();
            for (QAbstractButton* each : alert->buttons())
                if (each->text() == choice)
                    each->click();
        });
    };

    Asked keep;
    answer("Keep Editing", keep);
    EXPECT_FALSE(settings.window().close());
    EXPECT_EQ(keep.text, "Settings have unsaved changes");
    EXPECT_EQ(keep.informative,
              "Keep editing to save your changes, or discard unsaved settings. Input sounds are already saved.");
    // Laid out in the desktop's order; Keep Editing is the one Return and Escape answer.
    EXPECT_THAT(keep.buttons, ::testing::UnorderedElementsAre("Keep Editing", "Discard Changes"));
    EXPECT_EQ(keep.defaultButton, "Keep Editing");
    EXPECT_TRUE(speech.hasUnsavedChanges()) << "the edit stays";

    Asked discard;
    answer("Discard Changes", discard);
    EXPECT_TRUE(settings.window().close());
    EXPECT_FALSE(speech.hasUnsavedChanges());
    EXPECT_FALSE(settings.window().isVisible());
}

TEST_F(SettingsWindowTest, ModelServicesJoinTheCloseGuardAndEveryGuardedPageDiscards)
{
    SettingsWindow& settings = make();
    settings.show(Page::modelServices);
    int questions = 0;
    bool discard = false;
    settings.onConfirmDiscard = [&] {
        ++questions;
        return discard;
    };
    LLMSettingsPane& models = settings.modelServicesPane();
    models.presentation().select("groq");
    EXPECT_FALSE(settings.window().close()) << "a card looked at but not put in use is an unsaved choice";
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(models.presentation().currentID(), "groq");

    // Only Speech holds an edit; discarding reaches Model Services and History as well.
    models.discardChanges();
    SpeechSettingsPane& speech = settings.speechPane();
    for (const QString& id : SpeechSettingsPresenter::builtInIDs())
        if (id != speech.presentation().current().id) {
            speech.presentation().select(id);
            break;
        }
    ASSERT_TRUE(speech.hasUnsavedChanges());
    ASSERT_FALSE(models.hasUnsavedChanges());
    settings.show(Page::history);
    QLineEdit& endpoint = editSyncEndpoint();
    models.presentation().refreshProfiles();
    discard = true;
    EXPECT_TRUE(settings.window().close());
    EXPECT_EQ(questions, 2);
    EXPECT_FALSE(speech.hasUnsavedChanges());
    EXPECT_EQ(models.statusLabel().text(), "Unsaved changes discarded.");
    EXPECT_EQ(endpoint.text(), "");
}

TEST_F(SettingsWindowTest, CorrectionAndModelServicePagesKeepEachOtherInStep)
{
    // A usable saved service, so that refinement can be turned on.
    LLMRefiner& refiner = LLMRefiner::shared();
    ASSERT_EQ(refiner.save(LLMRefiner::Configuration("https://api.example.com/v1", "sk-test", "small", LLMRefiner::Provider::compatible,
                                                     {}, {}, false, true, false, 8192,
                                                     LLMRefiner::Configuration::MaxTokenParameter::maxTokens),
                           false),
              std::nullopt);
    SettingsWindow& settings = make();
    int changes = 0;
    settings.onConfigurationChanged = [&] { ++changes; };
    settings.show(Page::correctionAndPolish);
    TextProcessingSettingsPane& correction = settings.textProcessingPane();
    LLMSettingsPane& models = settings.modelServicesPane();
    EXPECT_TRUE(inUse(models).isEmpty()) << "refinement is off";

    // The refinement switch moves the "In use" badge of the Model Services page.
    correction.findChild<QCheckBox*>("enabled")->click();
    ASSERT_TRUE(refiner.isEnabled());
    EXPECT_EQ(inUse(models), QStringList{"legacy"});
    EXPECT_EQ(changes, 1);

    // A save there shows presets chosen elsewhere here.
    refiner.defaults.setString(LLMRefiner::promptPresetKey, "written");
    ASSERT_TRUE(models.presentation().save());
    EXPECT_EQ(correction.findChild<QComboBox*>("promptStyle")->currentIndex(), 1);
    EXPECT_EQ(changes, 2);
    refiner.defaults.setString(LLMRefiner::promptPresetKey, "standard");
    settings.refreshRefinementPrompt();
    EXPECT_EQ(correction.findChild<QComboBox*>("promptStyle")->currentIndex(), 0);

    button(correction, "Model Service Settings…").click();
    EXPECT_EQ(settings.currentPage(), Page::modelServices);

    // The Shortcuts page's prompt button opens this page on the polish prompt's preset.
    settings.show(Page::shortcuts);
    QApplication::setActiveWindow(&settings.window());
    button(settings.hotkeyPane(), "Refinement Prompt…").click();
    EXPECT_EQ(settings.currentPage(), Page::correctionAndPolish);
    EXPECT_EQ(QApplication::focusWidget(), correction.findChild<QComboBox*>("polishPromptStyle"));
    refiner.setPolishPromptPreset(LLMRefiner::PolishPromptPreset::custom);
    button(settings.hotkeyPane(), "Refinement Prompt…").click();
    EXPECT_EQ(QApplication::focusWidget(), correction.findChild<QWidget*>("polishPromptText"));
    ASSERT_EQ(refiner.setEnabled(false), std::nullopt);
}

TEST_F(SettingsWindowTest, RecognitionTestIsRefusedWhileAFileTranscriptionWorks)
{
    SettingsWindow& settings = make();
    SpeechSettingsPresenter& speech = settings.speechPane().presentation();
    for (int raw = 0; raw <= int(FileTranscriptionPhase::failed); ++raw) {
        const auto phase = FileTranscriptionPhase(raw);
        transcription.current = phase;
        const bool busy = phase == FileTranscriptionPhase::inspecting || phase == FileTranscriptionPhase::authorizing
            || phase == FileTranscriptionPhase::converting || phase == FileTranscriptionPhase::recognizing
            || phase == FileTranscriptionPhase::saving;
        EXPECT_EQ(speech.canTestRecognition(), !busy) << raw;
        if (busy) {
            speech.testRecognition();
            EXPECT_EQ(settings.speechPane().feedbackLabel().text(),
                      "A file transcription is running. Cancel it or wait before testing recognition.")
                << raw;
        }
    }
}

TEST_F(SettingsWindowTest, RestoresItsFrameOnlyWhenItIsReadableAndOnAScreen)
{
    struct Case {
        const char* stored;
        std::optional<QRect> restored;
    };
    const QList<Case> cases {
        {"10 20 1200 800", QRect(10, 20, 1200, 800)},
        {"garbage", std::nullopt},
        {"10 20 1200", std::nullopt},
        {"-99999 -99999 1200 800", std::nullopt},
        {"10 20 1200 800 junk", std::nullopt},
    };
    for (const Case& c : cases) {
        defaults.setString(SettingsWindow::frameKey, c.stored);
        SettingsWindow& settings = make();
        if (c.restored)
            EXPECT_EQ(settings.window().geometry(), *c.restored) << c.stored;
        else
            EXPECT_EQ(settings.window().size(), QSize(1120, 760)) << c.stored;
        window.reset();
    }
    defaults.remove(SettingsWindow::frameKey);
    SettingsWindow& settings = make();
    settings.show(Page::general);
    settings.window().setGeometry(30, 40, 1100, 700);
    settings.window().close();
    EXPECT_EQ(defaults.string(SettingsWindow::frameKey), "30 40 1100 700");

    // Moved while open: kept once it comes to rest, before any close.
    settings.show(std::nullopt);
    settings.window().setGeometry(70, 80, 1000, 640);
    EXPECT_TRUE(DesktopTools::waitUntil([&] { return defaults.string(SettingsWindow::frameKey) == "70 80 1000 640"; }));

    // The application quits with the window open.
    settings.window().setGeometry(50, 60, 1050, 650);
    window.reset();
    EXPECT_EQ(defaults.string(SettingsWindow::frameKey), "50 60 1050 650");
}

TEST_F(SettingsWindowTest, Screenshots)
{
    // Over the application's own file-transcription service, so that its page is drawn too.
    FakeKeychain keychain;
    SpeechConfigurationStore speechStore(defaults, keychain);
    FileTranscriptionService files(speechStore, store, defaults);
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            defaults.setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            window = std::make_unique<SettingsWindow>(store, sync, files);
            SettingsWindow& settings = *window;
            for (Page page : SettingsWindow::allPages()) {
                settings.show(page);
                QApplication::processEvents();
                // The overview's figures arrive from its statistics queue, as they would for a user.
                if (page == Page::overview) {
                    for (int round = 0; round < 4; ++round) {
                        settings.overviewPane().statisticsQueue().drain();
                        QApplication::processEvents();
                    }
                }
                Screenshots::save(settings.window(), QStringLiteral("settings-window-%1-%2-%3")
                                                         .arg(int(page), 2, 10, QLatin1Char('0'))
                                                         .arg(language, dark ? "dark" : "light"));
            }
            window.reset();
        }
    }
}

TEST_F(SettingsWindowTest, EveryControlOfEveryPageIsNamedInTheInterfaceLanguageByWhatItShows)
{
    FakeKeychain keychain;
    SpeechConfigurationStore speechStore(defaults, keychain);
    FileTranscriptionService files(speechStore, store, defaults);
    for (const char* language : { "en", "zh-Hans" }) {
        defaults.setString("interfaceLanguage", language);
        window = std::make_unique<SettingsWindow>(store, sync, files);
        for (Page page : SettingsWindow::allPages()) {
            window->show(page);
            QApplication::processEvents();
            const QList<AccessibleNames::Control> controls = AccessibleNames::controls(window->window());
            EXPECT_GT(controls.size(), 3) << language << " page " << int(page);
            EXPECT_THAT(AccessibleNames::faults(window->window(), QString(language) == "zh-Hans"), ::testing::IsEmpty())
                << language << " page " << int(page);
        }
        window.reset();
    }
}
