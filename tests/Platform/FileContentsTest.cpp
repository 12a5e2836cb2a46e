#include "Platform/FileContents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(FileContents, ReadsRegularFilesWholeAndNothingElse)
{
    QTemporaryDir dir;
    QByteArray pages(3 * 4096 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < pages.size(); ++i)
        pages[i] = char('a' + i % 26);
    QDir(dir.path()).mkdir("folder");
    const struct {
        QString path;
        std::optional<QByteArray> expected;
    } cases[] = {
        { written(dir, "empty.json", ""), QByteArray() },
        { written(dir, "short.json", "{\"records\":[]}"), QByteArray("{\"records\":[]}") },
        { written(dir, "pages.json", pages), pages },
        { dir.filePath("missing.json"), std::nullopt },
        { dir.filePath("folder"), std::nullopt },
        { "/dev/zero", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto contents = FileContents::read(c.path);
        ASSERT_EQ(contents.has_value(), c.expected.has_value());
        if (contents) {
            EXPECT_EQ(contents->bytes(), *c.expected);
        }
    }
    // A file that says nothing of its size, or has grown since it said it, is read to its end.
    const auto status = FileContents::read("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->bytes().startsWith("Name:"));
    EXPECT_TRUE(status->bytes().contains("VmRSS:"));
}

TEST(FileContents, GivingBackTheFrontKeepsTheRest)
{
    QTemporaryDir dir;
    constexpr qsizetype size = 12 << 20;
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    auto contents = FileContents::read(written(dir, "long.json", bytes));
    ASSERT_TRUE(contents);

    // A little at a time is kept until there is enough to give back.
    contents->releaseBefore(4096 * 3);
    EXPECT_EQ(contents->bytes(), bytes);

    const qsizetype offset = (10 << 20) + 100;
    contents->releaseBefore(offset);
    EXPECT_EQ(contents->bytes().sliced(10 << 20), QByteArrayView(bytes).sliced(10 << 20));
    EXPECT_EQ(contents->bytes().first(10 << 20), QByteArray(10 << 20, '\0'));
    // Moved, the bytes go with it.
    FileContents moved = std::move(*contents);
    EXPECT_EQ(moved.bytes().last(100), QByteArrayView(bytes).last(100));
}
