#include "Infrastructure/Networking/ServiceError.h"

#include "Features/Localization/AppLanguage.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(ServiceError, MessageOfEveryCase)
{
    const std::pair<ServiceError, const char*> cases[] = {
        {ServiceError::http(401), "Service access denied (HTTP 401). Check the key and model permissions."},
        {ServiceError::http(403), "Service access denied (HTTP 403). Check the key and model permissions."},
        {ServiceError::http(413), "The audio exceeds the service limit (HTTP 413)."},
        {ServiceError::http(429), "Service rate limit reached (HTTP 429). Try again later."},
        {ServiceError::http(500), "Service request failed (HTTP 500)."},
        {ServiceError::http(302), "Service request failed (HTTP 302)."},
        {ServiceError::http(200), "Service request failed (HTTP 200)."},
        {ServiceError::http(402), "Service request failed (HTTP 402)."},
        {ServiceError::http(412), "Service request failed (HTTP 412)."},
        {ServiceError::http(4130), "Service request failed (HTTP 4130)."},
        {ServiceError::http(-1), "Service request failed (HTTP -1)."},
        {ServiceError::transport(), "Network unavailable. Check the endpoint and connection."},
        {ServiceError::timeout(), "The service took too long. Try again."},
        {ServiceError::invalidResponse(), "The service returned an invalid or empty result."},
        {ServiceError::protocolFailure(),
         "Speech service rejected the task. Check the endpoint, model, and account permissions."},
        {ServiceError::backlog(),
         "The connection cannot keep up with the recording. Try again on a faster connection."},
        {ServiceError::endedEarly(), "The answer ended early."},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), QString::fromUtf8(message));
}

TEST(ServiceError, DescriptionFollowsTheInterfaceLanguage)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(AppLanguage::storageKey, QStringLiteral("zh-Hans"));
    EXPECT_EQ(ServiceError::http(403).errorDescription(), QStringLiteral("服务拒绝访问（HTTP 403）。请检查密钥和模型权限。"));
    EXPECT_EQ(ServiceError::http(403).message(),
              QStringLiteral("Service access denied (HTTP 403). Check the key and model permissions."));
    defaults.setString(AppLanguage::storageKey, QStringLiteral("en"));
    EXPECT_EQ(ServiceError::timeout().errorDescription(), ServiceError::timeout().message());
    defaults.remove(AppLanguage::storageKey);
}
