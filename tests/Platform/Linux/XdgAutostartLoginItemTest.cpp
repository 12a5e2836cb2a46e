#include "Platform/Linux/DesktopEntryCommand.h"
#include "Platform/Linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Status = LoginItem::Status;
using Error = LoginItem::Error;

QString makeExecutable(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

std::optional<QStringList> execArguments(const QString& entryPath)
{
    for (const QByteArray& line : contents(entryPath).split('\n')) {
        if (line.startsWith("Exec="))
            return DesktopEntryCommand::read(QString::fromUtf8(line.mid(5)));
    }
    return std::nullopt;
}

struct Folders {
    QTemporaryDir root;
    QString config() const { return root.path() + "/config"; }
    QString entry() const { return config() + "/autostart/tolvane.desktop"; }
    // The data folders where an installed copy would have its desktop entry, empty unless a test
    // installs one: the machine's own never count here.
    QStringList data() const { return {root.path() + "/data home", root.path() + "/data"}; }
};

} // namespace

TEST(DesktopEntryCommand, ArgumentsSurviveWritingAndReadingBack)
{
    const QList<QStringList> cases {
        {"/usr/bin/tolvane"},
        {"/opt/My Apps/tolvane"},
        {"/tmp/a \"quoted\" 'single' name"},
        {"/tmp/100% sure/%f"},
        {"/tmp/dollar $HOME and `tick`"},
        {"/tmp/back\\slash\\\\double"},
        {"/tmp/tab\there", "--flag", ""},
        {"/tmp/semi;colon|pipe&amp>gt<lt~tilde#hash(paren)*star?q=eq"},
    };
    for (const QStringList& arguments : cases) {
        const QString value = DesktopEntryCommand::write(arguments);
        EXPECT_EQ(DesktopEntryCommand::read(value), arguments) << value.toStdString();
        EXPECT_FALSE(value.contains(u'\n')) << "one line";
    }
    // The rules' own examples: a literal backslash inside quotes is four backslashes on disk.
    EXPECT_EQ(DesktopEntryCommand::write({"/a\\b"}), QStringLiteral("\"/a\\\\\\\\b\""));
    EXPECT_EQ(DesktopEntryCommand::write({"/a%b"}), QStringLiteral("/a%%b"));
    EXPECT_EQ(DesktopEntryCommand::read("\"/a b\" %U"), QStringList({"/a b", "%U"}));
    for (const char* malformed : {"\"/open quote", "/ends in \\", "\"/a\"b"})
        EXPECT_EQ(DesktopEntryCommand::read(malformed), std::nullopt) << malformed;
}

TEST(XdgAutostartLoginItem, RegistersAndUnregistersItsOwnEntry)
{
    Folders folders;
    // A path with spaces, quotes and a percent sign still names exactly this file.
    const QString program = makeExecutable(folders.root.path() + "/Tol \"vane\" 100%");
    XdgAutostartLoginItem item(folders.config(), program, folders.data());
    EXPECT_EQ(item.status(), Status::notRegistered);

    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {program});
    EXPECT_EQ(QFileInfo(folders.entry()).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
        << "0600";
    EXPECT_EQ(QDir(folders.config() + "/autostart").entryList(QDir::Files | QDir::Hidden), QStringList {"tolvane.desktop"});

    // Another copy of the program (an update moved it) sees our entry as not its own registration,
    // and may replace it.
    const QString moved = makeExecutable(folders.root.path() + "/moved");
    XdgAutostartLoginItem elsewhere(folders.config(), moved, folders.data());
    EXPECT_EQ(elsewhere.status(), Status::notRegistered);
    EXPECT_EQ(elsewhere.registerApplication(), std::nullopt);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {moved});

    EXPECT_EQ(elsewhere.unregisterApplication(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folders.entry()));
    EXPECT_EQ(elsewhere.status(), Status::notRegistered);
    EXPECT_EQ(elsewhere.unregisterApplication(), std::nullopt) << "nothing to remove is no error";
}

TEST(XdgAutostartLoginItem, NeverChangesAnEntryItDidNotWrite)
{
    Folders folders;
    const QString program = makeExecutable(folders.root.path() + "/tolvane");
    XdgAutostartLoginItem item(folders.config(), program, folders.data());
    struct Case {
        const char* name;
        QByteArray bytes;
        Status status;
    };
    const QList<Case> cases {
        {"another program's entry", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n", Status::notFound},
        {"not text", QByteArray("\xff\xfe\x00garbage", 10), Status::notFound},
        {"far too large", QByteArray(200 * 1024, 'x'), Status::notFound},
        {"written by hand to start us", "[Desktop Entry]\nExec=\"" + program.toUtf8() + "\"\n", Status::enabled},
    };
    for (const Case& c : cases) {
        writeFile(folders.entry(), c.bytes);
        EXPECT_EQ(item.status(), c.status) << c.name;
        EXPECT_EQ(item.registerApplication(), Error::unavailable) << c.name;
        EXPECT_EQ(item.unregisterApplication(), Error::unavailable) << c.name;
        EXPECT_EQ(contents(folders.entry()), c.bytes) << c.name << ": kept as it was";
    }

    // Our own entry switched off by the desktop's autostart settings is off, and ours to rewrite.
    writeFile(folders.entry(), "[Desktop Entry]\nExec=" + program.toUtf8() + "\nHidden=true\nX-Tolvane-Autostart=true\n");
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(item.status(), Status::enabled);
}

TEST(XdgAutostartLoginItem, IsUnavailableWithoutAnExecutableOrAWritableFolder)
{
    Folders folders;
    EXPECT_EQ(XdgAutostartLoginItem(folders.config(), folders.root.path() + "/missing", folders.data()).status(), Status::notFound);
    EXPECT_EQ(XdgAutostartLoginItem(folders.config(), folders.root.path() + "/missing", folders.data()).registerApplication(),
              Error::unavailable);

    // A configuration "folder" that is a file cannot hold the entry, whatever rights the user has.
    const QString program = makeExecutable(folders.root.path() + "/tolvane");
    writeFile(folders.config(), "not a folder");
    XdgAutostartLoginItem item(folders.config(), program, folders.data());
    EXPECT_EQ(item.status(), Status::notFound);
    EXPECT_EQ(item.registerApplication(), Error::writeFailed);
    EXPECT_EQ(contents(folders.config()), "not a folder");
}

TEST(XdgAutostartLoginItem, StartsTheInstalledCopyWhenThereIsOne)
{
    Folders folders;
    QDir().mkpath(folders.root.path() + "/build");
    QDir().mkpath(folders.root.path() + "/my apps/bin");
    const QString running = makeExecutable(folders.root.path() + "/build/tolvane");
    const QString installed = makeExecutable(folders.root.path() + "/my apps/bin/tolvane");
    XdgAutostartLoginItem item(folders.config(), running, folders.data());

    // Not installed: the running program starts at login.
    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {running});

    // Installed (the entry the launcher reads names it): the login entry follows the installed copy.
    const QString launcherEntry = folders.data().last() + "/applications/tolvane.desktop";
    writeFile(launcherEntry, "[Desktop Entry]\nType=Application\nName=Tolvane\nExec="
                                 + DesktopEntryCommand::write({installed}).toUtf8() + "\n");
    EXPECT_EQ(item.status(), Status::notRegistered) << "the old entry starts another copy";
    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {installed});
    EXPECT_EQ(item.status(), Status::enabled);

    // The launcher uses the first entry it finds: one in the user's data folder that is hidden
    // (removed from the menu) means no installed copy, as does one whose program is gone.
    writeFile(folders.data().first() + "/applications/tolvane.desktop",
              "[Desktop Entry]\nExec=" + installed.toUtf8() + "\nHidden=true\n");
    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {running});
    QFile::remove(folders.data().first() + "/applications/tolvane.desktop");
    QFile::remove(installed);
    EXPECT_EQ(item.registerApplication(), std::nullopt);
    EXPECT_EQ(execArguments(folders.entry()), QStringList {running});
}
