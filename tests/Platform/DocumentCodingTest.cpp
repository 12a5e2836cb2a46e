#include "Platform/DocumentCoding.h"

#include <gtest/gtest.h>

TEST(DocumentCoding, DatesNeedAZoneAndKeepWholeSecondsInUTC)
{
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(DocumentCoding::dateText(QDateTime(QDate(2026, 1, 2), QTime(4, 4, 5, 999), Qt::OffsetFromUTC, 3600)),
        "2026-01-02T03:04:05Z");
    const struct {
        QJsonValue value;
        std::optional<QDateTime> expected;
    } cases[] = {
        { "2026-01-02T03:04:05Z", utc },
        { "2026-01-02T03:04:05.75Z", utc },
        { "2026-01-02T05:04:05+02:00", utc },
        { "2026-01-02T03:04:05", std::nullopt },
        { "yesterday", std::nullopt },
        { 789015845.0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const auto date = DocumentCoding::date(c.value);
        EXPECT_EQ(date, c.expected);
        if (date) {
            EXPECT_EQ(date->timeSpec(), Qt::UTC);
        }
    }
}

TEST(DocumentCoding, IdentifiersAreWrittenUpperCaseAndReadInTheirPlainForm)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(DocumentCoding::uuidText(id), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(DocumentCoding::uuid(QJsonValue("6f9619ff-8b86-d011-b42d-00c04fc964ff")), id);
    EXPECT_EQ(DocumentCoding::uuid(QJsonValue("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")), std::nullopt);
    EXPECT_EQ(DocumentCoding::uuid(QJsonValue("6F9619FF-8B86-D011-B42D-00C04FC964FG")), std::nullopt);
    EXPECT_EQ(DocumentCoding::uuid(QJsonValue(QUuid().toString(QUuid::WithoutBraces))), QUuid());
}
