#pragma once

// Helpers for the file-layer tests: paths of real files in a temporary
// folder, Windows-text paths, and small container files built byte by byte.

#include "engine/content/ContainerReader.h"
#include "engine/content/Path.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace contenttest
{

// The path of a real folder (ending in a folder component).
inline Path FolderPath(const std::filesystem::path& folder)
{
    Path p;
    p.ParseNative((folder.string() + "/").c_str());
    return p;
}

// The path of a real file.
inline Path FilePath(const std::filesystem::path& file)
{
    Path p;
    p.ParseNative(file.string().c_str());
    return p;
}

inline Path Win(const char* text)
{
    Path p;
    p.Parse(text, PathStyle::BACKSLASH);
    return p;
}

inline std::string WinText(const Path& p)
{
    return p.ToString(PathStyle::BACKSLASH).CStr();
}

inline std::string Native(const Path& p)
{
    std::string text;
    p.ToNativeString(text);
    return text;
}

inline void Put32(std::string& out, uint32_t v, bool bigEndian = false)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

inline void Put16(std::string& out, uint16_t v, bool bigEndian = false)
{
    out.push_back(static_cast<char>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<char>(bigEndian ? v : v >> 8));
}

// One entry of a folder chunk.
struct ChunkEntry
{
    std::u16string name;
    uint16_t kind; // 1 folder, 2 sample, 3 patch
    uint32_t offset;
};

// A variable-entry folder chunk (version 0x110) as it lies in a file; sample
// offsets are masked as stored.
inline std::string FolderChunk(const std::vector<ChunkEntry>& entries, bool bigEndian = false)
{
    std::string out;
    Put32(out, CONTAINER_CHUNK_MAGIC, bigEndian);
    Put16(out, 0x110, bigEndian);
    Put32(out, 0, bigEndian);
    Put32(out, 255, bigEndian);
    Put32(out, static_cast<uint32_t>(entries.size()), bigEndian);
    Put32(out, 0, bigEndian);
    for (const ChunkEntry& e : entries)
    {
        Put16(out, static_cast<uint16_t>(10 + 2 * e.name.size()), bigEndian);
        Put32(out, e.kind == 2 ? e.offset ^ CONTAINER_SAMPLE_OFFSET_MASK : e.offset, bigEndian);
        Put16(out, e.kind, bigEndian);
        for (char16_t c : e.name)
            Put16(out, static_cast<uint16_t>(c), bigEndian);
        Put16(out, 0, bigEndian);
    }
    return out;
}

// The size of a folder chunk with these entries.
inline uint32_t ChunkSize(const std::vector<ChunkEntry>& entries)
{
    uint32_t size = 22;
    for (const ChunkEntry& e : entries)
        size += 10 + 2 * static_cast<uint32_t>(e.name.size());
    return size;
}

// A container starting at base: a root folder with the sub-folder "m"
// (holding the sample "s.wav" and the folder "deep") and the sample "top.wav".
// The member bytes themselves are placeholders: the folder readers never
// read them.
// 170 bytes that read as a patch preamble: its second magic 0x3e012a72 at
// offset 10 (little-endian, or big-endian when asked), the rest filler.
inline std::string PreambleBytes(bool bigEndian = false)
{
    std::string bytes(170, 'p');
    const uint8_t magic[4] = {0x72, 0x2a, 0x01, 0x3e};
    for (int i = 0; i < 4; ++i)
        bytes[10 + i] = static_cast<char>(magic[bigEndian ? 3 - i : i]);
    return bytes;
}

inline std::string SmallContainer(uint32_t base, bool bigEndian = false)
{
    const std::vector<ChunkEntry> rootShape = {{u"m", 1, 0}, {u"top.wav", 2, 0}};
    const std::vector<ChunkEntry> mShape = {{u"s.wav", 2, 0}, {u"deep", 1, 0}};
    const std::vector<ChunkEntry> deepShape = {{u"z.wav", 2, 0}};
    const uint32_t mOffset = base + ChunkSize(rootShape);
    const uint32_t deepOffset = mOffset + ChunkSize(mShape);
    const uint32_t membersOffset = deepOffset + ChunkSize(deepShape);
    std::string out = FolderChunk({{u"m", 1, mOffset}, {u"top.wav", 2, membersOffset}}, bigEndian);
    out += FolderChunk({{u"s.wav", 2, membersOffset + 4}, {u"deep", 1, deepOffset}}, bigEndian);
    out += FolderChunk({{u"z.wav", 2, membersOffset + 8}}, bigEndian);
    out += std::string(12, 'x');
    return out;
}

} // namespace contenttest
