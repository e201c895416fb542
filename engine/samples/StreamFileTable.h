#pragma once

// The files of streamed samples, and the descriptors open on them.
//
// Design note. A streamed sample keeps reading its file for as long as it
// lives, so its file is registered here when the sample is loaded (one
// record per file name, shared by every sample in it: the members of one
// monolith container share their container's record). Descriptors are a
// scarcer resource than records: at most OPEN_FILES are open at once. The
// readers (the streaming worker, or an engine rendering offline) acquire a
// file's descriptor for each read; it is opened on demand and stays open
// afterwards, and when all OPEN_FILES entries hold descriptors the one used
// longest ago that no read holds is closed to make room.
//
// A patch save may rewrite the files that samples stream from:
// CloseForSave closes a file's descriptor and keeps it closed (reads then
// fail and the voices that needed them drop out) until ReopenAfterSave.
//
// Threads: everything serialises on one lock, held only for the table's own
// work (an open or close of a descriptor at most). Register, Unregister and
// the save calls run on control threads; Acquire and Release on reader
// threads, which may be an offline audio thread (no allocation there).

#include "platform/kernel/PF_FileIO.h"

#include <cstdint>
#include <string>

class StreamFileTable
{
public:
    static constexpr int32_t OPEN_FILES = 256;

    // Module start: an empty table. Module exit: every descriptor closed and
    // every record dropped (no sample streams any more).
    static void Init();
    static void Shutdown();

    // The record of a file by its system name, with one more user; -1 when
    // the name is empty or no record can be had. The file is not opened yet.
    static int32_t Register(const std::string& nativeName);
    // One user less; the last one closes the descriptor (once no read holds
    // it) and frees the record.
    static void Unregister(int32_t file);

    // Closes the file's descriptor and keeps it closed until the matching
    // ReopenAfterSave (calls nest).
    static void CloseForSave(int32_t file);
    static void ReopenAfterSave(int32_t file);

    // The file's descriptor, opened when it is not, held for the caller
    // until Release; INVALID_FILE_HANDLE when it cannot be had (no record,
    // closed for a save, the system refuses, or every entry is held).
    static platform::FileHandle Acquire(int32_t file) noexcept;
    static void Release(int32_t file) noexcept;

    // Descriptors open now, and registered files.
    static int32_t OpenDescriptors();
    static int32_t RegisteredFiles();
};
