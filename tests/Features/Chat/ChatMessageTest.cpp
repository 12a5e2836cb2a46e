#include "Features/Chat/ChatMessage.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(ChatMessage, DecodesOnlyTheTwoRolesWithTextsAsStrings)
{
    const QList<std::pair<QByteArray, std::optional<ChatMessage>>> cases = {
        { R"({"role":"user","text":"Hi"})", ChatMessage { ChatMessage::Role::user, "Hi" } },
        { R"({"role":"assistant","text":"","extra":1})", ChatMessage { ChatMessage::Role::assistant, "" } },
        { R"({"role":"system","text":"Be brief"})", std::nullopt },
        { R"({"role":"User","text":"Hi"})", std::nullopt },
        { R"({"role":"user","text":7})", std::nullopt },
        { R"({"text":"Hi"})", std::nullopt },
        { R"(["user","Hi"])", std::nullopt },
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json.toStdString());
        const QJsonDocument document = QJsonDocument::fromJson(json);
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        const auto decoded = ChatMessage::fromJson(value);
        EXPECT_EQ(decoded, expected);
        if (decoded) {
            EXPECT_EQ(ChatMessage::fromJson(decoded->toJson()), decoded);
        }
    }
}
