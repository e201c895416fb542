/*
 * Lends a limited set of open descriptors to the registered files, under one lock. A file is known
 * by its index in the records; a record and its descriptor entry point at each other, and
 * CloseEntry undoes both links. Users count registrations, pins count reads in progress.
 * Unregister and CloseForSave close a descriptor at once if it has no pins; otherwise the last
 * Release does it.
 */
#include "engine/samples/StreamFileTable.h"

#include <mutex>
#include <vector>

namespace
{
// Callers keep the index of a record, so single records are never erased, only marked free and
// reused. With no users but an entry still set, the record waits for its last Release.
struct FileRecord
{
    std::string name;
    int32_t users = 0;      // samples streaming from the file; 0: the record is free
    int32_t entry = -1;     // descriptor entry holding it open, -1 none
    int32_t saveHolds = 0;  // CloseForSave calls not yet matched
};

struct Descriptor
{
    int32_t file = -1; // record, -1: the entry is free
    platform::FileHandle handle = platform::INVALID_FILE_HANDLE;
    int32_t pins = 0;  // reads holding it
    // Value of the table's clock at the latest Acquire: a running count that orders the uses, not
    // a time.
    uint64_t lastUse = 0;
};

struct Table
{
    std::mutex lock;
    std::vector<FileRecord> records;
    Descriptor entries[StreamFileTable::OPEN_FILES];
    uint64_t clock = 0;
};

Table& TheTable()
{
    static Table table;
    return table;
}

// Needs the lock held. An index whose last user has gone is refused even though its slot still
// exists.
bool Valid(const Table& table, int32_t file)
{
    return file >= 0 && static_cast<size_t>(file) < table.records.size() && table.records[file].users > 0;
}

// Needs the lock held and does not look at pins, so the callers must have settled that no read
// uses the handle.
void CloseEntry(Table& table, int32_t e)
{
    Descriptor& d = table.entries[e];
    if (d.file >= 0 && static_cast<size_t>(d.file) < table.records.size())
        table.records[d.file].entry = -1;
    platform::CloseFileHandle(d.handle);
    d = Descriptor{};
}

// Closes the record's descriptor unless a read holds it (the last Release
// then closes it).
void CloseIfIdle(Table& table, FileRecord& record)
{
    if (record.entry >= 0 && table.entries[record.entry].pins == 0)
        CloseEntry(table, record.entry);
}
} // namespace

void StreamFileTable::Init()
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    table.records.reserve(1024);
}

// Closes entries whatever their pins, so every reader must have finished before this runs.
void StreamFileTable::Shutdown()
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    for (int32_t e = 0; e < OPEN_FILES; ++e)
        if (table.entries[e].file >= 0)
            CloseEntry(table, e);
    table.records.clear();
    table.records.shrink_to_fit();
}

int32_t StreamFileTable::Register(const std::string& nativeName)
{
    if (nativeName.empty())
        return -1;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    int32_t free = -1;
    // The search goes through all records even after a free one is found, because a match further
    // on must win; otherwise one file would get two records.
    for (size_t i = 0; i < table.records.size(); ++i)
    {
        FileRecord& record = table.records[i];
        if (record.users > 0 && record.name == nativeName)
        {
            ++record.users;
            return static_cast<int32_t>(i);
        }
        // A record whose last descriptor a read still holds is not free yet.
        if (record.users == 0 && record.entry < 0 && free < 0)
            free = static_cast<int32_t>(i);
    }
    if (free < 0)
    {
        if (table.records.size() >= static_cast<size_t>(INT32_MAX))
            return -1;
        table.records.emplace_back();
        free = static_cast<int32_t>(table.records.size() - 1);
    }
    // Taken only now, since emplace_back above may move the records and leave an earlier reference
    // dangling.
    FileRecord& record = table.records[free];
    record.name = nativeName;
    record.users = 1;
    record.entry = -1;
    record.saveHolds = 0;
    return free;
}

void StreamFileTable::Unregister(int32_t file)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    if (!Valid(table, file))
        return;
    FileRecord& record = table.records[file];
    if (--record.users > 0)
        return;
    // If a read still pins the descriptor, entry and name stay, which keeps Register from reusing
    // the slot until Release has finished the job.
    CloseIfIdle(table, record);
    if (record.entry < 0)
        record.name.clear();
}

void StreamFileTable::CloseForSave(int32_t file)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    if (!Valid(table, file))
        return;
    FileRecord& record = table.records[file];
    // Counted before closing, so that Acquire refuses new reads and a Release still to come knows
    // it must close the descriptor.
    ++record.saveHolds;
    CloseIfIdle(table, record);
}

// Opens nothing itself: once the holds are back to 0, the next Acquire does. A call without a
// matching hold is ignored.
void StreamFileTable::ReopenAfterSave(int32_t file)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    if (Valid(table, file) && table.records[file].saveHolds > 0)
        --table.records[file].saveHolds;
}

platform::FileHandle StreamFileTable::Acquire(int32_t file) noexcept
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    if (!Valid(table, file))
        return platform::INVALID_FILE_HANDLE;
    FileRecord& record = table.records[file];
    if (record.saveHolds > 0)
        return platform::INVALID_FILE_HANDLE;
    if (record.entry < 0)
    {
        // A free entry, else the one used longest ago that no read holds.
        int32_t chosen = -1;
        for (int32_t e = 0; e < OPEN_FILES; ++e)
        {
            const Descriptor& d = table.entries[e];
            if (d.file < 0)
            {
                chosen = e;
                break;
            }
            // With unpinned entries last used at 7 and 5 and a pinned one at 3, the entry at 5 is
            // taken.
            if (d.pins == 0 && (chosen < 0 || d.lastUse < table.entries[chosen].lastUse))
                chosen = e;
        }
        if (chosen < 0)
            return platform::INVALID_FILE_HANDLE;
        // The old descriptor goes before the new one is opened, so the limit holds at every
        // moment. If the open then fails, the entry is simply free.
        if (table.entries[chosen].file >= 0)
            CloseEntry(table, chosen);
        const platform::FileHandle handle = platform::OpenFileForRandomReads(record.name.c_str());
        if (handle == platform::INVALID_FILE_HANDLE)
            return platform::INVALID_FILE_HANDLE;
        table.entries[chosen].file = file;
        table.entries[chosen].handle = handle;
        record.entry = chosen;
    }
    // Each successful Acquire adds one pin and needs exactly one Release; a failed one adds none
    // and must not be released.
    Descriptor& d = table.entries[record.entry];
    ++d.pins;
    d.lastUse = ++table.clock;
    return d.handle;
}

void StreamFileTable::Release(int32_t file) noexcept
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    // Only the range is checked here, not Valid, because a record without users may still have a
    // pinned descriptor to close.
    if (file < 0 || static_cast<size_t>(file) >= table.records.size())
        return;
    FileRecord& record = table.records[file];
    if (record.entry < 0)
        return;
    Descriptor& d = table.entries[record.entry];
    if (d.pins > 0)
        --d.pins;
    // In the ordinary case the descriptor stays open with no pins, ready for the next read or for
    // eviction by Acquire.
    if (d.pins == 0 && (record.users == 0 || record.saveHolds > 0))
    {
        CloseEntry(table, record.entry);
        if (record.users == 0)
            record.name.clear();
    }
}

int32_t StreamFileTable::OpenDescriptors()
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    int32_t n = 0;
    for (const Descriptor& d : table.entries)
        n += d.file >= 0 ? 1 : 0;
    return n;
}

// Records that only wait for their last Release have no users and are not counted.
int32_t StreamFileTable::RegisteredFiles()
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.lock);
    int32_t n = 0;
    for (const FileRecord& record : table.records)
        n += record.users > 0 ? 1 : 0;
    return n;
}
