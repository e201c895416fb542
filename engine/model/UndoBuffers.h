#pragma once

// The undo-buffer files: snapshots of a program, one file per undo point,
// named "UndoBuffer%04d.bin" in the folder "UndoBuffers" under the
// installation folder.
//
// Each file holds one program record (ModelRecord.h, kind 3): the program's
// settings with all its groups and zones. Save writes it; Restore reads it
// back into a program, refusing a missing, truncated, damaged or foreign file
// with the program unchanged. The folder is created and emptied at module
// start (CreateFolder) and its files deleted at exit (DeleteFiles), so that
// undo points never outlive the process that took them.
//
// Threads: the control thread. Restore changes the program's structure: the
// caller suspends the slot around it.

#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/model/Program.h"

#include <cstdint>
#include <vector>

class UndoBuffers
{
public:
    static constexpr const char* FOLDER_NAME = "UndoBuffers";
    static constexpr int32_t MAX_NUMBER = 9999;
    // Undo files larger than this are refused without being read.
    static constexpr int64_t MAX_FILE_BYTES = int64_t(1) << 30;

    enum Result : int32_t
    {
        OK = 0,
        NO_FOLDER = 1,   // CreateFolder has not run, or the number is outside 0..9999
        NO_FILE = 2,     // no undo file of that number
        REFUSED = 3,     // the file is truncated, damaged or not an undo record
        WRITE_FAILED = 4,
    };

    // Creates the folder "UndoBuffers" in installFolder (when missing) and
    // deletes every file in it. False when the folder cannot be made.
    static bool CreateFolder(const Path& installFolder);
    // Deletes the undo files in the folder (the folder stays).
    static void DeleteFiles();
    // The folder in use; empty before CreateFolder.
    static Path GetFolder();
    // "UndoBuffer%04d.bin".
    static String FileName(int32_t number);

    // Writes the program's undo point under the number.
    static Result Save(int32_t number, const Program& program);
    // Replaces the program with the undo point: its groups and zones, its
    // settings; samples come back through the engine (AcquireSample); the
    // effects and modules are rebuilt and the zones marked changed.
    static Result Restore(int32_t number, Program& program);

    // The same on bytes: the record of a program, and a program from a
    // record (what the files hold).
    static bool Encode(const Program& program, std::vector<uint8_t>& bytes);
    static Result Decode(const uint8_t* data, size_t size, Program& program);
};
