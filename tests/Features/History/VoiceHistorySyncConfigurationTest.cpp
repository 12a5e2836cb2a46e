#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Features/History/VoiceHistorySyncProtocol.h"

#include <gtest/gtest.h>

namespace {

const QString invalidEndpointText
    = "Enter an HTTP or HTTPS sync endpoint without credentials or query parameters.";

struct AddressCase {
    const char* endpoint;
    // Empty when the endpoint is refused.
    const char* push;
    const char* pull;
};

// An endpoint is either refused with the message, or addresses both exchanges under its prefix.
TEST(VoiceHistorySyncConfiguration, AddressRules)
{
    const AddressCase cases[] = {
        {"http://127.0.0.1:8090", "http://127.0.0.1:8090/v1/voice-input-sync/push",
            "http://127.0.0.1:8090/v1/voice-input-sync/pull"},
        {"http://127.0.0.1:8090/", "http://127.0.0.1:8090/v1/voice-input-sync/push",
            "http://127.0.0.1:8090/v1/voice-input-sync/pull"},
        {"HTTPS://sync.example.com:8443/prefix/", "https://sync.example.com:8443/prefix/v1/voice-input-sync/push",
            "https://sync.example.com:8443/prefix/v1/voice-input-sync/pull"},
        {"HtTp://sync.example.com/prefix", "http://sync.example.com/prefix/v1/voice-input-sync/push",
            "http://sync.example.com/prefix/v1/voice-input-sync/pull"},
        {"  https://sync.example.com//a/b//\n", "https://sync.example.com/a/b/v1/voice-input-sync/push",
            "https://sync.example.com/a/b/v1/voice-input-sync/pull"},
        {"https://sync.example.com/my%20sync", "https://sync.example.com/my%20sync/v1/voice-input-sync/push",
            "https://sync.example.com/my%20sync/v1/voice-input-sync/pull"},
        {"sync.example.com", "", ""},
        {"/v1/history", "", ""},
        {"ftp://sync.example.com", "", ""},
        {"ws://sync.example.com", "", ""},
        {"https://user@sync.example.com", "", ""},
        {"https://user:secret@sync.example.com/prefix", "", ""},
        {"https://:secret@sync.example.com", "", ""},
        {"https://@sync.example.com", "", ""},
        {"https://sync.example.com/prefix?token=1", "", ""},
        {"https://sync.example.com/?", "", ""},
        {"https://sync.example.com/prefix#part", "", ""},
        {"https://sync.example.com#", "", ""},
        {"https://", "", ""},
        {"http:///prefix", "", ""},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const VoiceHistorySyncConfiguration configuration {false, QString::fromUtf8(c.endpoint), QString()};
        const auto push = VoiceHistorySyncProtocol::requestURL(configuration.endpoint, VoiceHistorySyncProtocol::pushPath);
        const auto pull = VoiceHistorySyncProtocol::requestURL(configuration.endpoint, VoiceHistorySyncProtocol::pullPath);
        if (*c.push == '\0') {
            ASSERT_TRUE(configuration.validate());
            EXPECT_EQ(configuration.validate()->kind, VoiceHistorySyncError::Kind::invalidEndpoint);
            EXPECT_EQ(configuration.validate()->message(), invalidEndpointText);
            EXPECT_FALSE(push);
            EXPECT_FALSE(pull);
        } else {
            EXPECT_EQ(configuration.validate(), std::nullopt);
            ASSERT_TRUE(push && pull);
            EXPECT_EQ(push->toString(QUrl::FullyEncoded), c.push);
            EXPECT_EQ(pull->toString(QUrl::FullyEncoded), c.pull);
        }
    }
}

TEST(VoiceHistorySyncConfiguration, TheKeyIsRequiredOnlyWhenSyncIsOn)
{
    const QString endpoint = "https://sync.example.com";
    EXPECT_EQ(VoiceHistorySyncConfiguration({true, endpoint, " \n\t "}).validate(),
        VoiceHistorySyncError::missingAPIKey());
    EXPECT_EQ(VoiceHistorySyncConfiguration({true, endpoint, ""}).validate()->message(),
        "Enter an API key before enabling history sync.");
    EXPECT_EQ(VoiceHistorySyncConfiguration({false, endpoint, ""}).validate(), std::nullopt);
    EXPECT_EQ(VoiceHistorySyncConfiguration({true, endpoint, " key "}).validate(), std::nullopt);
    // The endpoint is checked first, and also with sync off.
    EXPECT_EQ(VoiceHistorySyncConfiguration({true, "ftp://x", ""}).validate(), VoiceHistorySyncError::invalidEndpoint());
}

// A key is trimmed first; what is left may hold no line break nor other control character, with
// sync on or off, since it goes into a request header.
TEST(VoiceHistorySyncConfiguration, AKeyWithControlCharactersIsRefused)
{
    const QString endpoint = "https://sync.example.com";
    struct KeyCase {
        const char* name;
        QString key;
        bool refused;
    };
    const KeyCase cases[] = {
        {"header injection", "abc\r\nX-Injected: yes", true},
        {"line feed inside", "abc\ndef", true},
        {"tab inside", "abc\tdef", true},
        {"NUL inside", QString("abc") + QChar(0) + "def", true},
        {"DEL inside", "abc\x7f" "def", true},
        {"Unicode line separator", "abc" + QString(QChar(0x2028)) + "def", true},
        {"line break at the ends only", "\r\n sk-abc-123 \r\n", false},
        {"spaces inside", "sk abc", false},
        {"non-ASCII letters", QString::fromUtf8("sk-密钥-ü"), false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool enabled : {true, false}) {
            const auto error = VoiceHistorySyncConfiguration({enabled, endpoint, c.key}).validate();
            EXPECT_EQ(error, c.refused ? std::optional(VoiceHistorySyncError::invalidAPIKey()) : std::nullopt);
        }
    }
    EXPECT_EQ(VoiceHistorySyncError::invalidAPIKey().message(),
        "Remove line breaks and control characters from the API key.");
}

} // namespace
