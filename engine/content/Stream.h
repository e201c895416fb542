#pragma once

// The engine's byte-stream interface and the result codes of the file layer.
//
// Every file the engine reads or writes goes through a Stream: FileStream
// over an operating-system file, and the compressed patch streams built on
// FileStream. Positions, sizes and offsets are 32-bit; files above 4 GB are
// not addressed.
//
// A stream belongs to one thread at a time; nothing here locks. Streams are
// never used on the audio thread (the streaming worker reads through them).

#include <cstdint>

class Path;

// Result codes of Open and of the file operations (unsigned 32-bit).
inline constexpr uint32_t FILE_OK = 0;
inline constexpr uint32_t FILE_NOT_PLAIN_PATH = 1;       // Path::GetKind is not Plain
inline constexpr uint32_t FILE_SEEK_OR_FOLDER_FAILED = 4; // a seek, or creating/removing a folder
inline constexpr uint32_t FILE_ALREADY_OPEN = 7;
inline constexpr uint32_t FILE_NOT_SUPPORTED = 9; // not supported by this stream kind
inline constexpr uint32_t FILE_REFUSED = 11;      // the operating system refused, or a compressor did not start

// Four-character type code for files without a type of their own ("XXXX").
inline constexpr uint32_t FILE_TYPE_ANY = 0x58585858;

class Stream
{
public:
    virtual ~Stream() = default;

    // Opens the file: for reading, or for reading and writing with write;
    // create makes a new empty file (replacing one that exists); streaming
    // asks for random-access caching. typeCode is a four-character file type
    // that this platform ignores. Answers a result code.
    virtual uint32_t Open(const Path& path, bool write, bool create, bool streaming, uint32_t typeCode) = 0;
    virtual bool IsOpen() const = 0;
    // The current position; all ones on failure.
    virtual uint32_t Tell() = 0;
    // From the start, or from the current position when relative. FILE_OK or
    // FILE_SEEK_OR_FOLDER_FAILED.
    virtual uint32_t Seek(int32_t offset, bool relative) = 0;
    // The size in bytes; 0 when it cannot be read.
    virtual uint32_t GetSize() = 0;
    // Harmless on a closed stream.
    virtual void Close() = 0;
    // At or past the end, or when position or size cannot be read.
    virtual bool IsEnd() = 0;
    // The number of bytes read; 0 on failure.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // The number of bytes written; 0 on failure and for a count of 0.
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
};
