#include "Features/FileTranscription/FileMediaReader.h"

#include "Platform/AppPaths.h"

#include <QDir>

void FileMediaReader::cleanTemporaryFiles()
{
    QDir(AppPaths::temporary() + QStringLiteral("/Tolvane-file-transcription")).removeRecursively();
}
