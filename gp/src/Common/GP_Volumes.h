#pragma once

// The list of the drives that can be used now: every drive letter of the
// drive table (platform/kernel/PF_Files.h) with its kind, and only while a
// medium is present. Paths consult it before touching a drive, so a path on
// a drive without a medium does not exist without the drive being touched.
// Fixed and floppy drives are never probed; the others once per rebuild.
//
// The list lock exists from static initialisation on, and a Find before
// Init (or after Exit) builds the list first, so paths work in programs that
// never start the module; device events count only between Init and Exit.
// Any thread; device events arrive on the user-interface thread.

#include <cstdint>
#include <string>

struct GP_Volume
{
    static constexpr int32_t FIXED = 1;
    static constexpr int32_t CDROM = 2;
    static constexpr int32_t FLOPPY = 4;
    static constexpr int32_t REMOVABLE = 8;
    static constexpr int32_t REMOTE = 16;

    // Kind 1 counts as present without asking; a drive that cannot be opened
    // for the check counts as present.
    bool IsMediaPresent() const;

    std::string name; // "C:"
    int32_t kind = 0; // one of the bits above; 0 when unknown
    int32_t letter = 0; // upper case
};

class GP_Volumes
{
public:
    static constexpr int32_t DEVICE_ARRIVAL = 0;
    static constexpr int32_t DEVICE_REMOVAL = 1;

    static bool Init();
    static void Exit();
    static bool IsInitialised();
    // Rebuilds the list; true when it is not empty.
    static bool Rescan();
    // Exact, case-sensitive comparison of the name.
    static bool Find(const std::string& name, GP_Volume& volume);
    // Arrival rebuilds the list, removal removes the entry of the letter.
    static void OnDeviceChange(int32_t event, const GP_Volume& volume);
    // Number of entries (without building the list).
    static int32_t Count();
};
