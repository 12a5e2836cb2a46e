#pragma once

// Reading the audio of media files.
class FileMediaReader
{
public:
    FileMediaReader() = delete;

    // Removes the folder "Tolvane-file-transcription" of the temporary folder with what an earlier
    // transcription left in it; errors are ignored.
    static void cleanTemporaryFiles();
};
