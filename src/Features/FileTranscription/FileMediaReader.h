#pragma once

#include "Features/FileTranscription/FileMediaInfo.h"
#include "Features/FileTranscription/FileTranscriptionCancellation.h"
#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/FileTranscription/PreparedFileAudio.h"
#include "Platform/AnyError.h"
#include "Platform/Result.h"

#include <QString>
#include <QUrl>

#include <functional>

// Reads the audio of the chosen media file: inspection describes it, preparation decodes its audio
// into a job folder of the temporary root. Both run away from the main thread and poll the job's
// cancellation, failing with FileTranscriptionCancellation::Cancelled once it is set.
class FileMediaReader {
public:
    FileMediaReader() = delete;

    // 500 MiB.
    static constexpr qint64 maximumSourceBytes = 524'288'000;
    // How far the decoded length may stray from the inspected duration.
    static constexpr double durationTolerance = 0.1;
    static inline const QString audioFileName = QStringLiteral("audio.pcm");

    // "Tolvane-file-transcription" in a per-user folder on disk: $TMPDIR when set, else a folder of
    // the system's temporary folder named with the user id. Not the memory-backed runtime folder:
    // decoded audio may take 2 GiB.
    static QString temporaryRoot();

    // What the file is, or a FileTranscriptionError: singleFile, unsupported, unreadable,
    // sourceTooLarge, invalidMedia or noAudio.
    static Result<FileMediaInfo, AnyError> inspect(const QUrl& url, const FileTranscriptionCancellation& cancellation);
    // Decodes the inspected track in full into a new job folder, reporting whole percents. Fails with
    // a FileTranscriptionError, the encoder's service error or the cancellation, and then leaves no
    // job folder behind.
    static Result<PreparedFileAudio, AnyError> prepare(const FileMediaInfo& info, const FileTranscriptionLimits& limits,
                                                       const FileTranscriptionCancellation& cancellation,
                                                       const std::function<void(double)>& progress);

    // Removes the job folders whose process has ended (a crash, a kill) and anything else of this
    // user's in the temporary root; the jobs of a process that still runs, such as another start's,
    // are left alone. Errors are ignored.
    static void cleanTemporaryFiles();
    // Removes one job folder of the temporary root; anything else (a link, a folder elsewhere or of
    // another user) is left alone.
    static void removeJobFolder(const QString& folder);
};
