#pragma once

// Reading the folder tree of a container file: a monolith sample container
// ("zqs", the root chunk at offset 0) or a patch saved with its samples (the
// root chunk behind the 170-byte patch preamble).
//
// Each folder of the tree is one chunk: a 22-byte header (magic 0x5e70ac54,
// version, entry count) and a table of named entries with absolute file
// offsets, sub-folders first. Version 0x100 has fixed 135-byte entries with
// narrow names, every later version up to 0x110 variable entries with UTF-16
// names. Numbers are in the writer's byte order; a chunk whose magic only
// matches byte-reversed is read with every number reversed.
//
// Readers keep no state between calls besides the caller's offset and
// cursor; every call re-reads the chunk it needs. Every count and size read
// from the file is checked against what is left before it is used.
// One thread per stream; never on the audio thread.

#include "engine/content/Path.h"
#include "engine/content/Stream.h"

#include <cstdint>
#include <string>

// Byte offset of the root chunk inside a patch saved with its samples.
inline constexpr uint32_t CONTAINER_PREAMBLE_SIZE = 170;
inline constexpr uint32_t CONTAINER_CHUNK_MAGIC = 0x5e70ac54;
inline constexpr uint16_t CONTAINER_VERSION = 0x110;
inline constexpr uint16_t CONTAINER_VERSION_FIXED_ENTRIES = 0x100;
// The offsets of sample entries are stored XORed with this word.
inline constexpr uint32_t CONTAINER_SAMPLE_OFFSET_MASK = 0x3a9c51e7;

// The header in front of a patch member's data.
inline constexpr uint32_t CONTAINER_PATCH_MEMBER_MAGIC = 0x4916e63c;
inline constexpr uint32_t CONTAINER_PATCH_MEMBER_HEADER_SIZE = 27;
// The header in front of a sample member's data.
inline constexpr uint32_t CONTAINER_SAMPLE_MEMBER_MAGIC = 0x16ccf80a;
inline constexpr uint32_t CONTAINER_SAMPLE_MEMBER_HEADER_SIZE = 31;
// The key index of data stored plain (the only one this engine writes).
inline constexpr uint32_t CONTAINER_PLAIN_KEY_INDEX = 255;
// The patch preamble's second magic (at offset 10), by which a container
// behind a preamble is told from one that starts at 0.
inline constexpr uint32_t CONTAINER_PREAMBLE_SECOND_MAGIC = 0x3e012a72;
// Entry kinds.
inline constexpr uint32_t CONTAINER_KIND_FOLDER = 1;
inline constexpr uint32_t CONTAINER_KIND_SAMPLE = 2;
inline constexpr uint32_t CONTAINER_KIND_PATCH = 3;

// A position in the member list of one folder chunk.
struct ContainerCursor
{
    int32_t chunkOffset = -1; // negative: no container
    uint32_t memberIndex = 0;
};

struct ContainerMemberInfo
{
    std::u16string name;
    uint32_t kind = 0;
};

// What a sample member's header says (in native order).
struct SampleMemberHeader
{
    uint32_t keyIndex = CONTAINER_PLAIN_KEY_INDEX;
    uint8_t format = 0; // 1 WAV, 2 AIFF
    uint32_t sampleSize = 0;
    uint32_t sideFileSize = 0;
};

// Where the root chunk of the open container file lies: behind the 170-byte
// patch preamble when the file starts with a valid one (its second magic in
// either byte order), else at 0 (a monolith sample container). The one rule
// for everything that opens a path into a container; the stream's position
// is put back.
uint32_t ContainerRootOffset(Stream& stream);

// Walks from the chunk at offset along the member path. On success offset
// is that of the member's header, or of the folder's chunk; an empty member
// path answers the chunk at offset itself.
bool FindContainerMember(Stream& stream, const Path& member, uint32_t& offset);
// Finds a patch member and reads its 27-byte member header (magic
// 0x4916e63c, version up to 0x110, in either byte order); on success offset
// is that of the member's data, the patch file's own bytes. False for an
// empty member path, a member not found, a short read or a wrong header.
bool ReadPatchContainerHeader(Stream& stream, const Path& member, uint32_t& offset);
// The same for a sample member's 31-byte header (magic 0x16ccf80a).
bool ReadSampleContainerHeader(Stream& stream, const Path& member, uint32_t& offset, SampleMemberHeader& header);
// The first entry of the wanted kind in the chunk at offset: its name and
// (sample offsets unmasked) its offset. False when there is none or the
// chunk cannot be read.
bool FindFirstContainerMember(Stream& stream, uint32_t kind, std::u16string& name, uint32_t& offset);
// Whether the member exists; false for an empty member path.
bool ContainerMemberExists(Stream& stream, const Path& member, uint32_t offset);
// Points the cursor at the member list of the folder (an empty folder path
// is the chunk at offset).
bool OpenContainerFolder(Stream& stream, const Path& folder, ContainerCursor& cursor, uint32_t offset);
// Reads the member at the cursor (with foldersOnly the next folder member)
// and moves the cursor past it; false at the end or on a read failure.
bool ReadContainerMember(Stream& stream, ContainerMemberInfo& info, ContainerCursor& cursor, bool foldersOnly);
