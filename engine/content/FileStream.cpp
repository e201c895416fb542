/*
 * Implements a binary stream on a C library FILE and builds line counting, stream copies and the
 * search for RIFF and IFF chunks on it. Open must succeed before data can move. CountLines and the
 * chunk finders go through Read, so they see descrambled bytes when keyRow is set, while Write
 * puts its bytes out unchanged. GetSize and IsEnd find the end by seeking there and back.
 * lastDirection records whether a read or a write came last, so that SwitchDirection can put a
 * seek between them.
 */
#include "engine/content/FileStream.h"

#include "engine/content/FolderScanner.h"
#include "engine/content/Settings.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace
{
uint32_t ByteSwap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// A 4-byte word as it lies in the file, read little-endian.
uint32_t LittleEndianWord(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// Size raised to the next multiple of alignment (when alignment > 0).
int64_t Aligned(int64_t size, int32_t alignment)
{
    // With alignment 2 a size of 5 becomes 5 + 2 - 1 = 6, and 6 stays 6. Alignment 0 leaves every
    // size as it is.
    if (alignment > 0 && size % alignment != 0)
        size += alignment - size % alignment;
    return size;
}
} // namespace

FileStream::~FileStream()
{
    Close();
}

uint32_t FileStream::Open(const Path& target, bool write, bool create, bool streamingOpen, uint32_t /*typeCode*/)
{
    if (IsOpen())
        return FILE_ALREADY_OPEN;
    lastError = 0;
    // Cleared before the kind check, so a target that is not plain leaves an empty path. After
    // FILE_REFUSED the path still names the refused target.
    path.Clear();
    if (target.GetKind() != PathKind::Plain)
        return FILE_NOT_PLAIN_PATH;
    path = target;

    // Sector size for aligned streaming reads. The caching hints below have
    // no unbuffered mode on this platform, so every volume reads as 512.
    bytesPerSector = 512;

    uint32_t flags = 0;
    if (streamingOpen)
    {
        if (Settings::Values().disableOSDiskCache)
            flags |= FLAG_NO_BUFFERING;
        if (!IsWindows9x())
            flags |= FLAG_RANDOM_ACCESS;
    }
    else
    {
        flags = FLAG_SEQUENTIAL_SCAN;
    }
    streaming = streamingOpen;
    openFlags = flags;

    std::string native;
    if (!path.ToNativeString(native) || native.empty())
    {
        lastError = EINVAL;
        return FILE_REFUSED;
    }
    // A successful call does not reset errno, so a value left by earlier work could otherwise be
    // reported as the reason for this failure.
    errno = 0;
    // Mode "rb" cannot create a file, hence the two opens. An existing file is emptied by the
    // first.
    if (create && !write)
    {
        // A new empty file, then opened for reading only.
        std::FILE* made = std::fopen(native.c_str(), "wb");
        if (made != nullptr)
        {
            std::fclose(made);
            file = std::fopen(native.c_str(), "rb");
        }
    }
    else
    {
        // "w+b" creates or empties the file, while "r+b" keeps the contents and fails when the
        // file does not exist.
        file = std::fopen(native.c_str(), create ? "w+b" : (write ? "r+b" : "rb"));
    }
    lastDirection = 0;
    if (file != nullptr)
        return FILE_OK;
    // A failure always answers FILE_REFUSED, also when the system left no
    // error code: an open that failed must never read as success.
    lastError = errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
    return FILE_REFUSED;
}

void FileStream::Close()
{
    path.Clear();
    if (file != nullptr)
    {
        // fclose writes out what is still buffered, so a write error may show only here. Closing
        // again leaves the recorded result alone.
        closeFailed = std::fclose(file) != 0;
        file = nullptr;
    }
    lastDirection = 0;
}

uint32_t FileStream::Tell()
{
    if (file == nullptr)
        return 0xFFFFFFFFu;
    long pos = std::ftell(file);
    // 0xFFFFFFFF is the failure answer, also for a position that does not fit in 32 bits.
    if (pos < 0 || pos > 0xFFFFFFFFL)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(pos);
}

uint32_t FileStream::Seek(int32_t offset, bool relative)
{
    if (file == nullptr)
        return FILE_SEEK_OR_FOLDER_FAILED;
    // The offset is signed, so an absolute seek reaches at most 0x7FFFFFFF and a negative absolute
    // offset is refused. Seeking beyond the end succeeds.
    if (std::fseek(file, offset, relative ? SEEK_CUR : SEEK_SET) != 0)
        return FILE_SEEK_OR_FOLDER_FAILED;
    lastDirection = 0;
    return FILE_OK;
}

uint32_t FileStream::GetSize()
{
    if (file == nullptr)
        return 0;
    long pos = std::ftell(file);
    if (pos < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    long size = std::ftell(file);
    std::fseek(file, pos, SEEK_SET);
    lastDirection = 0;
    // 0 stands for an empty file, a closed stream, a failed seek and a size beyond 32 bits alike.
    if (size < 0 || size > 0xFFFFFFFFL)
        return 0;
    return static_cast<uint32_t>(size);
}

bool FileStream::IsEnd()
{
    if (file == nullptr)
        return true;
    long pos = std::ftell(file);
    if (pos < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return true;
    long size = std::ftell(file);
    std::fseek(file, pos, SEEK_SET);
    lastDirection = 0;
    // Compares positions instead of asking feof, which turns true only after a read has hit the
    // end. At position 12 of a 12-byte file this is already true.
    return size < 0 || pos >= size;
}

void FileStream::SwitchDirection(int direction)
{
    // C requires a repositioning call between reading and writing on an update stream; moving by 0
    // meets that without changing the position. The first transfer after an open or a seek needs
    // none.
    if (lastDirection != 0 && lastDirection != direction)
        std::fseek(file, 0, SEEK_CUR);
    lastDirection = direction;
}

uint32_t FileStream::Read(void* buffer, uint32_t count)
{
    if (file == nullptr || buffer == nullptr || count == 0)
        return 0;
    SwitchDirection(1);
    // Taken before fread moves the position. The key follows the file position, so a read starting
    // at 20 begins with key byte 4, and reading in pieces decodes the same as one large read.
    long start = keyRow != nullptr ? std::ftell(file) : 0;
    size_t got = std::fread(buffer, 1, count, file);
    if (keyRow != nullptr && start >= 0)
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < got; ++i)
            bytes[i] ^= keyRow[(static_cast<uint64_t>(start) + i) % 16];
    }
    return static_cast<uint32_t>(got);
}

uint32_t FileStream::Write(const void* buffer, uint32_t count)
{
    if (file == nullptr || buffer == nullptr || count == 0)
        return 0;
    SwitchDirection(2);
    return static_cast<uint32_t>(std::fwrite(buffer, 1, count, file));
}

uint32_t FileStream::WriteString(const char* text)
{
    char buffer[WRITE_STRING_MAX + 1];
    // Stops looking after WRITE_STRING_MAX characters, which leaves room for the NUL. A null text
    // is written as a single NUL and answers 1.
    size_t length = text != nullptr ? strnlen(text, WRITE_STRING_MAX) : 0;
    if (length > 0)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    Write(buffer, static_cast<uint32_t>(length + 1));
    return static_cast<uint32_t>(length + 1);
}

uint32_t FileStream::CountLines(uint32_t startOffset, uint32_t /*unused*/)
{
    if (!IsOpen())
        return 0;
    constexpr uint32_t PIECE = 1024;
    constexpr uint32_t LIMIT = 0x7ffffff;
    uint32_t remembered = Tell();
    uint32_t lines = 0;
    if (Seek(static_cast<int32_t>(startOffset), false) == FILE_OK)
    {
        uint8_t piece[PIECE];
        uint32_t total = 0;
        while (total < LIMIT)
        {
            // The last piece is shortened so that total ends exactly on LIMIT.
            uint32_t want = LIMIT - total < PIECE ? LIMIT - total : PIECE;
            uint32_t got = Read(piece, want);
            // Counts newline bytes, not lines of text: a last line without a newline is not
            // counted.
            for (uint32_t i = 0; i < got; ++i)
                lines += piece[i] == 10 ? 1 : 0;
            total += got;
            if (got < want)
                break;
        }
    }
    Seek(static_cast<int32_t>(remembered), false);
    return lines;
}

bool FileStream::CopyFrom(Stream& source, int32_t count)
{
    if (!IsOpen() || !source.IsOpen())
        return false;
    if (count < 1)
        return true;
    constexpr uint32_t SMALL = 1024;
    constexpr uint32_t LARGE = 0x80000;
    uint8_t local[SMALL];
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* buffer = local;
    uint32_t bufferSize = SMALL;
    // Larger copies use a 512 KB heap buffer, which is too big for the stack; small ones need no
    // allocation.
    if (static_cast<uint32_t>(count) > SMALL)
    {
        heap.reset(new uint8_t[LARGE]); // not zeroed: every byte used is read first
        buffer = heap.get();
        bufferSize = LARGE;
    }
    uint32_t remaining = static_cast<uint32_t>(count);
    while (remaining > 0)
    {
        uint32_t piece = remaining < bufferSize ? remaining : bufferSize;
        // A short piece is dropped whole. With 1500 bytes left in the source and a count of 2000,
        // the single piece fails and nothing is written.
        if (source.Read(buffer, piece) < piece)
            return false;
        Write(buffer, piece);
        remaining -= piece;
    }
    return true;
}

bool FileStream::FindFormChunk(ChunkLocator& wanted, bool bigEndianSizes, int32_t alignment)
{
    for (;;)
    {
        if (IsEnd())
            return false;
        uint8_t header[12];
        if (Read(header, 12) < 12)
            return false;
        // The swap puts the first character in the top byte, as FourCC does: the bytes of "RIFF"
        // give 0x52494646.
        uint32_t id = ByteSwap(LittleEndianWord(header));
        uint32_t rawSize = LittleEndianWord(header + 4);
        int32_t size = static_cast<int32_t>(bigEndianSizes ? ByteSwap(rawSize) : rawSize);
        uint32_t formType = ByteSwap(LittleEndianWord(header + 8));
        if (size < 0)
            return false;
        // Set before the comparison, so after a failed search they describe the last form looked
        // at; only the return value tells whether it matched.
        wanted.size = size;
        wanted.dataPosition = Tell();
        if (id == wanted.id && formType == wanted.subType)
            return true;
        // The size counts the form type just read: the next form starts
        // size - 4 bytes further on.
        int64_t skip = Aligned(size, alignment) - 4;
        // A padded size below 4 cannot hold the form type already read. For size 100 the skip is
        // 96, which lands 108 bytes after the start of the form.
        if (skip < 0)
            return false;
        if (skip > INT32_MAX || Seek(static_cast<int32_t>(skip), true) != FILE_OK)
            return false;
    }
}

bool FileStream::FindChunk(ChunkLocator& wanted, const ChunkLocator& parent, bool bigEndianSizes, bool hasSubType,
                           int32_t alignment)
{
    // Starts from the parent's data whatever the current position is, so repeating a search finds
    // the same first match.
    if (Seek(static_cast<int32_t>(parent.dataPosition), false) != FILE_OK)
        return false;
    // The parent's end in 64 bits: a size near the top of the range must not
    // wrap to a small position.
    const int64_t parentEnd = static_cast<int64_t>(parent.dataPosition) + (parent.size > 0 ? parent.size : 0);
    while (!IsEnd() && static_cast<int64_t>(Tell()) < parentEnd)
    {
        uint8_t header[8];
        if (Read(header, 8) < 8)
            return false;
        uint32_t id = ByteSwap(LittleEndianWord(header));
        uint32_t rawSize = LittleEndianWord(header + 4);
        int64_t size = static_cast<int32_t>(bigEndianSizes ? ByteSwap(rawSize) : rawSize);
        uint32_t subType = 0;
        if (hasSubType)
        {
            uint8_t sub[4];
            if (Read(sub, 4) < 4)
                return false;
            subType = ByteSwap(LittleEndianWord(sub));
            // The sub-type is already read, so size and dataPosition cover only what follows it.
            // FindFormChunk, in contrast, leaves the form type counted in size.
            size -= 4;
        }
        if (size < 0)
            return false;
        wanted.size = static_cast<int32_t>(size);
        wanted.dataPosition = Tell();
        if (id == wanted.id && (!hasSubType || subType == wanted.subType))
            return true;
        int64_t skip = Aligned(size, alignment);
        // Padding can lift a size of 0x7FFFFFFF past the range of the seek offset, which is why
        // the skip is held in 64 bits.
        if (skip > INT32_MAX || Seek(static_cast<int32_t>(skip), true) != FILE_OK)
            return false;
        if (IsEnd())
            return false;
    }
    return false;
}
