#include "App/VoiceCommandAlert.h"

#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Action = VoiceCommand::Action;

QString outputFolder()
{
    const QString folder = qEnvironmentVariableIsEmpty("TEST_OUTPUT") ? QStringLiteral(TOLVANE_BINARY_DIR "/test-output")
                                                                      : qEnvironmentVariable("TEST_OUTPUT");
    QDir().mkpath(folder);
    return folder;
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 44));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(28, 28, 30));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(58, 58, 62));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    return dark;
}

// What the open chooser showed, and what the test then did with it.
struct Seen {
    QString title;
    bool raised = false;
    QStringList message;
    QStringList choices;
    QStringList buttons;
};

// Runs the chooser; once it is up, reads it and hands it to act.
std::optional<qsizetype> runChooser(const QString& transcript, const QList<Action>& actions, Seen& seen,
    const std::function<void(QDialog&)>& act)
{
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen.title = dialog->windowTitle();
        const auto* box = dialog->findChild<QComboBox*>();
        seen.raised = dialog->isVisible() && dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
            && dialog->focusWidget() == box;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            seen.message << label->text();
        for (int i = 0; box && i < box->count(); ++i)
            seen.choices << box->itemText(i);
        for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            seen.buttons << button->text();
        act(*dialog);
    });
    return VoiceCommandAlert::run(transcript, actions);
}

QPushButton* button(QDialog& dialog, const QString& text)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

class VoiceCommandAlertTest : public ::testing::Test {
protected:
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }
};

} // namespace

TEST_F(VoiceCommandAlertTest, ShowsTheCandidatesInOrderInEitherLanguage)
{
    const QList<Action> actions { Action::agent, Action::chat, Action::selection };
    struct Case {
        const char* language;
        QString title;
        QStringList message;
        QStringList choices;
        QStringList buttons;
    };
    const Case cases[] = {
        { "en", "Voice Command", { "Choose a voice command action", "Tolvane heard: open <b>the</b> work" },
            { "Open Agent Workbench", "Open Chat", "Open Selection Assistant" }, { "Continue", "Cancel" } },
        { "zh-Hans", "语音命令", { "选择语音命令操作", "Tolvane 听到：open <b>the</b> work" },
            { "打开 Agent 工作台", "打开聊天", "打开选区助手" }, { "继续", "取消" } },
    };
    const QPalette light = QApplication::palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UserDefaults::standard().setString("interfaceLanguage", c.language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? darkPalette() : light);
            Seen seen;
            runChooser("open <b>the</b> work", actions, seen, [&](QDialog& dialog) {
                dialog.grab().save(QStringLiteral("%1/VoiceCommandAlert-%2-%3.png")
                                       .arg(outputFolder(), c.language, dark ? "dark" : "light"));
                dialog.reject();
            });
            EXPECT_EQ(seen.title, c.title);
            EXPECT_TRUE(seen.raised) << "the chooser comes up in front with the focus";
            EXPECT_EQ(seen.message, c.message);
            EXPECT_EQ(seen.choices, c.choices);
            EXPECT_EQ(seen.buttons, c.buttons);
        }
    }
    QApplication::setPalette(light);
}

TEST_F(VoiceCommandAlertTest, ContinueGivesTheChosenActionCancelAndClosingGiveNone)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    const QList<Action> actions { Action::chat, Action::selection, Action::agent };
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
        std::optional<qsizetype> expected;
    };
    const Case cases[] = {
        { "continue with the first", [](QDialog& d) { button(d, "Continue")->click(); }, 0 },
        { "continue with the second",
            [](QDialog& d) {
                d.findChild<QComboBox*>()->setCurrentIndex(1);
                button(d, "Continue")->click();
            },
            1 },
        { "cancel",
            [](QDialog& d) {
                d.findChild<QComboBox*>()->setCurrentIndex(2);
                button(d, "Cancel")->click();
            },
            std::nullopt },
        { "closed", [](QDialog& d) { d.close(); }, std::nullopt },
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(runChooser("open work", actions, seen, c.act), c.expected) << c.name;
        EXPECT_EQ(seen.choices.size(), 3) << c.name << ": the chooser never came up";
    }
}
