#include "Platform/Linux/DesktopEntryCommand.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, program + QStringLiteral(" did not finish: ") + process.errorString()};
    }
    const QString output = QString::fromUtf8(process.readAll());
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

// The value of a key of the main group of a desktop entry.
QString entryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

struct Metadata {
    QString launchable;
    QStringList releases;
};

Metadata metadata(const QString& path)
{
    Metadata result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("launchable"))
            result.launchable = xml.readElementText();
        else if (xml.name() == QStringLiteral("release"))
            result.releases.append(xml.attributes().value(QStringLiteral("version")).toString());
    }
    return result;
}

// What installs into the prefix left in the build folder: their staged copies of the launcher
// entry, named for the destination, and the shared staging folder that earlier installs left there.
QStringList stagedInBuildFolder(const QString& prefix)
{
    const QByteArray destination
        = QCryptographicHash::hash((prefix + QStringLiteral("/share")).toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(QStringLiteral(TOLVANE_BINARY_DIR))
        .entryList({ QStringLiteral("install-staging"), "tolvane-" + QString::fromLatin1(destination) + "-*" },
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(Installation, PutsTheProgramAndWhatLaunchersReadInTheStandardPlacesOfThePrefix)
{
    QTemporaryDir root;
    // Characters the desktop entry has to quote or escape.
    const QString prefix = root.path() + QStringLiteral("/my apps $HOME 100%");
    const Outcome install = run(QStringLiteral(TOLVANE_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(TOLVANE_BINARY_DIR),
                                 QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    EXPECT_EQ(stagedInBuildFolder(prefix), QStringList()) << "the install removes what it staged";

    const QString program = prefix + QStringLiteral("/bin/tolvane");
    const QString entry = prefix + QStringLiteral("/share/applications/tolvane.desktop");
    const QString icon = prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/tolvane.svg");
    const QString metainfo = prefix + QStringLiteral("/share/metainfo/org.tolvane.Tolvane.metainfo.xml");
    EXPECT_TRUE(QFileInfo(program).isExecutable());

    // The launcher starts exactly the installed program, wherever the prefix is, and finds the
    // icon by the entry's name for it.
    EXPECT_EQ(DesktopEntryCommand::read(entryValue(entry, QStringLiteral("Exec"))), QStringList {program});
    EXPECT_EQ(entryValue(entry, QStringLiteral("Icon")), QFileInfo(icon).completeBaseName());
    QSvgRenderer picture(icon);
    EXPECT_TRUE(picture.isValid());
    EXPECT_EQ(picture.defaultSize(), QSize(128, 128));

    const Metadata about = metadata(metainfo);
    EXPECT_EQ(about.launchable, QFileInfo(entry).fileName());
    ASSERT_FALSE(about.releases.isEmpty());
    EXPECT_EQ(about.releases.first(), QStringLiteral(TOLVANE_VERSION)) << "the newest release is this version";

    // Both validators, warnings included: desktop-file-validate prints them but still succeeds.
    const Outcome desktop = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.code, 0) << desktop.output.toStdString();
    EXPECT_EQ(desktop.output.trimmed(), QString()) << desktop.output.toStdString();
    const Outcome appstream = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(appstream.code, 0) << appstream.output.toStdString();
}

// Installs from one build folder into different prefixes at the same time (a packager's staging
// and the user's own copy, say) each get a launcher entry that names their own program.
TEST(Installation, InstallsIntoPrefixesAtOnceEachWithALauncherEntryOfItsOwn)
{
    QTemporaryDir root;
    const QStringList prefixes { root.path() + QStringLiteral("/first"), root.path() + QStringLiteral("/second") };
    std::vector<std::unique_ptr<QProcess>> installs;
    for (const QString& prefix : prefixes) {
        auto& install = installs.emplace_back(std::make_unique<QProcess>());
        install->setProcessChannelMode(QProcess::MergedChannels);
        install->start(QStringLiteral(TOLVANE_CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(TOLVANE_BINARY_DIR), QStringLiteral("--prefix"), prefix });
    }
    for (auto& install : installs) {
        ASSERT_TRUE(install->waitForFinished(120000));
        EXPECT_EQ(install->exitCode(), 0) << install->readAll().toStdString();
    }
    for (const QString& prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        const QString entry = prefix + QStringLiteral("/share/applications/tolvane.desktop");
        EXPECT_EQ(DesktopEntryCommand::read(entryValue(entry, QStringLiteral("Exec"))),
            QStringList { prefix + QStringLiteral("/bin/tolvane") });
        EXPECT_EQ(stagedInBuildFolder(prefix), QStringList()) << "each install removes what it staged";
    }
}
