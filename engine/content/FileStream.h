#pragma once

// A Stream over an operating-system file, with the services the audio-file
// readers and the patch writers need: descrambling reads through a key row,
// the XML line writer's text output, line counting, stream-to-stream copies
// and the RIFF/IFF chunk finders.
//
// Files are opened through the path's native text (Path::ToNativeString);
// only plain paths open directly, a path into a monolith container is read
// through the container reader (engine/content/ContainerReader.h).
//
// A FileStream belongs to one thread at a time and takes no lock; every
// operation is synchronous and blocking. Never on the audio thread.

#include "engine/content/Path.h"
#include "engine/content/Stream.h"

#include <cstdint>
#include <cstdio>

// One chunk of a RIFF or IFF file. id and subType are four-character codes
// as big-endian numbers ("RIFF" is 0x52494646); the finders fill size and
// dataPosition of the chunk they find.
struct ChunkLocator
{
    uint32_t id = 0;
    uint32_t subType = 0;
    int32_t size = 0;
    uint32_t dataPosition = 0;
};

// Four-character codes as big-endian numbers.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

class FileStream : public Stream
{
public:
    // Longest text WriteString writes; longer texts are cut.
    static constexpr uint32_t WRITE_STRING_MAX = 1023;
    // Flag words of the open, recorded in openFlags (the platform-neutral
    // meaning of the caching hints; this platform opens every file alike).
    static constexpr uint32_t FLAG_NO_BUFFERING = 0x20000000;
    static constexpr uint32_t FLAG_RANDOM_ACCESS = 0x10000000;
    static constexpr uint32_t FLAG_SEQUENTIAL_SCAN = 0x08000000;

    FileStream() = default;
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // FILE_ALREADY_OPEN on an open stream (the open file stays untouched),
    // FILE_NOT_PLAIN_PATH for a path that is not a plain path, FILE_REFUSED
    // when the system refuses (the system's error code is kept in
    // lastError). See Stream::Open for the arguments.
    uint32_t Open(const Path& path, bool write, bool create, bool streaming, uint32_t typeCode) override;
    bool IsOpen() const override { return file != nullptr; }
    uint32_t Tell() override;
    uint32_t Seek(int32_t offset, bool relative) override;
    uint32_t GetSize() override;
    void Close() override;
    bool IsEnd() override;
    // With a key row set, byte i of what is read is XORed with key byte
    // (p + i) mod 16, p being the file position of the first byte read.
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

    // Writes the text (at most WRITE_STRING_MAX characters of it) with a
    // terminating NUL; answers the bytes handed to Write (length + 1). Safe on
    // several threads at once (each call formats into its own buffer).
    virtual uint32_t WriteString(const char* text);
    // The number of newline bytes from startOffset to the end (at most
    // 0x7ffffff bytes are looked at), read through the virtual Read so that a
    // derived stream counts its decoded text; the position is restored.
    // unused has no effect. 0 on a closed stream.
    virtual uint32_t CountLines(uint32_t startOffset, uint32_t unused = 0);

    // Copies count bytes from the source's position to this stream's
    // position; false when either stream is closed or the source ends early
    // (what was written so far stays). A count below 1 answers true at once.
    bool CopyFrom(Stream& source, int32_t count);

    // Searches top-level forms from the current position (e.g. "RIFF" with
    // "WAVE": little-endian sizes, alignment 0; "FORM" with "AIFF":
    // big-endian sizes, alignment 2). On a match wanted.size and
    // wanted.dataPosition (the position after the 12-byte header) are set.
    bool FindFormChunk(ChunkLocator& wanted, bool bigEndianSizes, int32_t alignment);
    // Searches the chunks inside parent for wanted.id (and wanted.subType
    // when hasSubType); fills size and dataPosition of the match.
    bool FindChunk(ChunkLocator& wanted, const ChunkLocator& parent, bool bigEndianSizes, bool hasSubType,
                   int32_t alignment);

    const Path& GetPath() const { return path; }
    bool IsStreaming() const { return streaming; }
    uint32_t GetOpenFlags() const { return openFlags; }
    // The system's error code of the last failed open; 0 after a good one.
    uint32_t GetLastError() const { return lastError; }
    // The last Close could not write out everything (a full disk shows here).
    bool CloseFailed() const { return closeFailed; }

    // Bytes per sector of the open file's volume, for aligned streaming
    // reads; 0 before the first open.
    uint32_t bytesPerSector = 0;
    // 16-byte descrambling row, or null; owned by whoever sets it. Survives
    // Close.
    const uint8_t* keyRow = nullptr;
    // Blanks per indentation level of the XML line writer.
    uint32_t indentWidth = 2;
    // Lines the XML line writer has written to this stream.
    uint32_t lineCount = 0;

private:
    // The C library needs a seek between a read and a following write.
    void SwitchDirection(int direction);

    uint32_t lastError = 0;
    bool closeFailed = false;
    uint32_t openFlags = 0;
    std::FILE* file = nullptr;
    Path path;
    bool streaming = false;
    int lastDirection = 0; // 0 none, 1 read, 2 write
};
