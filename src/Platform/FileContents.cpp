#include "Platform/FileContents.h"

#include <QFile>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Fewer calls into the kernel; a few megabytes more or less are nothing beside a long history.
constexpr size_t releaseStep = size_t(4) << 20;

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUpToPages(size_t bytes)
{
    const size_t page = pageSize();
    return std::max(page, (bytes + page - 1) / page * page);
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd(fd)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int fd;
};

} // namespace

std::optional<FileContents> FileContents::read(const QString& path)
{
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileContents contents;
    // Anonymous pages, so that the front can be given back without the file behind it.
    contents.capacity = roundUpToPages(size_t(info.st_size) + 1);
    void* memory = ::mmap(nullptr, contents.capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return std::nullopt;
    contents.data = static_cast<char*>(memory);
    for (;;) {
        // A file that grew since its size was taken (or that tells none, as /proc does) is read to its end.
        if (contents.size == contents.capacity) {
            void* grown = ::mremap(contents.data, contents.capacity, contents.capacity * 2, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED)
                return std::nullopt;
            contents.data = static_cast<char*>(grown);
            contents.capacity *= 2;
        }
        const ssize_t read = ::read(file.fd, contents.data + contents.size, contents.capacity - contents.size);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return contents;
        contents.size += size_t(read);
    }
}

FileContents::FileContents(FileContents&& other) noexcept
    : data(std::exchange(other.data, nullptr))
    , size(std::exchange(other.size, 0))
    , capacity(std::exchange(other.capacity, 0))
    , released(std::exchange(other.released, 0))
{
}

FileContents& FileContents::operator=(FileContents&& other) noexcept
{
    if (this != &other) {
        if (data)
            ::munmap(data, capacity);
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        capacity = std::exchange(other.capacity, 0);
        released = std::exchange(other.released, 0);
    }
    return *this;
}

FileContents::~FileContents()
{
    if (data)
        ::munmap(data, capacity);
}

void FileContents::releaseBefore(qsizetype offset)
{
    const size_t end = std::min(size_t(std::max<qsizetype>(offset, 0)), size) / pageSize() * pageSize();
    if (end < released + releaseStep)
        return;
    // The pages stay mapped; read again, they are fresh zero pages.
    ::madvise(data + released, end - released, MADV_DONTNEED);
    released = end;
}
