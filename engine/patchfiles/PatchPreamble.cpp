/*
 * Builds the fixed header in front of a patch, reads its fields, and tells current patches from
 * older ones by their magics. Fields are assembled from single bytes, so results do not depend on
 * the machine or on alignment. Data of the other byte order is recognised by a reversed magic,
 * then reversed field by field through the offset tables. For a path into a container,
 * LocatePatchData first finds the file and offset, and the legacy test then reads from there.
 */
#include "engine/patchfiles/PatchPreamble.h"

#include "engine/content/ContainerReader.h"
#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/ProductVersion.h"

#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

namespace
{
// Some offsets, such as 10 and 38, are not multiples of four, so these fields cannot be accessed
// through a plain integer pointer.
constexpr uint32_t PREAMBLE_WORDS[] = {0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54};
constexpr uint32_t PREAMBLE_HALVES[] = {8, 14, 28, 30, 32, 34, 36};
constexpr uint32_t LEGACY_WORDS[] = {0, 4, 12, 16, 24, 28, 32};
constexpr uint32_t LEGACY_HALVES[] = {8, 10, 20, 22};

// The first magics of a preamble, and the three pairs of the older header.
constexpr uint32_t FIRST_MAGICS[] = {PREAMBLE_MAGIC_PATCH, PREAMBLE_MAGIC_MULTI, 0x10874353};
constexpr uint32_t LEGACY_MAGICS[] = {0x7fa89012, 0xb36ee55e, 0xab85ef01, 0xa4d6e55a, 0x10874353, 0x74b5a69b};
constexpr uint16_t FIRST_CURRENT_VERSION = 0x100;

// The lowest address holds the least significant byte: 12 90 a8 7f gives 0x7fa89012.
uint32_t Load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Table lengths are deduced from the arrays, so a new offset needs no separate count. Swapping
// twice restores the record.
template <size_t WORDS, size_t HALVES>
void SwapFields(uint8_t* record, const uint32_t (&words)[WORDS], const uint32_t (&halves)[HALVES])
{
    for (uint32_t at : words)
    {
        std::swap(record[at], record[at + 3]);
        std::swap(record[at + 1], record[at + 2]);
    }
    for (uint32_t at : halves)
        std::swap(record[at], record[at + 1]);
}

bool IsOneOf(uint32_t word, const uint32_t* set, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (set[i] == word)
            return true;
    return false;
}

// Tests both byte orders without changing the bytes.
bool HasSecondMagic(const uint8_t* preamble)
{
    uint32_t word = Load32(preamble + PatchPreamble::SECOND_MAGIC);
    return word == PREAMBLE_SECOND_MAGIC || Swap32(word) == PREAMBLE_SECOND_MAGIC;
}

// The older header's test on 36 bytes: a known magic with a version below
// 0x100, as read or with the header's numbers reversed.
bool IsLegacyHeader(uint8_t (&header)[LEGACY_HEADER_SIZE])
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // The magic alone is not enough: 0x7fa89012 also starts a current preamble, whose version
        // 0x100 fails this test. Once a magic matches, the version in that same byte order
        // decides.
        if (IsOneOf(Load32(header), LEGACY_MAGICS, std::size(LEGACY_MAGICS)))
            return Load16(header + 8) < FIRST_CURRENT_VERSION;
        // Changes the caller's array, which stays reversed when the second attempt matches, so
        // callers pass a scratch copy.
        ByteSwapRecord36(header);
    }
    return false;
}

void Init(PatchPreamble& preamble, uint32_t firstMagic, PatchKind kind)
{
    // Clearing first makes every field not set below, such as the counts, sample bytes, container
    // flag and texts, read as zero.
    std::memset(preamble.bytes, 0, sizeof(preamble.bytes));
    preamble.Set32(PatchPreamble::FIRST_MAGIC, firstMagic);
    preamble.Set16(PatchPreamble::VERSION, PREAMBLE_VERSION);
    preamble.Set32(PatchPreamble::SECOND_MAGIC, PREAMBLE_SECOND_MAGIC);
    preamble.Set16(PatchPreamble::KIND, static_cast<uint16_t>(kind));
    preamble.Set32(PatchPreamble::PROGRAM_VERSION, GetProgramVersionWord());
    preamble.Set32(PatchPreamble::PRODUCT_ID, GetProductId());
    preamble.Set32(PatchPreamble::TIME_STAMP, static_cast<uint32_t>(std::time(nullptr)));
}

// Copies up to size characters of text, zero-padding the rest.
void PutText(uint8_t* field, uint32_t size, const char* text)
{
    std::memset(field, 0, size);
    // strnlen stops at size, so longer text is cut: "Beethoven" in an 8-byte field is stored as
    // "Beethove" without a terminator.
    if (text != nullptr)
        std::memcpy(field, text, strnlen(text, size));
}

// Reads count bytes at the start of the stream without decompressing and
// puts the position back; answers the bytes read.
uint32_t PeekStart(Stream& stream, uint8_t* out, uint32_t count)
{
    uint32_t remembered = stream.Tell();
    uint32_t got = 0;
    if (stream.Seek(0, false) == FILE_OK)
    {
        // The preamble lies uncompressed in front of the body, so a PatchFileStream has to be read
        // through ReadRaw; other streams use their ordinary Read.
        auto* compressed = dynamic_cast<PatchFileStream*>(&stream);
        got = compressed != nullptr ? compressed->ReadRaw(out, count) : stream.Read(out, count);
    }
    // Runs after a failed seek or a short read as well, so the caller's position is put back on
    // each path.
    stream.Seek(static_cast<int32_t>(remembered), false);
    return got;
}
} // namespace

void PatchPreamble::InitType0()
{
    Init(*this, PREAMBLE_MAGIC_MULTI, PatchKind::MULTI);
}

void PatchPreamble::InitType1()
{
    Init(*this, PREAMBLE_MAGIC_PATCH, PatchKind::INSTRUMENT);
}

// Shares its first magic with an instrument; only the kind, 2 instead of 1, tells them apart.
void PatchPreamble::InitType2()
{
    Init(*this, PREAMBLE_MAGIC_PATCH, PatchKind::BANK);
}

uint32_t PatchPreamble::Get32(uint32_t offset) const
{
    return Load32(bytes + offset);
}

uint16_t PatchPreamble::Get16(uint32_t offset) const
{
    return Load16(bytes + offset);
}

void PatchPreamble::Set32(uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Low byte first: 0x100 is stored as 00 01.
void PatchPreamble::Set16(uint32_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint64_t PatchPreamble::GetSampleBytes() const
{
    // The halves are not adjacent in the record. A high half of 1 and a low half of 5 give
    // 0x100000005; the cast must come before the shift, or the high half would be lost.
    return static_cast<uint64_t>(Get32(SAMPLE_BYTES_HIGH)) << 32 | Get32(SAMPLE_BYTES_LOW);
}

void PatchPreamble::SetSampleBytes(uint64_t total)
{
    Set32(SAMPLE_BYTES_LOW, static_cast<uint32_t>(total));
    Set32(SAMPLE_BYTES_HIGH, static_cast<uint32_t>(total >> 32));
}

void PatchPreamble::SetAuthor(const char* text)
{
    PutText(bytes + AUTHOR, AUTHOR_SIZE, text);
}

void PatchPreamble::SetUrl(const char* text)
{
    PutText(bytes + URL, URL_SIZE, text);
}

void PatchPreamble::ByteSwap()
{
    ByteSwapRecord58(bytes);
}

bool PatchPreamble::IsPresent(Stream& stream)
{
    uint8_t head[PATCH_PREAMBLE_SIZE];
    // A stream shorter than the preamble fails on the byte count, before the partly filled buffer
    // is examined.
    return PeekStart(stream, head, PATCH_PREAMBLE_SIZE) == PATCH_PREAMBLE_SIZE && HasSecondMagic(head);
}

bool PatchPreamble::HasContainer(const Path& path)
{
    FileStream file;
    if (file.Open(path, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    PatchPreamble preamble;
    if (file.Read(preamble.bytes, PATCH_PREAMBLE_SIZE) != PATCH_PREAMBLE_SIZE)
        return false;
    // The flag counts only in a preamble, in the byte order of its magic.
    if (preamble.Get32(SECOND_MAGIC) != PREAMBLE_SECOND_MAGIC)
    {
        preamble.ByteSwap();
        if (preamble.Get32(SECOND_MAGIC) != PREAMBLE_SECOND_MAGIC)
            return false;
    }
    // Only the value 1 counts. The whole preamble was reversed along with its magic, so a flag
    // stored as 00 00 00 01 in the other order also reads as 1 here.
    return preamble.Get32(CONTAINER_FLAG) == 1;
}

void ByteSwapRecord58(uint8_t* record)
{
    SwapFields(record, PREAMBLE_WORDS, PREAMBLE_HALVES);
}

void ByteSwapRecord36(uint8_t* record)
{
    SwapFields(record, LEGACY_WORDS, LEGACY_HALVES);
}

bool IsByteSwappedMagic(const uint32_t* word)
{
    // A word that is already a known magic answers false, as does null; only then is the reversed
    // word looked up.
    if (word == nullptr || IsOneOf(*word, FIRST_MAGICS, std::size(FIRST_MAGICS)))
        return false;
    return IsOneOf(Swap32(*word), FIRST_MAGICS, std::size(FIRST_MAGICS));
}

bool LocatePatchData(const Path& path, Path& file, uint32_t& offset)
{
    // Both outputs are set before any test, so a path outside a monolith is complete at this
    // point. On a later failure they may hold partial results and must not be used.
    file = path;
    offset = 0;
    if (path.GetKind() != PathKind::InMonolith)
        return true;
    Path member;
    if (!path.SplitMonolithPath(file, member))
        return false;
    FileStream container;
    if (container.Open(file, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    uint8_t head[PATCH_PREAMBLE_SIZE];
    // Moves the start of the container search to 170 when a preamble comes first; otherwise the
    // search begins at 0.
    if (container.Read(head, PATCH_PREAMBLE_SIZE) == PATCH_PREAMBLE_SIZE && HasSecondMagic(head))
        offset = PATCH_PREAMBLE_SIZE;
    return ReadPatchContainerHeader(container, member, offset);
}

bool IsLegacyPatchFile(const Path& path)
{
    Path file;
    uint32_t offset = 0;
    if (!LocatePatchData(path, file, offset))
        return false;
    FileStream stream;
    if (stream.Open(file, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    uint8_t header[LEGACY_HEADER_SIZE];
    uint32_t remembered = stream.Tell();
    // The read is tried only after the seek succeeded, and a short read leaves complete false.
    bool complete = stream.Seek(static_cast<int32_t>(offset), false) == FILE_OK &&
                    stream.Read(header, LEGACY_HEADER_SIZE) == LEGACY_HEADER_SIZE;
    stream.Seek(static_cast<int32_t>(remembered), false);
    // The order matters: header is uninitialised unless complete is true.
    return complete && IsLegacyHeader(header);
}

bool IsLegacyPatchData(const void* data, uint32_t size)
{
    // The header lies uncompressed at the start of the bytes.
    if (data == nullptr || size < LEGACY_HEADER_SIZE)
        return false;
    uint8_t header[LEGACY_HEADER_SIZE];
    // Works on a copy because IsLegacyHeader may reverse the bytes in place, and the caller's data
    // is const.
    std::memcpy(header, data, LEGACY_HEADER_SIZE);
    return IsLegacyHeader(header);
}
