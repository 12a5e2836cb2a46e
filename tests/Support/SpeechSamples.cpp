#include "Support/SpeechSamples.h"

#include <QFile>
#include <QProcess>

namespace SpeechSamples {

bool speak(const QString& text, const QString& path)
{
    QProcess flite;
    flite.start(QStringLiteral("flite"), {"-voice", "slt", "-t", text, "-o", path});
    return flite.waitForFinished(30000) && flite.exitStatus() == QProcess::NormalExit && flite.exitCode() == 0 &&
           QFile::exists(path);
}

bool writeGrammar(const QStringList& phrases, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString grammar = QStringLiteral("#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = ") +
                            phrases.join(QStringLiteral(" | ")) + QStringLiteral(";\n");
    return file.write(grammar.toUtf8()) > 0;
}

int wordsFound(const QString& expected, const QString& recognised)
{
    const QStringList heard = recognised.toLower().split(' ', Qt::SkipEmptyParts);
    int found = 0;
    qsizetype from = 0;
    for (const QString& word : expected.toLower().split(' ', Qt::SkipEmptyParts)) {
        const qsizetype at = heard.indexOf(word, from);
        if (at >= 0) {
            ++found;
            from = at + 1;
        }
    }
    return found;
}

} // namespace SpeechSamples
