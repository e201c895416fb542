#pragma once

// The patch preamble and the recognition of patch files.
//
// Every patch this engine writes, to a file or as plug-in state, starts with
// a 170-byte uncompressed PatchPreamble: what the patch holds (multi,
// instrument, bank), which program version and product wrote it and when,
// its size, and whether a container of members follows instead of a
// compressed body. Numbers are stored in the writer's byte order, which is
// little-endian here; the accessors below read and write that order on any
// machine. A preamble of the other byte order is recognised by its magics
// and brought to ours by reversing each number in place (ByteSwapRecord58).
//
// Layout (offset: size field):
//   0: 4 first magic (0xab85ef01 multi, 0x7fa89012 instrument and bank)
//   4: 4 reserved               8: 2 preamble version (0x100)
//  10: 4 second magic           14: 2 kind (0 multi, 1 instrument, 2 bank)
//  16: 4 program version word   20: 4 product id
//  24: 4 time stamp (seconds since 1970 UTC)
//  28: 2 line count of the body 30: 2 reserved
//  32: 2 zone count             34: 2 group count    36: 2 program count
//  38: 4 sample bytes, low half 42: 4 container flag
//  46: 4 writer version         50: 4 sample bytes, high half
//  54: 4 category icon          58: 8 author (no terminator when 8 long)
//  66: 1 category 1, 67: 1 category 2, 68: 1 category 3
//  69: 85 URL                   154: 16 reserved
// Offsets 0 to 57 are numbers; the rest are bytes.
//
// The older text format begins with a 36-byte header instead (first word one
// of six magics, 16-bit version at 8); IsLegacyPatchFile and
// IsLegacyPatchData recognise it.
//
// Nothing here reports errors: every failure answers false. Any thread, one
// stream per thread; never on the audio thread.

#include <cstdint>

class Path;
class Stream;

inline constexpr uint32_t PATCH_PREAMBLE_SIZE = 170;
inline constexpr uint32_t PREAMBLE_MAGIC_MULTI = 0xab85ef01;
inline constexpr uint32_t PREAMBLE_MAGIC_PATCH = 0x7fa89012;
inline constexpr uint32_t PREAMBLE_SECOND_MAGIC = 0x3e012a72;
inline constexpr uint16_t PREAMBLE_VERSION = 0x100;
// The writer version the patch saver stores at offset 46.
inline constexpr uint32_t PREAMBLE_WRITER_VERSION = 0x02000909;
// Size of the older format's header.
inline constexpr uint32_t LEGACY_HEADER_SIZE = 36;

enum class PatchKind : uint16_t
{
    MULTI = 0,
    INSTRUMENT = 1,
    BANK = 2,
};

struct PatchPreamble
{
    // Field offsets.
    static constexpr uint32_t FIRST_MAGIC = 0;
    static constexpr uint32_t VERSION = 8;
    static constexpr uint32_t SECOND_MAGIC = 10;
    static constexpr uint32_t KIND = 14;
    static constexpr uint32_t PROGRAM_VERSION = 16;
    static constexpr uint32_t PRODUCT_ID = 20;
    static constexpr uint32_t TIME_STAMP = 24;
    static constexpr uint32_t LINE_COUNT = 28;
    static constexpr uint32_t ZONE_COUNT = 32;
    static constexpr uint32_t GROUP_COUNT = 34;
    static constexpr uint32_t PROGRAM_COUNT = 36;
    static constexpr uint32_t SAMPLE_BYTES_LOW = 38;
    static constexpr uint32_t CONTAINER_FLAG = 42;
    static constexpr uint32_t WRITER_VERSION = 46;
    static constexpr uint32_t SAMPLE_BYTES_HIGH = 50;
    static constexpr uint32_t CATEGORY_ICON = 54;
    static constexpr uint32_t AUTHOR = 58;
    static constexpr uint32_t AUTHOR_SIZE = 8;
    static constexpr uint32_t CATEGORY_1 = 66;
    static constexpr uint32_t CATEGORY_2 = 67;
    static constexpr uint32_t CATEGORY_3 = 68;
    static constexpr uint32_t URL = 69;
    static constexpr uint32_t URL_SIZE = 85;

    uint8_t bytes[PATCH_PREAMBLE_SIZE] = {};

    // Fill offsets 0 to 27 for a multi, an instrument and a bank (the time
    // stamp is now) and clear everything after them.
    void InitType0();
    void InitType1();
    void InitType2();

    // Numbers at a field offset, in the writer's (little-endian) order.
    uint32_t Get32(uint32_t offset) const;
    uint16_t Get16(uint32_t offset) const;
    void Set32(uint32_t offset, uint32_t value);
    void Set16(uint32_t offset, uint16_t value);

    PatchKind GetKind() const { return static_cast<PatchKind>(Get16(KIND)); }
    // The 64-bit sample total from its two halves, and back.
    uint64_t GetSampleBytes() const;
    void SetSampleBytes(uint64_t total);
    // The first 8 characters of the text, zero-padded; no terminator when
    // the text has 8 or more.
    void SetAuthor(const char* text);
    // The first 85 characters of the text, zero-padded.
    void SetUrl(const char* text);

    // Reverses every number of offsets 0 to 57 in place.
    void ByteSwap();

    // The stream begins with a preamble (its second magic in either byte
    // order). Reads the first 170 bytes uncompressed and puts the position
    // back where it was, whatever happened.
    static bool IsPresent(Stream& stream);
    // The file begins with a preamble (in either byte order) whose container
    // flag is set. False when it cannot be opened or is shorter than 170 bytes.
    static bool HasContainer(const Path& path);
};

// Reverses the numbers of the preamble's first 58 bytes in place: 32-bit at
// 0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54 and 16-bit at 8, 14, 28, 30, 32,
// 34, 36.
void ByteSwapRecord58(uint8_t* record);
// Reverses the numbers of the older format's 36-byte header in place: 32-bit
// at 0, 4, 12, 16, 24, 28, 32 and 16-bit at 8, 10, 20, 22.
void ByteSwapRecord36(uint8_t* record);

// The word is a first magic of a preamble (0x7fa89012, 0xab85ef01 or
// 0x10874353) only after reversing its bytes.
bool IsByteSwappedMagic(const uint32_t* word);

// Where the bytes of a patch path begin: a plain path is its own file from
// offset 0; a path into a monolith container gives the container file and
// the offset of the patch member's data (behind the container's preamble,
// when it has one, and the member's header). False when the container
// cannot be opened or holds no such patch member.
bool LocatePatchData(const Path& path, Path& file, uint32_t& offset);
// The file (or the patch member a path into a monolith container leads to)
// begins with the older format's header of a version below 0x100.
bool IsLegacyPatchFile(const Path& path);
// The same test on patch bytes in memory.
bool IsLegacyPatchData(const void* data, uint32_t size);
