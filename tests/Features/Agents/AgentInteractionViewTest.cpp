#include "Features/Agents/AgentInteractionView.h"

#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

AgentInteraction request(QList<AgentInteraction::Choice> choices, bool acceptsText = false)
{
    return {QUuid::createUuid(), "Bash", "rm -rf build", std::move(choices), acceptsText};
}

class AgentInteractionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        view.onAnswer = [this](const QUuid& id, const std::optional<QString>& value) { answers.append({id, value}); };
    }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    AgentInteractionView view;
    QList<std::pair<QUuid, std::optional<QString>>> answers;
};

} // namespace

TEST_F(AgentInteractionViewTest, TheRefusingChoiceIsPreselected)
{
    struct Case {
        QStringList ids;
        int selected;
    };
    for (const Case& c : {Case {{"allow", "deny"}, 1}, Case {{"yes", "no"}, 1}, Case {{"go", "REJECT_all"}, 1},
                          Case {{"a", "b"}, 0}}) {
        QList<AgentInteraction::Choice> choices;
        for (const QString& id : c.ids)
            choices.append({id, id.toUpper()});
        view.update(request(choices));
        EXPECT_EQ(view.choiceMenu().currentIndex(), c.selected) << c.ids.join(',').toStdString();
        EXPECT_EQ(view.choiceMenu().count(), c.ids.size());
        EXPECT_TRUE(view.inputField().isHidden());
    }
    EXPECT_EQ(view.titleLabel().text(), "Waiting for input · Bash");
    view.answer();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].second, std::optional<QString>("a"));
}

TEST_F(AgentInteractionViewTest, RepliesAreTrimmedTextOrTheChoiceAndDismissSendsNone)
{
    const AgentInteraction question = request({}, true);
    view.update(question);
    EXPECT_FALSE(view.isHidden());
    EXPECT_TRUE(view.choiceMenu().isHidden());
    view.inputField().setText("   ");
    view.answer();
    EXPECT_TRUE(answers.isEmpty()) << "a blank answer to a text-only question sends nothing";

    view.inputField().setText("  hi ");
    view.update(question);
    EXPECT_EQ(view.inputField().text(), "  hi ") << "the same request again keeps the typing";
    view.answer();
    view.dismiss();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0], std::pair(question.id, std::optional<QString>("hi")));
    EXPECT_EQ(answers[1], std::pair(question.id, std::optional<QString>()));

    const AgentInteraction both = request({{"allow", "Allow"}, {"deny", "Deny"}}, true);
    view.update(both);
    EXPECT_EQ(view.inputField().text(), "") << "a new request empties the field";
    view.answer();
    EXPECT_EQ(answers.last().second, std::optional<QString>("deny"));

    view.update(std::nullopt);
    EXPECT_TRUE(view.isHidden());
}

TEST_F(AgentInteractionViewTest, TheAnswerMenuIsLabelledByTheHeadingAndTheQuestionForScreenReaders)
{
    AgentInteraction question = request({ { "main", "main" }, { "dev", "dev" } });
    question.title = "Branch & tag";
    question.detail = "Build on main && deploy?";
    view.update(question);
    view.show();
    QApplication::processEvents();
    QStringList labels;
    for (const auto& [label, relation] :
        QAccessible::queryAccessibleInterface(&view.choiceMenu())->relations(QAccessible::Label))
        labels.append(label->text(QAccessible::Name));
    // The agent's "&" is shown and said as it is, never taken for a mnemonic.
    EXPECT_EQ(labels, QStringList({ "Waiting for input · Branch & tag", "Build on main && deploy?" }));
    for (QLabel* label : { &view.titleLabel(), &view.detailLabel() })
        EXPECT_EQ(label->buddy(), &view.choiceMenu());
}

TEST_F(AgentInteractionViewTest, ALongDetailIsCutWithoutSplittingASurrogatePair)
{
    AgentInteraction question = request({{"ok", "OK"}});
    question.detail = QString(7999, 'x') + QString::fromUtf8("😀") ;
    ASSERT_EQ(question.detail.size(), 8001);
    ASSERT_TRUE(question.detail.at(7999).isHighSurrogate());
    view.update(question);
    const QString shown = view.detailLabel().text();
    EXPECT_EQ(shown.size(), 7999);
    EXPECT_TRUE(shown.isValidUtf16());

    question.id = QUuid::createUuid();
    question.detail = QString(8001, 'y');
    view.update(question);
    EXPECT_EQ(view.detailLabel().text().size(), 8000);
}

TEST_F(AgentInteractionViewTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentInteractionView strip;
            strip.resize(720, 130);
            strip.update(request({{"allow", "Allow"}, {"deny", "Deny"}}, true));
            strip.show();
            QApplication::processEvents();
            Screenshots::save(strip, QStringLiteral("agent-interaction-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
