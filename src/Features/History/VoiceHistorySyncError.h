#pragma once

#include <QString>

#include <optional>

// Why a history sync exchange or a sync configuration failed, each case with the text the History
// pane shows.
class VoiceHistorySyncError {
public:
    enum class Kind {
        rateLimited,
        temporaryServer,
        http,
        invalidEndpoint,
        missingAPIKey,
        unauthorized,
        forbidden,
        invalidRequest,
        payloadTooLarge,
        invalidResponse,
        invalidCursor,
        transport,
        // The key holds line breaks or other control characters, which no request header may carry.
        invalidAPIKey,
    };

    // With the seconds of the answer's Retry-After, when it gave a usable one.
    static VoiceHistorySyncError rateLimited(std::optional<double> retryAfter = std::nullopt)
    {
        return {Kind::rateLimited, 0, retryAfter};
    }
    static VoiceHistorySyncError temporaryServer(std::optional<double> retryAfter = std::nullopt)
    {
        return {Kind::temporaryServer, 0, retryAfter};
    }
    static VoiceHistorySyncError http(int statusCode) { return {Kind::http, statusCode}; }
    static VoiceHistorySyncError invalidEndpoint() { return {Kind::invalidEndpoint}; }
    static VoiceHistorySyncError missingAPIKey() { return {Kind::missingAPIKey}; }
    static VoiceHistorySyncError unauthorized() { return {Kind::unauthorized}; }
    static VoiceHistorySyncError forbidden() { return {Kind::forbidden}; }
    static VoiceHistorySyncError invalidRequest() { return {Kind::invalidRequest}; }
    static VoiceHistorySyncError payloadTooLarge() { return {Kind::payloadTooLarge}; }
    static VoiceHistorySyncError invalidResponse() { return {Kind::invalidResponse}; }
    static VoiceHistorySyncError invalidCursor() { return {Kind::invalidCursor}; }
    static VoiceHistorySyncError transport() { return {Kind::transport}; }
    static VoiceHistorySyncError invalidAPIKey() { return {Kind::invalidAPIKey}; }

    // Fixed English text.
    QString message() const;
    // The text in the interface language.
    QString errorDescription() const;

    bool operator==(const VoiceHistorySyncError&) const = default;

    Kind kind;
    // The status of an http error; 0 for the other kinds.
    int statusCode = 0;
    // Only for rateLimited and temporaryServer.
    std::optional<double> retryAfter;

private:
    VoiceHistorySyncError(Kind kind, int statusCode = 0, std::optional<double> retryAfter = std::nullopt)
        : kind(kind), statusCode(statusCode), retryAfter(retryAfter)
    {
    }
};
