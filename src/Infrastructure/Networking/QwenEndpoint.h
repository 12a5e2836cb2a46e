#pragma once

#include "Platform/Result.h"

#include <QString>

// Addresses of the streaming recognition service: a workspace's host in one of the provider's
// regions. The settings panes build the streaming endpoint ("wss://" + host +
// "/api-ws/v1/inference") and the chat-completions base address from it.
class QwenEndpoint {
public:
    QwenEndpoint() = delete;

    enum class Region { cnBeijing, apSoutheast1 };

    class EndpointError {
    public:
        enum class Code { invalidWorkspace };

        constexpr EndpointError(Code code) : code(code) {}

        // Fixed English text.
        QString message() const;
        // The text in the interface language.
        QString errorDescription() const;

        bool operator==(const EndpointError&) const = default;

        Code code;
    };

    // The domain that follows the workspace and region in every host; it begins with ".".
    static inline const QString workspaceDomain = QStringLiteral(".maas.aliyuncs.com");

    // "cn-beijing", "ap-southeast-1".
    static QString regionCode(Region region);

    // The workspace id is trimmed; it must be 1 to 63 lower-case letters, digits and hyphens, and
    // neither begin nor end with a hyphen.
    static Result<QString, EndpointError> host(const QString& workspace, Region region);
};
