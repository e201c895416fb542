/*
 * Wraps POSIX descriptors for positioned reads. Opening accepts regular files only and hints
 * random access to the kernel; each read then passes its own offset to pread, so concurrent
 * readers share no file position. A negative handle is refused or ignored by the calls that take
 * one.
 */
#include "platform/kernel/PF_FileIO.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

FileHandle OpenFileForRandomReads(const char* nativeName) noexcept
{
    if (nativeName == nullptr || nativeName[0] == '\0')
        return INVALID_FILE_HANDLE;
    int fd;
    do
        fd = ::open(nativeName, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return INVALID_FILE_HANDLE;
    struct stat info;
    // A folder can also be opened read-only on POSIX, so the type is checked on the open
    // descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return INVALID_FILE_HANDLE;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return static_cast<FileHandle>(fd);
}

void CloseFileHandle(FileHandle file) noexcept
{
    if (file >= 0)
        ::close(static_cast<int>(file));
}

int64_t ReadFileAt(FileHandle file, void* buffer, int64_t bytes, int64_t offset) noexcept
{
    if (file < 0 || buffer == nullptr || bytes < 0 || offset < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < bytes)
    {
        // If 100 bytes are wanted at offset 50 and 60 arrive, the next pass asks for 40 at offset
        // 110.
        const ssize_t got = ::pread(static_cast<int>(file), out + done, static_cast<size_t>(bytes - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // An error after some bytes have arrived answers their count; -1 means nothing was
            // read.
            return done > 0 ? done : -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t FileHandleSize(FileHandle file) noexcept
{
    struct stat info;
    if (file < 0 || ::fstat(static_cast<int>(file), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

void DropCachedRange(FileHandle file, int64_t offset, int64_t bytes) noexcept
{
    if (file >= 0 && offset >= 0 && bytes > 0)
        ::posix_fadvise(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(bytes),
                        POSIX_FADV_DONTNEED);
}

} // namespace platform
