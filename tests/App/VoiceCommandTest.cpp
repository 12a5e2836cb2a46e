#include "App/VoiceCommand.h"

#include <gtest/gtest.h>

namespace
{

using Action = VoiceCommand::Action;
using Match = VoiceCommand::Match;

const QList<Action> tableOrder { Action::chat, Action::selection, Action::agent };

struct Row {
    const char* transcript;
    std::optional<Match> expected;
};

QString describe(const std::optional<Match>& match)
{
    if (!match)
        return QStringLiteral("no match");
    auto name = [](Action a) { return a == Action::chat ? "chat" : a == Action::selection ? "selection" : "agent"; };
    if (match->kind == Match::Kind::direct)
        return QStringLiteral("direct(%1, \"%2\")").arg(name(match->action), match->payload);
    QStringList actions;
    for (Action a : match->actions)
        actions << name(a);
    return QStringLiteral("choose(\"%1\", \"%2\", [%3])").arg(match->transcript, match->payload, actions.join(", "));
}

} // namespace

TEST(VoiceCommand, MatchesUtterances)
{
    const std::vector<Row> rows {
        // The longest matching phrase wins ("打开聊天面板" over "打开聊天").
        { "命令，打开聊天面板", Match::direct(Action::chat, "") },
        { "指令打开Agent帮我写测试", Match::direct(Action::agent, "帮我写测试") },
        { "命令打开Chat，帮我翻译", Match::direct(Action::chat, "帮我翻译") },
        { "  命令：处理选中的文字。 改成英文 \n", Match::direct(Action::selection, "改成英文") },
        // Case and width are folded; spaces and punctuation inside the phrase are ignored.
        { "命令 打开ＣＨＡＴ面板", Match::direct(Action::chat, "") },
        { "命令 打开 chat，总结一下", Match::direct(Action::chat, "总结一下") },
        // Only the five separators are trimmed from the payload.
        { "命令打开Chat！总结一下", Match::direct(Action::chat, "！总结一下") },
        { "COMMAND, 打开AGENT 写个脚本", Match::direct(Action::agent, "写个脚本") },
        { "命令 选区助手", Match::direct(Action::selection, "") },
        { "命令打开工作台看看", Match::direct(Action::agent, "看看") },
        // A command word and nothing else.
        { "命令。", Match::choose("", "", tableOrder) },
        { "命令", Match::choose("", "", tableOrder) },
        { "指令：：，，", Match::choose("", "", tableOrder) },
        { "命令！？", Match::choose("！？", "", tableOrder) },
        // No phrase: every action, by resemblance (ties keep the table order).
        { "Command: open chat", Match::choose("open chat", "open chat", tableOrder) },
        { "command: OPEN CHAT", Match::choose("OPEN CHAT", "OPEN CHAT", tableOrder) },
        { "命令打开工作", Match::choose("打开工作", "打开工作", { Action::agent, Action::chat, Action::selection }) },
        { "指令，处理选择的文字",
            Match::choose("处理选择的文字", "处理选择的文字", { Action::selection, Action::chat, Action::agent }) },
        { "命令打开智能", Match::choose("打开智能", "打开智能", { Action::chat, Action::agent, Action::selection }) },
        // The English command word must end at a word boundary; the Chinese ones need not.
        { "command 打开聊天", Match::direct(Action::chat, "") },
        { "command打开聊天", Match::direct(Action::chat, "") },
        { "Command. 打开Agent", Match::direct(Action::agent, "") },
        { "Commander Lee arrived", std::nullopt },
        { "Commands are queued", std::nullopt },
        { "commander 打开聊", std::nullopt },
        { "command's output", std::nullopt },
        { "command2 打开聊天", std::nullopt },
        // A hyphen joins words; a dash set apart by spaces does not.
        { "command-line tools are great", std::nullopt },
        { "Command\u2010line tools", std::nullopt },
        { "command - 打开聊天", Match::direct(Action::chat, "") },
        { "命令行打开聊天", Match::choose("行打开聊天", "行打开聊天", tableOrder) },
        // No command word at the start: dictated normally.
        { "帮我打开聊天面板", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "请命令打开聊天", std::nullopt },
        { "ｃｏｍｍａｎｄ 打开聊天", std::nullopt },
    };
    for (const Row& row : rows) {
        const auto actual = VoiceCommand::match(QString::fromUtf8(row.transcript));
        EXPECT_EQ(describe(actual), describe(row.expected)) << row.transcript;
        EXPECT_EQ(actual, row.expected) << row.transcript;
    }
}

TEST(VoiceCommand, ListsActionsAndPhrasesInTableOrder)
{
    EXPECT_EQ(VoiceCommand::allActions(), tableOrder);
    EXPECT_EQ(VoiceCommand::phrases(Action::chat).size(), 10);
    EXPECT_EQ(VoiceCommand::phrases(Action::selection).size(), 13);
    EXPECT_EQ(VoiceCommand::phrases(Action::agent).size(), 8);
    EXPECT_EQ(VoiceCommand::phrases(Action::selection).first(), QStringLiteral("帮我处理选中的文字"));
}
