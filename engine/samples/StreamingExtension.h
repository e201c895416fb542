#pragma once

// The binary interface of the streaming extension ("QSX"): the shared
// library that reads streamed samples' bytes from disk for the engine. The
// engine loads it by name at module start (ExtensionModules.h) and reaches
// it only through the entries below; the library (extensions/streaming)
// implements them from this same header.
//
// Clients. Every engine opens one client (Initialize) and closes it
// (Terminate). A client owns a read buffer of the size it asks for
// (SetBufferSize); LoadSegment reads a byte range of a file into that
// buffer and GetSegment hands the bytes out. A client is used by one thread
// at a time (the streaming worker, or the engine's own audio thread while
// it renders offline); different clients may read at once.
//
// Files are named by platform::FileHandle values that the engine opened
// (StreamFileTable); the library never opens or closes them.
//
// Version. The library exports a version record under VERSION_SYMBOL; the
// engine accepts a library whose major version equals
// STREAMING_VERSION_MAJOR and whose minor version is at least
// STREAMING_MIN_MINOR, and loads nothing else.

#include <cstdint>

// The library's file name, looked for beside the engine's own module (or in
// a configured folder).
inline constexpr const char* STREAMING_LIBRARY_FILE = "libquaverly-qsx.so";

inline constexpr uint32_t STREAMING_VERSION_MAGIC = 0x56585351; // "QSXV" in file order
inline constexpr int32_t STREAMING_VERSION_MAJOR = 1;
inline constexpr int32_t STREAMING_MIN_MINOR = 1;
inline constexpr int32_t STREAMING_MAX_CLIENTS = 256;

// SetBufferSize flags: drop the system's cached copy of every range read
// (the "disableOSDiskCache" setting).
inline constexpr uint32_t STREAMING_FLAG_DROP_CACHE = 1;

struct StreamingVersionRecord
{
    uint32_t magic;
    int32_t major;
    int32_t minor;
    int32_t patch;
};

namespace streaming_exports
{
inline constexpr const char* VERSION_SYMBOL = "StreamingVersion";
inline constexpr const char* INITIALIZE = "Initialize";
inline constexpr const char* TERMINATE = "Terminate";
inline constexpr const char* SET_BUFFER_SIZE = "SetBufferSize";
inline constexpr const char* LOAD_SEGMENT = "LoadSegment";
inline constexpr const char* GET_SEGMENT = "GetSegment";
inline constexpr const char* GET_NUM_CLIENTS = "GetNumClients";
} // namespace streaming_exports

extern "C"
{
    // A new client: its id (0..255), or -1 when every client is taken.
    using StreamingInitializeFn = int32_t (*)();
    // Closes a client and frees its buffer; an id that is not open is ignored.
    using StreamingTerminateFn = void (*)(int32_t client);
    // Gives the client a read buffer of `bytes` bytes (0 frees it) and the
    // flags its reads follow. 0 done, -1 for an id that is not open or a
    // buffer that cannot be had (the client then has none).
    using StreamingSetBufferSizeFn = int32_t (*)(int32_t client, int64_t bytes, uint32_t flags);
    // Reads up to `bytes` bytes (at most the buffer's size) from byte
    // `offset` of the file into the client's buffer: the bytes read (short
    // at the file's end, 0 beyond it), or -1 for a failed read or a client
    // without a buffer.
    using StreamingLoadSegmentFn = int64_t (*)(int32_t client, intptr_t file, int64_t offset, int64_t bytes);
    // The client's buffer and, in *bytes, how many bytes the last
    // LoadSegment put there (0 after a failure). Null for an id not open.
    using StreamingGetSegmentFn = const void* (*)(int32_t client, int64_t* bytes);
    // Clients open now.
    using StreamingGetNumClientsFn = int32_t (*)();
}

// The resolved entries of the loaded library.
struct StreamingExports
{
    StreamingInitializeFn initialize = nullptr;
    StreamingTerminateFn terminate = nullptr;
    StreamingSetBufferSizeFn setBufferSize = nullptr;
    StreamingLoadSegmentFn loadSegment = nullptr;
    StreamingGetSegmentFn getSegment = nullptr;
    StreamingGetNumClientsFn getNumClients = nullptr;
};
