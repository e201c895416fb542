#pragma once

// The quick-search database: the engine's index of content folders, a tree
// of folder records with the entries (files) found in each, and the names of
// 23 favourite views. It lives in "QuickAccess.db" in the installation
// folder, is read once at module start and written back once at exit; this
// program does not change the tree in between, so a run keeps the file's
// content: what was parsed is written again, entries marked as not to be
// parsed are copied byte for byte from the previous file.
//
// File format (32-bit words in the writer's byte order; a record whose magic
// or tag only matches byte-reversed is read with its words reversed; texts
// are stored path forms with their NUL):
//   header, 2348 bytes: magic 0xF01034E2, version 0x108, flags (bit 0 the
//     option flag), three kept words, 23 names of 101 bytes (NUL-padded, at
//     most 100 characters), a zero byte;
//   then top-level folder records up to the end of the file;
//   folder record: tag 0x24524E2B, child count, entry count, text length
//     (NUL included), flags; the folder's path text; its child folder
//     records; its entry records;
//   entry record: tag 0xE4324E01, text length, flags (bit 27: keep as a
//     region, do not parse), six words B to G; the entry's path text.
// Counts and lengths come from the file and are checked against the bytes
// left before use; folder nesting is capped.
//
// Writing goes through "~~QuickAccess.db": the old file is renamed to it,
// the new file written, then the old one deleted. When the new file cannot
// be written, the old file is put back, so the only copy is never lost.
//
// Control thread only (module start and exit).

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/content/String.h"

#include <array>
#include <cstdint>
#include <vector>

struct QuickSearchEntry
{
    Path path;
    uint32_t flags = 0;
    std::array<uint32_t, 6> words{}; // words B to G in file order
};

// An entry record left unparsed: its place in the file it was read from.
struct QuickSearchRegion
{
    uint32_t offset = 0;
    uint32_t length = 0; // header and text
};

struct QuickSearchFolder
{
    Path path;
    uint32_t flags = 0;
    std::vector<QuickSearchFolder> children;
    std::vector<QuickSearchEntry> entries;
    std::vector<QuickSearchRegion> regions;
};

class QuickSearchDatabase
{
public:
    static constexpr uint32_t MAGIC = 0xF01034E2;
    static constexpr uint32_t VERSION = 0x108;
    static constexpr uint32_t FOLDER_TAG = 0x24524E2B;
    static constexpr uint32_t ENTRY_TAG = 0xE4324E01;
    static constexpr uint32_t HEADER_SIZE = 2348;
    static constexpr uint32_t FOLDER_HEADER_SIZE = 20;
    static constexpr uint32_t ENTRY_HEADER_SIZE = 36;
    static constexpr int32_t FAVOURITE_COUNT = 23;
    static constexpr uint32_t NAME_FIELD_SIZE = 101;
    static constexpr uint32_t KEEP_AS_REGION = 0x8000000; // entry flags bit 27
    // Deepest folder nesting read; deeper records end the reading.
    static constexpr int32_t MAX_DEPTH = 256;

    QuickSearchDatabase();
    QuickSearchDatabase(const QuickSearchDatabase&) = delete;
    QuickSearchDatabase& operator=(const QuickSearchDatabase&) = delete;

    // Reads the file into the tree. A missing or unusable file (wrong magic
    // or version) is deleted and replaced by an empty database; a wrong
    // version is announced. Nothing happens without an installation folder.
    void Load();
    // Writes the tree to the file; false (with a message) when the file
    // cannot be written, the previous file then stays as it was.
    bool Write();

    // "QuickAccess.db" and "~~QuickAccess.db" in the installation folder.
    Path GetFilePath() const;
    Path GetTempFilePath() const;

    const std::vector<QuickSearchFolder>& GetFolders() const { return folders; }
    const std::array<String, FAVOURITE_COUNT>& GetFavouriteNames() const { return favouriteNames; }
    void SetFavouriteName(int32_t index, const String& name);
    bool GetOptionFlag() const { return optionFlag; }
    // Set once a load found the file unusable.
    bool IsFresh() const { return fresh; }

private:
    bool ReadNode(QuickSearchFolder& folder, int32_t depth);
    bool ReadEntry(QuickSearchFolder& folder);
    // Reads a NUL-terminated text of length bytes (at most 2047 are kept).
    bool ReadText(uint32_t length, String& text);
    bool WriteNode(QuickSearchFolder& folder);
    uint32_t BytesLeft();

    FileStream database;
    FileStream temporary;
    std::vector<QuickSearchFolder> folders;
    std::array<String, FAVOURITE_COUNT> favouriteNames;
    bool optionFlag = false;
    std::array<uint32_t, 3> keptWords{};
    bool fresh = false;
};

// Builds the process's database (migrating an older library database file
// once) and makes it current; Load follows.
void CreateQuickSearchDatabase();
// Frees the database with its tree.
void DestroyQuickSearchDatabase();
// The process's database, or null.
QuickSearchDatabase* GetQuickSearchDatabase();
