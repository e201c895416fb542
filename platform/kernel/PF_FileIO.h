#pragma once

// Positioned reads from files that stay open for a long time: the streamed
// samples' files, which the streaming worker reads piece by piece at any
// offset.
//
// A file is named by a FileHandle (the operating system's descriptor as an
// integer, INVALID_FILE_HANDLE when none), so that it can cross the boundary
// to the streaming extension library, which reads through these calls too.
// Names are the system's own (POSIX, UTF-8), as Path::ToNativeString gives
// them.
//
// Nothing here allocates; ReadFileAt may run on any thread, several at once
// on one handle. Open and Close belong to the owner of the handle.

#include <cstdint>
#include <string>

namespace platform
{

using FileHandle = intptr_t;
inline constexpr FileHandle INVALID_FILE_HANDLE = -1;

// Opens an existing file for reading, telling the system that it will be
// read at random offsets. INVALID_FILE_HANDLE when it cannot be opened.
FileHandle OpenFileForRandomReads(const char* nativeName) noexcept;
void CloseFileHandle(FileHandle file) noexcept;

// Reads up to `bytes` bytes at byte `offset` into buffer, retrying short and
// interrupted reads: answers the bytes read (short only at the file's end),
// or -1 when the system reports an error. The file position is not used.
int64_t ReadFileAt(FileHandle file, void* buffer, int64_t bytes, int64_t offset) noexcept;

// The file's size in bytes, -1 when unknown.
int64_t FileHandleSize(FileHandle file) noexcept;

// Asks the system to drop its cached copy of a byte range that was just read
// (reads that bypass the system's file cache). Only a hint.
void DropCachedRange(FileHandle file, int64_t offset, int64_t bytes) noexcept;

} // namespace platform
