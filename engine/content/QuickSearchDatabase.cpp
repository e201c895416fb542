/*
 * Keeps a tree of folders and entries, with favourite names and options, and stores it as a binary
 * file in the install folder. Load reads the header and then one top-level folder after another,
 * ReadNode recursing into children before entries; a file it cannot use is replaced by a new one
 * through Write. Entries flagged to stay as regions are remembered only as file ranges, so Write
 * moves the old file to a temporary name and copies those bytes from it. Both directions share the
 * stream members and the fresh flag, and one global instance is owned here.
 */
#include "engine/content/QuickSearchDatabase.h"

#include "engine/content/AlertBox.h"
#include "engine/content/FileOperations.h"
#include "engine/content/InstallFolders.h"

#include <cstring>
#include <memory>

namespace
{
// Includes the terminating NUL, so ReadText keeps at most 2047 bytes of a text.
constexpr uint32_t TEXT_BUFFER_SIZE = 2048;
constexpr uint32_t FAVOURITE_NAME_MAX = 100;
constexpr const char* FORMAT_CHANGED = "QuickSearch Database format has changed. Please rebuild your database!";
constexpr const char* CANNOT_WRITE = "Could not write QuickSearch database file!";

std::unique_ptr<QuickSearchDatabase> current;

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Builds the value from single bytes, lowest first, so the result does not depend on the host's
// byte order or on alignment.
uint32_t Word(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

void PutWord(uint8_t* b, uint32_t v)
{
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

// Reads count words; when the first is not the wanted magic, all are
// reversed. False on a short read or a magic that matches neither way.
bool ReadWords(Stream& stream, uint32_t* words, uint32_t count, uint32_t magic)
{
    // Room for 16 words; the callers ask for 5 and 9. A larger count needs a larger buffer.
    uint8_t bytes[64];
    if (stream.Read(bytes, count * 4) != count * 4)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        words[i] = Word(bytes + 4 * i);
    // The byte order is settled for each record by itself, so one file may mix both. That happens
    // when Write copies a region unchanged out of a file in the other order.
    if (words[0] != magic)
    {
        for (uint32_t i = 0; i < count; ++i)
            words[i] = Swap32(words[i]);
    }
    return words[0] == magic;
}

Path FileIn(const Path& folder, const char* name)
{
    Path path(folder);
    path.Append(Path(String(name), false));
    return path;
}

// Collects the stream's write results: one short write spoils the file.
struct Writer
{
    Stream& stream;
    // Goes only from true to false, so a caller may do several writes and test once at the end.
    bool ok = true;

    void Bytes(const void* data, uint32_t count)
    {
        if (count > 0 && stream.Write(data, count) != count)
            ok = false;
    }
    void Words(const uint32_t* words, uint32_t count)
    {
        // Holds 16 words, as in ReadWords; the record headers written here have 5 and 9.
        uint8_t bytes[64];
        for (uint32_t i = 0; i < count; ++i)
            PutWord(bytes + 4 * i, words[i]);
        Bytes(bytes, count * 4);
    }
};

// Writes a path's stored form with its NUL; answers the length written.
String StoredText(const Path& path)
{
    String stored = path.Serialize();
    // A path whose stored form is null is written as "@". Callers count Length() + 1 bytes, which
    // makes this 2 with its NUL.
    return stored.IsNull() ? String("@") : stored;
}
} // namespace

QuickSearchDatabase::QuickSearchDatabase()
{
    // Default names count from 1 while the index counts from 0. Load overwrites them once it has
    // accepted a header.
    for (int32_t i = 0; i < FAVOURITE_COUNT; ++i)
        favouriteNames[static_cast<size_t>(i)].Format("favourite view #%d", static_cast<int>(i + 1));
}

Path QuickSearchDatabase::GetFilePath() const
{
    return FileIn(GetInstallFolder(), "QuickAccess.db");
}

Path QuickSearchDatabase::GetTempFilePath() const
{
    return FileIn(GetInstallFolder(), "~~QuickAccess.db");
}

void QuickSearchDatabase::SetFavouriteName(int32_t index, const String& name)
{
    // An index out of range is ignored. An accepted name stays in memory until Write, which stores
    // at most FAVOURITE_NAME_MAX bytes of it.
    if (index >= 0 && index < FAVOURITE_COUNT)
        favouriteNames[static_cast<size_t>(index)] = name;
}

uint32_t QuickSearchDatabase::BytesLeft()
{
    uint32_t size = database.GetSize();
    uint32_t position = database.Tell();
    // A position beyond the end counts as nothing left; the plain unsigned difference would wrap
    // to a huge number.
    return position <= size ? size - position : 0;
}

bool QuickSearchDatabase::ReadText(uint32_t length, String& text)
{
    // The length comes from the file, so it is checked against what the file still holds before
    // anything is read.
    if (length > BytesLeft())
        return false;
    char buffer[TEXT_BUFFER_SIZE];
    uint32_t keep = length < TEXT_BUFFER_SIZE - 1 ? length : TEXT_BUFFER_SIZE - 1;
    if (database.Read(buffer, keep) != keep)
        return false;
    buffer[keep] = '\0';
    // Skips the part that did not fit, so the next record starts where it should: for length 3000,
    // 2047 bytes are kept and the stream moves on by 953.
    if (length > keep && database.Seek(static_cast<int32_t>(length - keep), true) != FILE_OK)
        return false;
    text = String(buffer);
    return true;
}

void QuickSearchDatabase::Load()
{
    folders.clear();
    database.Close();
    const Path file = GetFilePath();
    const Path temp = GetTempFilePath();
    // Without an install folder the tree stays empty and no file is touched.
    if (GetInstallFolder().IsEmpty())
        return;
    // A write that stopped after moving the old file aside left the only
    // copy under the temporary name: it is taken back.
    if (!file.Exists() && temp.Exists())
        MoveFileAtPath(file, temp);

    bool usable = false;
    if (database.Open(file, false, false, false, FILE_TYPE_ANY) == FILE_OK)
    {
        uint8_t header[HEADER_SIZE];
        if (database.Read(header, HEADER_SIZE) == HEADER_SIZE)
        {
            uint32_t words[6];
            for (uint32_t i = 0; i < 6; ++i)
                words[i] = Word(header + 4 * i);
            // Same byte order test as in ReadWords, done by hand because these words are part of a
            // larger block read in one go.
            if (words[0] != MAGIC)
            {
                for (uint32_t& w : words)
                    w = Swap32(w);
            }
            if (words[0] == MAGIC && words[1] != VERSION)
            {
                // The user is told before the file goes: usable stays false, so the code at the
                // end deletes the file and writes a new one without folders.
                AlertBox::Show(FORMAT_CHANGED, AlertBox::BUTTONS_OK | AlertBox::ICON_INFORMATION, 0);
            }
            else if (words[0] == MAGIC)
            {
                usable = true;
                optionFlag = (words[2] & 1) != 0;
                // Carried along without being interpreted; Write puts them back in the same place.
                keptWords = {words[3], words[4], words[5]};
                for (int32_t i = 0; i < FAVOURITE_COUNT; ++i)
                {
                    const char* field = reinterpret_cast<const char*>(header + 24 + NAME_FIELD_SIZE * i);
                    // A name may fill its whole field without a NUL, so strnlen bounds it before
                    // the String is built.
                    favouriteNames[static_cast<size_t>(i)] = String(std::string(field, strnlen(field, NAME_FIELD_SIZE)).c_str());
                }
                for (;;)
                {
                    // ReadNode fills the slot in place, so it is added before it is known whether
                    // another folder follows.
                    folders.emplace_back();
                    bool more = ReadNode(folders.back(), 0);
                    const QuickSearchFolder& last = folders.back();
                    // Removes the blank slot left at the end of the file. A folder that was read
                    // but holds no children, entries or regions is dropped as well.
                    if (last.children.empty() && last.entries.empty() && last.regions.empty())
                        folders.pop_back();
                    // End of file and an unreadable record both end the loop here. Whatever was
                    // read up to that point is kept, and the file still counts as usable.
                    if (!more)
                        break;
                }
            }
        }
        if (usable)
        {
            database.Close();
            return;
        }
    }
    database.Close();
    DeleteFileAtPath(file);
    // Tells Write that there is no earlier file to move aside, and ReadEntry to decode each entry
    // in full.
    fresh = true;
    Write();
}

bool QuickSearchDatabase::ReadNode(QuickSearchFolder& folder, int32_t depth)
{
    // The depth limit bounds the recursion for a file that nests folders too deeply. False stops
    // all further reading, not just this folder.
    if (depth > MAX_DEPTH || database.IsEnd())
        return false;
    uint32_t h[5];
    if (!ReadWords(database, h, 5, FOLDER_TAG))
        return false;
    const uint32_t childCount = h[1];
    const uint32_t entryCount = h[2];
    const uint32_t textLength = h[3];
    String text;
    if (!ReadText(textLength, text))
        return false;
    folder.path.Deserialize(text);
    if (!folder.path.IsAbsolute())
    {
        // Moved out first because folder.path is overwritten with the content folder before the
        // relative part is appended to it.
        Path relative = std::move(folder.path);
        folder.path = GetContentFolder();
        folder.path.Append(relative);
    }
    folder.flags = h[4];
    // Every child and entry record takes at least its header: counts the
    // rest of the file cannot hold are refused before anything is sized.
    const uint64_t least = static_cast<uint64_t>(childCount) * FOLDER_HEADER_SIZE +
                           static_cast<uint64_t>(entryCount) * ENTRY_HEADER_SIZE;
    // The sum is 64 bits wide so that large counts cannot wrap round to a small total and pass.
    if (least > BytesLeft())
        return false;
    folder.children.resize(childCount);
    for (uint32_t i = 0; i < childCount; ++i)
    {
        if (!ReadNode(folder.children[i], depth + 1))
        {
            // Keeps the child that was partly read and drops those never reached: with 5 children
            // and a failure at index 2, three remain.
            folder.children.resize(i + 1);
            return false;
        }
    }
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        if (!ReadEntry(folder))
            return false;
    }
    return true;
}

bool QuickSearchDatabase::ReadEntry(QuickSearchFolder& folder)
{
    if (database.IsEnd())
        return false;
    // Taken before the header is read, so that a region covers the whole record and not just its
    // text.
    const uint32_t position = database.Tell();
    uint32_t h[9];
    if (!ReadWords(database, h, 9, ENTRY_TAG))
        return false;
    const uint32_t textLength = h[1];
    const uint32_t flags = h[2];
    // Such an entry is not decoded; its place in the file is noted for Write to copy. With fresh
    // set there is no old file to copy from, so the entry is read like the others.
    if (!fresh && (flags & KEEP_AS_REGION) != 0)
    {
        if (textLength > BytesLeft() ||
            database.Seek(static_cast<int32_t>(textLength), true) != FILE_OK)
            return false;
        // ENTRY_HEADER_SIZE has to equal the nine words read above, 36 bytes, or the copied range
        // would not end where the record ends.
        folder.regions.push_back({position, textLength + ENTRY_HEADER_SIZE});
        return true;
    }
    String text;
    if (!ReadText(textLength, text))
        return false;
    QuickSearchEntry entry;
    entry.path.Deserialize(text);
    entry.flags = flags;
    // The first three words are tag, text length and flags, which leaves room in h for at most six
    // entry words.
    for (size_t i = 0; i < entry.words.size(); ++i)
        entry.words[i] = h[3 + i];
    folder.entries.push_back(std::move(entry));
    return true;
}

bool QuickSearchDatabase::Write()
{
    database.Close();
    if (GetInstallFolder().IsEmpty())
        return false;
    const Path file = GetFilePath();
    const Path temp = GetTempFilePath();
    bool movedAside = false;
    if (!fresh)
    {
        // A temporary file left beside a present database is stale.
        if (file.Exists())
            DeleteFileAtPath(temp);
        // The target is the first argument and the source the second. Success is remembered
        // because only then is there an old file to put back.
        movedAside = MoveFileAtPath(temp, file) == FILE_OK;
        // Opening decides, not the move: if no current file exists, a copy already under the
        // temporary name serves as the source for regions.
        if (temporary.Open(temp, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        {
            if (movedAside)
                MoveFileAtPath(file, temp);
            AlertBox::Show(CANNOT_WRITE, AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
            return false;
        }
    }
    // Both streams are closed before files are deleted or moved. The half-written file gives way
    // to the old one only if that was moved aside, and the result is false so that callers can
    // return it directly.
    auto restore = [&]
    {
        database.Close();
        temporary.Close();
        if (movedAside)
        {
            DeleteFileAtPath(file);
            MoveFileAtPath(file, temp);
        }
        AlertBox::Show(CANNOT_WRITE, AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
        return false;
    };
    if (database.Open(file, true, true, false, FILE_TYPE_ANY) != FILE_OK)
        return restore();

    Writer out{database};
    // Zeroed so that the unused rest of each name field is NUL padding; the memcpy below copies no
    // terminator.
    uint8_t header[HEADER_SIZE] = {};
    PutWord(header, MAGIC);
    PutWord(header + 4, VERSION);
    PutWord(header + 8, optionFlag ? 1 : 0);
    for (size_t i = 0; i < keptWords.size(); ++i)
        PutWord(header + 12 + 4 * i, keptWords[i]);
    for (int32_t i = 0; i < FAVOURITE_COUNT; ++i)
    {
        const String& name = favouriteNames[static_cast<size_t>(i)];
        size_t length = strnlen(name.CStr(), FAVOURITE_NAME_MAX);
        std::memcpy(header + 24 + NAME_FIELD_SIZE * i, name.CStr(), length);
    }
    out.Bytes(header, HEADER_SIZE);
    bool ok = out.ok;
    for (QuickSearchFolder& folder : folders)
    {
        if (!ok)
            break;
        ok = WriteNode(folder);
    }
    if (!ok)
        return restore();
    // The old copy is deleted only after every folder has been written and both streams are
    // closed. Until then it is what restore falls back on.
    database.Close();
    temporary.Close();
    DeleteFileAtPath(temp);
    return true;
}

// Must write in the order ReadNode reads: header, path text, children, then entries.
bool QuickSearchDatabase::WriteNode(QuickSearchFolder& folder)
{
    Writer out{database};
    // Clears the top bit in the folder itself as well as in the file, which is why the folder is
    // not const.
    folder.flags &= 0x7FFFFFFFu;
    String text = StoredText(folder.path);
    const uint32_t textLength = static_cast<uint32_t>(text.Length() + 1);
    // Regions are entry records like the others, so the count covers both: 2 entries and 3 regions
    // are stored as 5.
    const uint32_t header[5] = {FOLDER_TAG, static_cast<uint32_t>(folder.children.size()),
                                static_cast<uint32_t>(folder.entries.size() + folder.regions.size()), textLength,
                                folder.flags};
    out.Words(header, 5);
    out.Bytes(text.CStr(), textLength);
    if (!out.ok)
        return false;
    for (QuickSearchFolder& child : folder.children)
    {
        if (!WriteNode(child))
            return false;
    }
    for (const QuickSearchEntry& entry : folder.entries)
    {
        String entryText = StoredText(entry.path);
        const uint32_t entryLength = static_cast<uint32_t>(entryText.Length() + 1);
        uint32_t words[9] = {ENTRY_TAG, entryLength, entry.flags};
        for (size_t i = 0; i < entry.words.size(); ++i)
            words[3 + i] = entry.words[i];
        out.Words(words, 9);
        out.Bytes(entryText.CStr(), entryLength);
    }
    // Copied byte for byte after the decoded entries, so records may end up in a different order
    // than in the old file.
    for (const QuickSearchRegion& region : folder.regions)
    {
        // Regions come from the previous file; without it they cannot be
        // copied and the entry count written above would not hold.
        if (!temporary.IsOpen() || region.offset > 0x7FFFFFFFu ||
            temporary.Seek(static_cast<int32_t>(region.offset), false) != FILE_OK ||
            !database.CopyFrom(temporary, static_cast<int32_t>(region.length)))
            return false;
    }
    // Failed entry writes are reported here; a failed header, child or region has already
    // returned.
    return out.ok;
}

void CreateQuickSearchDatabase()
{
    // Replaces any earlier instance and reads nothing yet; the tree is filled only when Load is
    // called.
    current = std::make_unique<QuickSearchDatabase>();
    const Path install = GetInstallFolder();
    if (install.IsEmpty())
        return;
    const Path library = FileIn(install, "QuickAccessLibrary.db");
    // A library database takes the place of the current one, which becomes the backup. The order
    // matters: the old backup goes first, then the current file frees its name, and only then is
    // the library file moved there.
    if (HasLibraryCategoryFolders(nullptr) && library.Exists())
    {
        const Path database = FileIn(install, "QuickAccess.db");
        const Path backup = FileIn(install, "QuickAccess.bak");
        DeleteFileAtPath(backup);
        MoveFileAtPath(backup, database);
        MoveFileAtPath(database, library);
    }
}

void DestroyQuickSearchDatabase()
{
    current.reset();
}

QuickSearchDatabase* GetQuickSearchDatabase()
{
    // Null before creation and after destruction. Ownership stays here, so callers must not delete
    // the pointer or keep it past DestroyQuickSearchDatabase.
    return current.get();
}
