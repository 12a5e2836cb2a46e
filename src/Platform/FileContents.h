#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>

// A whole file's bytes in private memory, for a reader that goes through them once, front to back,
// and can give their front back to the system as it goes: a long document then costs what is made
// of it and the part not yet read, not the whole file besides. The bytes are a copy, not a mapping
// of the file, so a program that shortens or rewrites the file meanwhile cannot take them away from
// under the reader.
class FileContents {
public:
    // No value when the file cannot be opened or read.
    static std::optional<FileContents> read(const QString& path);

    FileContents(FileContents&& other) noexcept;
    FileContents& operator=(FileContents&& other) noexcept;
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;
    ~FileContents();

    QByteArrayView bytes() const { return QByteArrayView(data, qsizetype(size)); }
    // Gives back the memory of the bytes before offset, some megabytes at a time and in whole pages;
    // those bytes read as zeros afterwards.
    void releaseBefore(qsizetype offset);

private:
    FileContents() = default;

    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t released = 0;
};
