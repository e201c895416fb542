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

// Where the root chunk of a container file lies: at 0 in a monolith sample
// container (extension "zqs", any case), behind the patch preamble in every
// other container (a patch of any kind saved with its samples). The one rule
// for everything that opens a path into a container.
uint32_t ContainerRootOffset(const Path& container);

// Walks from the chunk at offset along the member path. On success offset
// is that of the member's header, or of the folder's chunk; an empty member
// path answers the chunk at offset itself.
bool FindContainerMember(Stream& stream, const Path& member, uint32_t& offset);
// Finds a patch member and reads its 27-byte member header (magic
// 0x4916e63c, version up to 0x110, in either byte order); on success offset
// is that of the member's data, the patch file's own bytes. False for an
// empty member path, a member not found, a short read or a wrong header.
bool ReadPatchContainerHeader(Stream& stream, const Path& member, uint32_t& offset);
// Whether the member exists; false for an empty member path.
bool ContainerMemberExists(Stream& stream, const Path& member, uint32_t offset);
// Points the cursor at the member list of the folder (an empty folder path
// is the chunk at offset).
bool OpenContainerFolder(Stream& stream, const Path& folder, ContainerCursor& cursor, uint32_t offset);
// Reads the member at the cursor (with foldersOnly the next folder member)
// and moves the cursor past it; false at the end or on a read failure.
bool ReadContainerMember(Stream& stream, ContainerMemberInfo& info, ContainerCursor& cursor, bool foldersOnly);
