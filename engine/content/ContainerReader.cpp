/*
 * Resolves member paths in a tree of folder chunks to file offsets, lists folders and reads the
 * headers in front of members. Find goes down one chunk per path component, loading each through
 * ReadHeader and ReadEntries, and the path lookups rest on it; ReadContainerMember instead steps
 * through one chunk by cursor. Byte order is decided from the magic of each chunk or member
 * header, then applied to its other numbers. The calls move the stream's position, and
 * ContainerRootOffset is the one that puts it back.
 */
#include "engine/content/ContainerReader.h"

#include <vector>

namespace
{
constexpr uint32_t HEADER_SIZE = 22;
// 129 name bytes, 4 offset bytes and 2 kind bytes make 135.
constexpr uint32_t FIXED_ENTRY_SIZE = 135;
constexpr uint32_t FIXED_NAME_SIZE = 129;
constexpr uint32_t ENTRY_HEAD_SIZE = 8;
// Deepest member path followed; deeper paths in a file are not honest.
constexpr int32_t MAX_DEPTH = 64;

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Builds the value from single bytes, low byte first, so the result depends neither on the host's
// byte order nor on alignment.
uint32_t Word32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t Word16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

struct ChunkHeader
{
    uint16_t version = 0;
    uint32_t count = 0;
    bool swapped = false;
};

// One table row in native byte order, whichever entry layout it came from.
struct Entry
{
    std::u16string name;
    uint32_t offset = 0; // as stored (sample offsets still masked)
    uint16_t kind = 0;
};

// A count of 0 succeeds without touching the stream; a short read counts as failure.
bool ReadExactly(Stream& stream, void* buffer, uint32_t count)
{
    return count == 0 || stream.Read(buffer, count) == count;
}

bool ReadHeader(Stream& stream, uint32_t offset, ChunkHeader& header)
{
    // Seek takes a signed 32-bit position, so a larger offset must be refused before the cast.
    if (offset > 0x7FFFFFFFu || stream.Seek(static_cast<int32_t>(offset), false) != FILE_OK)
        return false;
    uint8_t bytes[HEADER_SIZE];
    if (!ReadExactly(stream, bytes, HEADER_SIZE))
        return false;
    uint32_t magic = Word32(bytes);
    header.version = Word16(bytes + 4);
    header.count = Word32(bytes + 14);
    header.swapped = false;
    // The low-byte-first reading is tried first. If the magic does not match, all three numbers
    // are reversed together and the magic is tested once more below.
    if (magic != CONTAINER_CHUNK_MAGIC)
    {
        magic = Swap32(magic);
        header.version = Swap16(header.version);
        header.count = Swap32(header.count);
        header.swapped = true;
    }
    // A count of 0 is refused as well, so callers can rely on at least one entry.
    if (magic != CONTAINER_CHUNK_MAGIC || header.version > CONTAINER_VERSION || header.count == 0)
        return false;
    // Every entry takes at least ENTRY_HEAD_SIZE + 2 bytes: a count the rest
    // of the file cannot hold is refused before anything is sized by it.
    uint64_t left = stream.GetSize() > offset + HEADER_SIZE ? stream.GetSize() - (offset + HEADER_SIZE) : 0;
    uint64_t smallest = header.version == CONTAINER_VERSION_FIXED_ENTRIES ? FIXED_ENTRY_SIZE : ENTRY_HEAD_SIZE + 2;
    // The product is taken in 64 bits so that a huge count cannot wrap. With 1000 bytes left, at
    // most 7 fixed entries (945 bytes) or 100 variable ones pass.
    return static_cast<uint64_t>(header.count) * smallest <= left;
}

// Reads the 8-byte head of a variable entry: size, offset, kind.
bool ReadEntryHead(Stream& stream, const ChunkHeader& header, uint16_t& size, uint32_t& offset, uint16_t& kind)
{
    uint8_t head[ENTRY_HEAD_SIZE];
    if (!ReadExactly(stream, head, ENTRY_HEAD_SIZE))
        return false;
    size = Word16(head);
    offset = Word32(head + 2);
    kind = Word16(head + 6);
    if (header.swapped)
    {
        size = Swap16(size);
        offset = Swap32(offset);
        kind = Swap16(kind);
    }
    // A variable entry holds at least its head and the name's zero unit, in
    // whole UTF-16 units, and no more than the file has left.
    if (size < ENTRY_HEAD_SIZE + 2 || (size & 1) != 0)
        return false;
    const uint32_t position = stream.Tell();
    return position != 0xFFFFFFFFu && uint64_t(position) + (size - ENTRY_HEAD_SIZE) <= uint64_t(stream.GetSize());
}

// The name of a variable entry from the bytes after its head: UTF-16 units
// up to the first zero unit.
std::u16string NameOf(const std::vector<uint8_t>& rest, bool swapped)
{
    std::u16string name;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
    {
        uint16_t unit = Word16(rest.data() + i);
        if (swapped)
            unit = Swap16(unit);
        if (unit == 0)
            break;
        name.push_back(static_cast<char16_t>(unit));
    }
    return name;
}

// Stops at the first zero byte or after 129 bytes, so a name that fills its field needs no
// terminator. It is widened so that both entry layouts can be compared with the UTF-16 path
// components.
std::u16string FixedName(const uint8_t* bytes)
{
    std::string narrow;
    for (uint32_t i = 0; i < FIXED_NAME_SIZE && bytes[i] != 0; ++i)
        narrow.push_back(static_cast<char>(bytes[i]));
    std::u16string wide;
    NarrowToWide(wide, narrow.c_str());
    return wide;
}

bool ReadFixedEntry(Stream& stream, const ChunkHeader& header, Entry& entry)
{
    uint8_t bytes[FIXED_ENTRY_SIZE];
    if (!ReadExactly(stream, bytes, FIXED_ENTRY_SIZE))
        return false;
    entry.name = FixedName(bytes);
    entry.offset = Word32(bytes + FIXED_NAME_SIZE);
    entry.kind = Word16(bytes + FIXED_NAME_SIZE + 4);
    if (header.swapped)
    {
        entry.offset = Swap32(entry.offset);
        entry.kind = Swap16(entry.kind);
    }
    return true;
}

bool ReadVariableEntry(Stream& stream, const ChunkHeader& header, Entry& entry)
{
    uint16_t size = 0;
    if (!ReadEntryHead(stream, header, size, entry.offset, entry.kind))
        return false;
    // ReadEntryHead has ensured a size of at least 10, so the subtraction cannot wrap. Reading the
    // whole remainder also leaves the stream at the next entry, whatever follows the name's zero
    // unit.
    std::vector<uint8_t> rest(size - ENTRY_HEAD_SIZE);
    if (!ReadExactly(stream, rest.data(), static_cast<uint32_t>(rest.size())))
        return false;
    entry.name = NameOf(rest, header.swapped);
    return true;
}

// Expects the stream just behind the chunk header, where ReadHeader leaves it. One bad entry fails
// the whole table, since the start of the next one depends on it.
bool ReadEntries(Stream& stream, const ChunkHeader& header, std::vector<Entry>& entries)
{
    entries.clear();
    // The reservation is bounded by the file's size, because ReadHeader has already checked count
    // against it.
    entries.reserve(header.count);
    for (uint32_t i = 0; i < header.count; ++i)
    {
        Entry entry;
        bool ok = header.version == CONTAINER_VERSION_FIXED_ENTRIES ? ReadFixedEntry(stream, header, entry)
                                                                    : ReadVariableEntry(stream, header, entry);
        if (!ok)
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

// Fixed entries compare narrow names after upper-casing the letters.
bool SameFixedName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    // Characters outside a to z must match exactly: "Kick" equals "KICK", but "é" differs from
    // "É".
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

// XOR with the same mask undoes itself, so this recovers the offset that was masked when the entry
// was written. Other kinds are stored plain.
uint32_t RealOffset(const Entry& entry)
{
    return entry.kind == CONTAINER_KIND_SAMPLE ? entry.offset ^ CONTAINER_SAMPLE_OFFSET_MASK : entry.offset;
}

// On entry offset is the chunk to search; it is overwritten only on success. For A/B/x the first
// call finds folder A, the next searches A's chunk for B/x and the third looks up x in B's chunk.
bool Find(Stream& stream, const Path& member, uint32_t& offset, int32_t depth)
{
    // Bounds the recursion: depth starts at 0, so a path can lead through at most 65 chunks.
    if (depth > MAX_DEPTH)
        return false;
    ChunkHeader header;
    if (!ReadHeader(stream, offset, header))
        return false;
    // The header has been read by now, so even an empty path succeeds only on a valid chunk.
    if (member.GetComponentCount() == 0)
        return true;
    std::vector<Entry> entries;
    if (!ReadEntries(stream, header, entries))
        return false;
    const std::u16string wanted = member.GetComponentName(0);
    const bool fixed = header.version == CONTAINER_VERSION_FIXED_ENTRIES;
    auto same = [&](const Entry& e) { return fixed ? SameFixedName(e.name, wanted) : e.name == wanted; };
    if (member.GetComponentCount() == 1)
    {
        // The last component may be of any kind, and the first match in table order wins. The data
        // it points to is not looked at here.
        for (const Entry& e : entries)
        {
            if (same(e))
            {
                offset = RealOffset(e);
                return true;
            }
        }
        return false;
    }
    const Path rest = member.GetTail(1);
    for (const Entry& e : entries)
    {
        if (e.kind != CONTAINER_KIND_FOLDER || !same(e))
            continue;
        // The search runs on a copy, so a failed branch leaves offset alone. The loop then goes
        // on, which lets a second folder of the same name still supply the member.
        uint32_t sub = e.offset;
        if (Find(stream, rest, sub, depth + 1))
        {
            offset = sub;
            return true;
        }
    }
    return false;
}
// Finds the member and reads its header (N bytes) into bytes: magic at 0
// and version at 4 in either byte order (swapped tells which). False for an
// empty member path, a member not found, a short read or a wrong header.
template <size_t N>
bool ReadMemberHeader(Stream& stream, const Path& member, uint32_t& offset, uint8_t (&bytes)[N], uint32_t wanted,
                      bool& swapped)
{
    // Find has already moved offset to the member when a later check fails, so callers may use
    // offset only after a true result.
    if (member.GetComponentCount() == 0 || !Find(stream, member, offset, 0))
        return false;
    // Subtracting N keeps the end of the header, not just its start, within the signed range.
    if (offset > 0x7FFFFFFFu - N || stream.Seek(static_cast<int32_t>(offset), false) != FILE_OK ||
        !ReadExactly(stream, bytes, N))
        return false;
    // A mismatch only suggests the reversed order; the comparison at the end decides whether the
    // magic is right at all.
    swapped = Word32(bytes) != wanted;
    const uint32_t magic = swapped ? Swap32(Word32(bytes)) : Word32(bytes);
    const uint16_t version = swapped ? Swap16(Word16(bytes + 4)) : Word16(bytes + 4);
    return magic == wanted && version <= CONTAINER_VERSION;
}
} // namespace

bool FindContainerMember(Stream& stream, const Path& member, uint32_t& offset)
{
    return Find(stream, member, offset, 0);
}

bool ReadPatchContainerHeader(Stream& stream, const Path& member, uint32_t& offset)
{
    uint8_t bytes[CONTAINER_PATCH_MEMBER_HEADER_SIZE];
    bool swapped = false;
    if (!ReadMemberHeader(stream, member, offset, bytes, CONTAINER_PATCH_MEMBER_MAGIC, swapped))
        return false;
    // Steps over the header so that the caller can read the patch's own bytes from offset.
    offset += CONTAINER_PATCH_MEMBER_HEADER_SIZE;
    return true;
}

bool ContainerMemberExists(Stream& stream, const Path& member, uint32_t offset)
{
    if (member.GetComponentCount() == 0)
        return false;
    return FindContainerMember(stream, member, offset);
}

bool OpenContainerFolder(Stream& stream, const Path& folder, ContainerCursor& cursor, uint32_t offset)
{
    // The kind of the member found is not checked here. If it is not a folder, ReadContainerMember
    // fails later on the chunk magic.
    if (folder.GetComponentCount() != 0 && !FindContainerMember(stream, folder, offset))
        return false;
    // The cursor holds a signed offset whose negative values mean no container, so the upper half
    // of the range cannot be stored.
    if (offset > 0x7FFFFFFFu)
        return false;
    cursor.chunkOffset = static_cast<int32_t>(offset);
    cursor.memberIndex = 0;
    return true;
}

bool ReadContainerMember(Stream& stream, ContainerMemberInfo& info, ContainerCursor& cursor, bool foldersOnly)
{
    if (cursor.chunkOffset < 0)
        return false;
    ChunkHeader header;
    // A cursor at count is the normal end of the list and gives the same false as a read failure.
    if (!ReadHeader(stream, static_cast<uint32_t>(cursor.chunkOffset), header) || cursor.memberIndex >= header.count)
        return false;
    if (header.version == CONTAINER_VERSION_FIXED_ENTRIES)
    {
        std::vector<Entry> entries;
        if (!ReadEntries(stream, header, entries))
            return false;
        uint32_t index = cursor.memberIndex;
        while (foldersOnly && index < entries.size() && entries[index].kind != CONTAINER_KIND_FOLDER)
            ++index;
        if (index >= entries.size())
            return false;
        info.name = entries[index].name;
        info.kind = entries[index].kind;
        cursor.memberIndex = index + 1;
        return true;
    }
    // Variable entries can only be reached by walking from the first one, so each call starts
    // over: with memberIndex 3 it reads the heads of entries 0 to 2 and seeks past their names.
    for (uint32_t index = 0; index < header.count; ++index)
    {
        uint16_t size = 0;
        uint32_t offset = 0;
        uint16_t kind = 0;
        if (!ReadEntryHead(stream, header, size, offset, kind))
            return false;
        uint32_t restSize = size - ENTRY_HEAD_SIZE;
        if (index < cursor.memberIndex || (foldersOnly && kind != CONTAINER_KIND_FOLDER))
        {
            if (stream.Seek(static_cast<int32_t>(restSize), true) != FILE_OK)
                return false;
            continue;
        }
        std::vector<uint8_t> rest(restSize);
        if (!ReadExactly(stream, rest.data(), restSize))
            return false;
        info.name = NameOf(rest, header.swapped);
        info.kind = kind;
        // Taken from index rather than by adding 1 to the cursor, because foldersOnly may have
        // passed over entries. With folders at 0 and 2, the second call returns entry 2 and leaves
        // the cursor at 3.
        cursor.memberIndex = index + 1;
        return true;
    }
    return false;
}

bool ReadSampleContainerHeader(Stream& stream, const Path& member, uint32_t& offset, SampleMemberHeader& header)
{
    uint8_t bytes[CONTAINER_SAMPLE_MEMBER_HEADER_SIZE];
    bool swapped = false;
    if (!ReadMemberHeader(stream, member, offset, bytes, CONTAINER_SAMPLE_MEMBER_MAGIC, swapped))
        return false;
    // These positions mirror the order in which WriteMember puts the fields: magic 0, version 4,
    // key index 10, format 14, sizes at 19 and 23.
    auto w32 = [&](uint32_t at) { return swapped ? Swap32(Word32(bytes + at)) : Word32(bytes + at); };
    header.keyIndex = w32(10);
    header.format = bytes[14];
    header.sampleSize = w32(19);
    header.sideFileSize = w32(23);
    // The sample's bytes start here; the side file's bytes follow sampleSize bytes later.
    offset += CONTAINER_SAMPLE_MEMBER_HEADER_SIZE;
    return true;
}

// Looks at the direct entries of this one chunk and does not go down into sub-folders.
bool FindFirstContainerMember(Stream& stream, uint32_t kind, std::u16string& name, uint32_t& offset)
{
    ChunkHeader header;
    std::vector<Entry> entries;
    if (!ReadHeader(stream, offset, header) || !ReadEntries(stream, header, entries))
        return false;
    for (const Entry& e : entries)
    {
        if (e.kind == kind)
        {
            name = e.name;
            offset = RealOffset(e);
            return true;
        }
    }
    return false;
}

uint32_t ContainerRootOffset(Stream& stream)
{
    // A preamble is recognised by its second magic at 10, in either byte
    // order; the position is put back afterwards.
    const uint32_t position = stream.Tell();
    uint8_t head[CONTAINER_PREAMBLE_SIZE];
    // The full 170 bytes must be readable, so a shorter file counts as having no preamble.
    bool preamble = stream.Seek(0, false) == FILE_OK && ReadExactly(stream, head, CONTAINER_PREAMBLE_SIZE);
    if (preamble)
    {
        const uint32_t second = Word32(head + 10);
        preamble = second == CONTAINER_PREAMBLE_SECOND_MAGIC || Swap32(second) == CONTAINER_PREAMBLE_SECOND_MAGIC;
    }
    if (position != 0xFFFFFFFFu && position <= 0x7FFFFFFFu)
        stream.Seek(static_cast<int32_t>(position), false);
    return preamble ? CONTAINER_PREAMBLE_SIZE : 0;
}
