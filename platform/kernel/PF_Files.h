#pragma once

// Files and drives. The framework names files the Windows way: a drive letter
// and a colon, or a UNC prefix, then folders separated by backslashes. This
// stand-in maps such names onto POSIX files:
//   - a drive letter goes through the drive table, which maps letters to
//     POSIX folders (C: is "/" unless configured otherwise);
//   - a rooted name without a drive ("\home\me\a.wav") is a POSIX absolute path;
//   - anything else is relative to the working folder;
//   - backslashes become slashes and names reach the system as UTF-8 bytes.
// UNC names have no mapping and name nothing.
//
// The drive table starts from $QUAVERLY_DRIVES when set, a list such as
// "C=/;D=/media/cdrom,cdrom;E=/mnt/stick,removable" (kinds: fixed, removable,
// cdrom, remote, ramdisk; fixed by default), else from "C=/".

#include <cstdio>
#include <string>
#include <vector>

namespace platform
{

enum class DriveType
{
    UNKNOWN,
    NO_ROOT_DIR,
    REMOVABLE,
    FIXED,
    REMOTE,
    CDROM,
    RAMDISK
};

// Adds or replaces the drive of a letter (folded to upper case).
void SetDrive(char letter, const std::string& folder, DriveType type);
void RemoveDrive(char letter);
// Back to the table the environment gives.
void ResetDrives();

// The drive letters of the table in alphabetical order, upper case.
std::vector<char> ListDriveLetters();
// NO_ROOT_DIR for a letter that is not in the table.
DriveType GetDriveType(char letter);

enum class MediaState
{
    PRESENT,
    ABSENT,
    CANNOT_OPEN
};

// Whether the drive's folder can be read now (a removable medium is present).
MediaState CheckMedia(char letter);

// The POSIX name of a framework file name; false when it has none.
bool ToNativePath(const std::string& text, std::string& native);

// True when the name matches a directory entry exactly as written: a name
// ending in a separator, a drive root and a name without a mapping do not.
bool EntryExists(const std::string& text);

// True when the name (a trailing separator allowed) names an existing folder.
bool IsFolder(const std::string& text);

// Deletes a file (not a folder).
bool DeleteFile(const std::string& text);

enum class CreateResult
{
    CREATED,
    ALREADY_EXISTS,
    FAILED
};

// Creates an empty file unless one exists; an existing file is never touched.
CreateResult CreateFileExclusive(const std::string& text);

// fopen of the mapped name; null when it has no mapping or cannot be opened.
std::FILE* OpenFile(const std::string& text, const char* mode);

} // namespace platform
