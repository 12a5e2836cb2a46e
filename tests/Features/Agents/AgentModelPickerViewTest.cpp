#include "Features/Agents/AgentModelPickerView.h"

#include "Features/Localization/AppLanguage.h"
#include "Features/Panel/PanelTheme.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t downKey = 125;
constexpr std::uint16_t upKey = 126;
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t escapeKey = 53;

KeyEvent key(std::uint16_t code, ModifierFlags flags = 0)
{
    KeyEvent event;
    event.keyCode = code;
    event.flags = flags;
    return event;
}

AgentModelOption option(const QString& id, const QString& name, const QString& group = {},
                        std::optional<AgentReasoningOptions> reasoning = std::nullopt, const QString& detail = {})
{
    return AgentModelOption { id, name, detail, group, std::move(reasoning) };
}

// Each row as the reader sees it: "# heading", "name (detail)" or the default row's title; a check
// mark before the marked row.
QStringList shown(const AgentModelPickerView& picker)
{
    QStringList out;
    for (int index = 0; index < picker.rowList().size(); ++index) {
        const AgentModelPickerView::Row& row = picker.rowList()[index];
        QString text;
        if (const auto* heading = std::get_if<AgentModelPickerView::Heading>(&row))
            text = "# " + heading->title;
        else if (const auto* model = std::get_if<AgentModelOption>(&row))
            text = (model->name.isEmpty() ? model->id : model->name) + " (" + (model->detail.isEmpty() ? model->id : model->detail) + ")";
        else
            text = "Follow Agent Default";
        if (index == picker.selectedRow())
            text = "> " + text;
        out.append(text);
    }
    return out;
}

class AgentModelPickerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        picker = std::make_unique<AgentModelPickerView>();
        picker->resize(390, 360);
        picker->show();
        picker->onSelect = [this](const std::optional<QString>& id) { selected.append(id); };
        picker->onReasoningChange = [this](const std::optional<QString>& level) { efforts.append(level); };
        picker->onClose = [this] { ++closed; };
    }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    void update(const std::optional<AgentModelDirectory>& directory, const std::optional<QString>& selectedID,
                const QStringList& recent, bool switching = false, const std::optional<QString>& effort = std::nullopt,
                AgentProviderKind provider = AgentProviderKind::codex)
    {
        picker->update(provider, directory, selectedID, recent, false, switching, std::nullopt, effort);
    }

    std::unique_ptr<AgentModelPickerView> picker;
    QList<std::optional<QString>> selected;
    QList<std::optional<QString>> efforts;
    int closed = 0;
};

} // namespace

TEST_F(AgentModelPickerViewTest, RememberedModelsAreListedWithoutADirectory)
{
    struct Case {
        const char* name;
        std::optional<QString> selectedID;
        QStringList recent;
        QStringList rows;
        const char* note;
    };
    const QList<Case> cases {
        { "selected and recent", "b", { "a" },
          { "Follow Agent Default", "# Recent Models", "a (Previously selected)", "# Available Models",
            "> b (Previously selected)" },
          "Applies to the next message." },
        { "selected only", "b", {}, { "Follow Agent Default", "> b (Previously selected)" }, "Applies to the next message." },
        { "the selected one is recent too", "a", { "a", "b" },
          { "Follow Agent Default", "# Recent Models", "> a (Previously selected)", "b (Previously selected)" },
          "Applies to the next message." },
        { "nothing at all", std::nullopt, {}, { "> Follow Agent Default" },
          "No models returned. Refresh or choose a custom model." },
    };
    for (const Case& c : cases) {
        update(std::nullopt, c.selectedID, c.recent);
        EXPECT_EQ(shown(*picker), c.rows) << c.name;
        EXPECT_EQ(picker->noteLabel().text(), c.note) << c.name;
    }
    EXPECT_EQ(picker->headingLabel().text(), "Codex Models");
}

TEST_F(AgentModelPickerViewTest, GroupsAreSortedAndARecentModelIsNotRepeated)
{
    const AgentModelDirectory directory({ option("gpt-5", "GPT-5", "OpenAI"), option("plain", "Plain"),
                                          option("opus", "Opus", "Anthropic"), option("gpt-mini", "", "OpenAI") },
                                        "gpt-5");
    update(directory, std::nullopt, { "opus", "gone" });
    EXPECT_EQ(shown(*picker), (QStringList { "> Follow Agent Default", "# Recent Models", "Opus (opus)",
                                             "gone (Previously selected)", "# Available Models", "Plain (plain)",
                                             "# OpenAI", "GPT-5 (gpt-5)", "gpt-mini (gpt-mini)" }));

    // Without a recent section the ungrouped models have no heading.
    update(directory, "gpt-mini", {});
    EXPECT_EQ(shown(*picker), (QStringList { "Follow Agent Default", "Plain (plain)", "# Anthropic", "Opus (opus)",
                                             "# OpenAI", "GPT-5 (gpt-5)", "> gpt-mini (gpt-mini)" }));
}

TEST_F(AgentModelPickerViewTest, SearchFoldsCaseAndAccentsAndReturnPicksTheFirstMatch)
{
    const AgentModelDirectory directory({ option("m1", "Mini Fast", "Fast"), option("m2", "Café Large", "", std::nullopt, "Roomy"),
                                          option("m3", "ÉCLAIR mini", "Pastry") },
                                        std::nullopt);
    update(directory, "m1", { "m1" });

    picker->searchField().setText("  cafe  ");
    EXPECT_EQ(shown(*picker), (QStringList { "Follow Agent Default", "> Café Large (Roomy)" }));
    picker->searchField().setText("eclair MINI");
    EXPECT_EQ(shown(*picker), (QStringList { "Follow Agent Default", "# Pastry", "> ÉCLAIR mini (m3)" }));
    // Every word must be found; the recent section is left out while searching.
    picker->searchField().setText("mini pastry");
    EXPECT_EQ(shown(*picker).size(), 3);
    picker->searchField().setText("mini");
    EXPECT_EQ(shown(*picker), (QStringList { "Follow Agent Default", "# Fast", "> Mini Fast (m1)", "# Pastry", "ÉCLAIR mini (m3)" }));
    EXPECT_TRUE(picker->handleKey(key(returnKey)));
    EXPECT_EQ(selected, (QList<std::optional<QString>> { QString("m1") }));

    picker->searchField().setText("nothing like it");
    EXPECT_EQ(shown(*picker), QStringList { "Follow Agent Default" }) << "no model row, so nothing is selected";
}

TEST_F(AgentModelPickerViewTest, ArrowsSkipHeadingsAndNothingIsChosenWhileBusy)
{
    update(std::nullopt, "b", { "a" });
    ASSERT_EQ(picker->selectedRow(), 4);
    const auto up = [&] { return picker->handleKey(key(upKey)); };
    EXPECT_TRUE(up());
    EXPECT_EQ(picker->selectedRow(), 2) << "the heading above is skipped";
    EXPECT_TRUE(up());
    EXPECT_EQ(picker->selectedRow(), 0) << "up from the first model reaches the default row";
    EXPECT_TRUE(up());
    EXPECT_EQ(picker->selectedRow(), 0);
    EXPECT_TRUE(picker->handleKey(key(returnKey)));
    EXPECT_EQ(selected, (QList<std::optional<QString>> { std::nullopt }));
    picker->table().setCurrentRow(4);
    EXPECT_TRUE(picker->handleKey(key(downKey)));
    EXPECT_EQ(picker->selectedRow(), 4) << "down past the last row changes nothing";
    EXPECT_FALSE(picker->handleKey(key(downKey, ModifierFlag::shift)));
    EXPECT_FALSE(picker->handleKey(key(12)));

    update(std::nullopt, "b", { "a" }, true);
    EXPECT_EQ(picker->selectedRow(), -1);
    EXPECT_EQ(picker->noteLabel().text(), "Switching model…");
    EXPECT_FALSE(picker->refreshButton().isEnabled());
    EXPECT_FALSE(picker->applyButton().isEnabled());
    EXPECT_TRUE(picker->handleKey(key(downKey)));
    EXPECT_EQ(picker->selectedRow(), -1);
    picker->chooseRow();
    picker->showCustom();
    picker->customField().setText("x");
    picker->applyCustom();
    EXPECT_EQ(selected.size(), 1) << "nothing can be chosen while the model changes";
}

TEST_F(AgentModelPickerViewTest, EscapeClosesUnlessAnInputMethodIsComposing)
{
    update(std::nullopt, std::nullopt, {});
    picker->activateWindow();
    picker->searchField().setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(picker->searchField().hasFocus());
    QInputMethodEvent composing("ni", {});
    QApplication::sendEvent(&picker->searchField(), &composing);
    EXPECT_FALSE(picker->handleKey(key(escapeKey)));
    EXPECT_FALSE(picker->handleKey(key(returnKey)));
    QInputMethodEvent committed;
    committed.setCommitString("你");
    QApplication::sendEvent(&picker->searchField(), &committed);
    EXPECT_TRUE(picker->handleKey(key(escapeKey)));
    EXPECT_EQ(closed, 1);
}

TEST_F(AgentModelPickerViewTest, CustomIdsAreTrimmedAndBlankOnesIgnored)
{
    update(std::nullopt, std::nullopt, {}, false, std::nullopt, AgentProviderKind::pi);
    EXPECT_EQ(picker->customField().placeholderText(), "provider/model-id");
    EXPECT_FALSE(picker->customRow().isVisible());
    picker->activateWindow();
    picker->showCustom();
    QApplication::processEvents();
    ASSERT_TRUE(picker->customRow().isVisible());
    ASSERT_TRUE(picker->customField().hasFocus());
    picker->customField().setText("   ");
    EXPECT_TRUE(picker->handleKey(key(returnKey)));
    EXPECT_TRUE(selected.isEmpty());
    picker->customField().setText("  openrouter/some-model \n");
    EXPECT_TRUE(picker->handleKey(key(76)));
    EXPECT_EQ(selected, (QList<std::optional<QString>> { QString("openrouter/some-model") }));

    update(std::nullopt, std::nullopt, {});
    EXPECT_EQ(picker->customField().placeholderText(), "Model ID");
    EXPECT_TRUE(picker->customRow().isVisible()) << "an update keeps what the user opened";
    EXPECT_EQ(picker->customField().text(), "  openrouter/some-model \n");
}

TEST_F(AgentModelPickerViewTest, ReasoningLevelsComeFromTheChosenOrDefaultModel)
{
    const AgentModelDirectory directory(
        { option("one", "One", "", AgentReasoningOptions { { "high" }, std::nullopt }),
          option("many", "Many", "", AgentReasoningOptions { { "low", "", "xhigh" }, "low" }),
          option("none", "None") },
        "many");
    QComboBox& menu = picker->reasoningMenu();
    const auto items = [&] {
        QStringList out;
        for (int index = 0; index < menu.count(); ++index)
            out.append(menu.itemText(index));
        return out;
    };

    update(directory, "one", {});
    EXPECT_EQ(items(), (QStringList { "Model Default", "High" }));
    EXPECT_FALSE(menu.isEnabled()) << "a single level offers no choice";
    EXPECT_EQ(menu.toolTip(), "Applies to the next message.");

    update(directory, std::nullopt, {}, false, "xhigh");
    EXPECT_EQ(items(), (QStringList { "Model Default", "Low", "Extra High" })) << "the default model's levels, empty ones dropped";
    EXPECT_TRUE(menu.isEnabled());
    EXPECT_EQ(menu.currentText(), "Extra High");
    picker->changeReasoning();
    menu.setCurrentIndex(0);
    picker->changeReasoning();
    EXPECT_EQ(efforts, (QList<std::optional<QString>> { QString("xhigh"), std::nullopt }));

    update(directory, "many", {}, false, "medium");
    EXPECT_EQ(menu.currentText(), "Model Default") << "a level the model does not list";
    picker->update(AgentProviderKind::codex, directory, "many", {}, true, false, std::nullopt, std::nullopt);
    EXPECT_FALSE(menu.isEnabled()) << "disabled while the list loads";

    update(directory, "none", {});
    EXPECT_EQ(items(), QStringList { "Model Default" });
    EXPECT_EQ(menu.toolTip(), "This model does not report adjustable reasoning effort.");
    update(directory, "many", {}, false, std::nullopt, AgentProviderKind::antigravity);
    EXPECT_EQ(menu.toolTip(), "Choose a model variant to change reasoning effort.");
}

TEST_F(AgentModelPickerViewTest, AnErrorReplacesTheNoteInOrange)
{
    picker->update(AgentProviderKind::claudeCode, std::nullopt, std::nullopt, {}, true, true,
                   QStringLiteral("claude could not list its models"), std::nullopt);
    EXPECT_EQ(picker->noteLabel().text(), "claude could not list its models");
    EXPECT_EQ(picker->noteLabel().palette().color(QPalette::WindowText),
              PanelTheme::systemOrange().resolved(picker->noteLabel().palette()));
    picker->update(AgentProviderKind::claudeCode, std::nullopt, std::nullopt, {}, true, false, std::nullopt, std::nullopt);
    EXPECT_EQ(picker->noteLabel().text(), "Loading models…");
    EXPECT_FALSE(picker->refreshButton().isEnabled());
}

TEST_F(AgentModelPickerViewTest, Screenshots)
{
    const AgentModelDirectory directory(
        { option("gpt-5", "GPT-5", "OpenAI", AgentReasoningOptions { { "low", "medium", "high" }, "medium" }, "Flagship model"),
          option("gpt-5-mini", "GPT-5 mini", "OpenAI"), option("o3", "o3", "", std::nullopt, "Reasoning") },
        "gpt-5");
    for (const char* language : { "en", "zh-Hans" }) {
        for (const bool dark : { false, true }) {
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentModelPickerView view;
            view.resize(390, 360);
            view.show();
            view.update(AgentProviderKind::codex, directory, "gpt-5", { "o3", "older-model" }, false, false, std::nullopt, "high");
            view.showCustom();
            QApplication::processEvents();
            Screenshots::save(view, QStringLiteral("agent-model-picker-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
