#include "Platform/JsonFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(JsonFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QDir(dir.path()).mkdir("folder");
    QFile::link("/dev/zero", dir.filePath("device"));
    QFile::link(dir.filePath("nowhere"), dir.filePath("dangling"));
    const struct {
        QString path;
        JsonFile::Outcome expected;
    } cases[] = {
        { dir.filePath("missing.json"), JsonFile::Outcome::missing },
        { write("ten.json", "[1,2,3,45]"), JsonFile::Outcome::parsed },
        { write("eleven.json", "[1,2,3,456]"), JsonFile::Outcome::unreadable },
        { write("broken.json", "{\"a\":"), JsonFile::Outcome::unreadable },
        { dir.filePath("folder"), JsonFile::Outcome::unreadable },
        { dir.filePath("device"), JsonFile::Outcome::unreadable },
        { dir.filePath("dangling"), JsonFile::Outcome::unreadable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(JsonFile::read(c.path, 10).outcome, c.expected);
    }
}
