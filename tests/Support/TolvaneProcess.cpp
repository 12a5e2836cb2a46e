#include "Support/TolvaneProcess.h"

#include "Support/DesktopTools.h"

void TolvaneProcess::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(DesktopTools::tolvaneBinary(), {});
}

void TolvaneProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(20000))
        process.kill();
    process.waitForFinished(5000);
}

QString TolvaneProcess::log()
{
    output += QString::fromUtf8(process.readAll());
    return output;
}
