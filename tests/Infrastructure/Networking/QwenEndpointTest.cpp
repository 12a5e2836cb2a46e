#include "Infrastructure/Networking/QwenEndpoint.h"

#include <gtest/gtest.h>

TEST(QwenEndpointTest, HostOfATrimmedWorkspaceInEachRegion)
{
    const auto beijing = QwenEndpoint::host(QStringLiteral("  ws-42a \n"), QwenEndpoint::Region::cnBeijing);
    ASSERT_TRUE(beijing.ok());
    EXPECT_EQ(beijing.value(), "ws-42a.cn-beijing" + QwenEndpoint::workspaceDomain);
    const auto singapore = QwenEndpoint::host(QStringLiteral("ws"), QwenEndpoint::Region::apSoutheast1);
    ASSERT_TRUE(singapore.ok());
    EXPECT_EQ(singapore.value(), "ws.ap-southeast-1" + QwenEndpoint::workspaceDomain);
    EXPECT_TRUE(QwenEndpoint::workspaceDomain.startsWith(u'.'));
    EXPECT_TRUE(QwenEndpoint::host(QString(63, u'a'), QwenEndpoint::Region::cnBeijing).ok());
}

TEST(QwenEndpointTest, RefusesWorkspacesThatCannotBeAHostLabel)
{
    const QString refused[] = {
        QString(),
        QStringLiteral("   "),
        QString(64, u'a'),
        QStringLiteral("Workspace"),
        QStringLiteral("-ws"),
        QStringLiteral("ws-"),
        QStringLiteral("ws.evil"),
        QStringLiteral("ws_1"),
        QStringLiteral("w s"),
        QStringLiteral("wé"),
    };
    for (const QString& workspace : refused) {
        SCOPED_TRACE(workspace.toStdString());
        const auto host = QwenEndpoint::host(workspace, QwenEndpoint::Region::cnBeijing);
        ASSERT_FALSE(host.ok());
        EXPECT_EQ(host.error().message(), "Enter the Workspace ID shown in the Qwen console.");
    }
}
