/*
 * Keeps one process-wide list of usable drives and answers lookups by volume name. The public
 * functions of GP_Volumes take the list lock through a Hold and then work on the shared
 * VolumeList; RescanLocked rebuilds the entries under its caller's Hold. Init, Rescan and a device
 * arrival rebuild at once, whereas Find does so only when no scan has been made.
 */
#include "gp/src/Common/GP_Volumes.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_LockBlock.h"
#include "gp/src/Common/GP_Path.h"
#include "platform/kernel/PF_Files.h"

#include <cctype>
#include <vector>

namespace
{
struct VolumeList
{
    VolumeList() { lock.Init(); }
    GP_LockBlock lock;
    std::vector<GP_Volume> entries;
    // Set by a scan even when it found nothing, so an empty list does not make each Find scan
    // again.
    bool scanned = false;
    bool initialised = false;
};

// Made on first use; touched below during static initialisation so the lock
// exists before any thread can look a path up.
VolumeList& List()
{
    static VolumeList list;
    return list;
}

[[maybe_unused]] const bool listMadeAtLoad = (List(), true);

class Hold
{
public:
    Hold() { List().lock.lock.Enter(); }
    ~Hold() { List().lock.lock.Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

int32_t KindOf(char letter)
{
    switch (platform::GetDriveType(letter))
    {
    case platform::DriveType::REMOVABLE:
        // Only upper-case A and B match, so the letter must be converted before the call.
        return letter == 'A' || letter == 'B' ? GP_Volume::FLOPPY : GP_Volume::REMOVABLE;
    case platform::DriveType::REMOTE:
        return GP_Volume::REMOTE;
    case platform::DriveType::CDROM:
        return GP_Volume::CDROM;
    case platform::DriveType::FIXED:
    case platform::DriveType::RAMDISK:
        return GP_Volume::FIXED;
    case platform::DriveType::NO_ROOT_DIR:
        GP_DebugPrint("DriveType DRIVE_NO_ROOT_DIR detected!?!\n");
        return GP_Volume::FIXED;
    default:
        GP_DebugPrint("unknown DriveType: %d\n", static_cast<int>(platform::GetDriveType(letter)));
        return 0;
    }
}

// Called with the lock held.
bool RescanLocked()
{
    VolumeList& list = List();
    list.entries.clear();
    for (char letter : platform::ListDriveLetters())
    {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        GP_Path root;
        root.SetVolume(std::string(1, letter) + ":\\");
        GP_Volume volume;
        // The name is read back from GP_Path so that entries carry its spelling of a volume, which
        // matters because Find compares exactly.
        volume.name = root.GetVolume();
        volume.kind = KindOf(letter);
        volume.letter = letter;
        // The floppy test comes first and so spares the drive the probe. Fixed drives pass by
        // their kind; the rest, including unknown kind 0, are asked.
        if (volume.kind == GP_Volume::FLOPPY || volume.IsMediaPresent())
            list.entries.push_back(volume);
    }
    list.scanned = true;
    return !list.entries.empty();
}
} // namespace

bool GP_Volume::IsMediaPresent() const
{
    // A floppy has kind 4, and 4 & 1 is 0, so asking it directly does reach the probe below.
    if ((kind & FIXED) != 0)
        return true;
    if (name.empty())
        return true;
    return platform::CheckMedia(name[0]) != platform::MediaState::ABSENT;
}

bool GP_Volumes::Init()
{
    Hold hold;
    List().initialised = true;
    RescanLocked();
    return true;
}

void GP_Volumes::Exit()
{
    Hold hold;
    VolumeList& list = List();
    // A list that Find built without Init stays in place here.
    if (!list.initialised)
        return;
    list.entries.clear();
    list.scanned = false;
    list.initialised = false;
}

bool GP_Volumes::IsInitialised()
{
    Hold hold;
    return List().initialised;
}

bool GP_Volumes::Rescan()
{
    Hold hold;
    return RescanLocked();
}

bool GP_Volumes::Find(const std::string& name, GP_Volume& volume)
{
    Hold hold;
    VolumeList& list = List();
    if (!list.scanned)
        RescanLocked();
    for (const GP_Volume& entry : list.entries)
    {
        if (entry.name == name)
        {
            volume = entry;
            return true;
        }
    }
    return false;
}

void GP_Volumes::OnDeviceChange(int32_t event, const GP_Volume& volume)
{
    Hold hold;
    VolumeList& list = List();
    if (!list.initialised)
        return;
    if (event == DEVICE_ARRIVAL)
    {
        // The whole drive table is read again, so the fields of the volume passed in play no part.
        RescanLocked();
    }
    else if (event == DEVICE_REMOVAL)
    {
        for (auto it = list.entries.begin(); it != list.entries.end(); ++it)
        {
            // Removal matches on the letter alone; name and kind may be unset.
            if (it->letter == volume.letter)
            {
                list.entries.erase(it);
                // The erase has made the iterator invalid, so the loop must end here.
                break;
            }
        }
    }
}

int32_t GP_Volumes::Count()
{
    Hold hold;
    return static_cast<int32_t>(List().entries.size());
}
