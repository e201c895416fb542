/*
 * Carries out file system work on Path objects: existence tests, deleting, moving, making and
 * removing folders, modification times and extension checks. The functions that change something
 * first get a plain native name from GetNativeName, so a member inside a container is never moved
 * or removed through them, whereas Path::Exists also looks into containers. File system errors
 * come back as status codes or false through the error_code forms of std::filesystem. Deleting and
 * moving act on a link itself, while Exists and the modification time follow it.
 */
#include "engine/content/FileOperations.h"

#include "engine/content/ContainerReader.h"
#include "engine/content/FileSpec.h"
#include "engine/content/FileStream.h"
#include "engine/content/FolderScanner.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
String UpperExtension(const Path& path)
{
    String extension = path.GetExtension();
    extension.ToUpper();
    return extension;
}

// Whether the native name is a directory entry of any kind, without
// following a final symbolic link.
bool EntryPresent(const std::string& native)
{
    std::error_code error;
    return fs::symlink_status(native, error).type() != fs::file_type::not_found && !error;
}
} // namespace

bool GetNativeName(const Path& path, std::string& out)
{
    out.clear();
    if (path.GetKind() != PathKind::Plain || !path.ToNativeString(out) || out.empty())
        return false;
    // With a trailing separator the system would resolve a link to a folder instead of naming the
    // link itself. "/a/b/" becomes "/a/b", while the root "/" keeps its only character.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

bool Path::Exists() const
{
    switch (GetKind())
    {
    case PathKind::Plain:
    {
        // The native text keeps a trailing separator for a folder path, so a
        // folder path to a file does not exist.
        std::string native;
        if (!ToNativeString(native) || native.empty())
            return false;
        std::error_code error;
        return fs::exists(native, error) && !error;
    }
    case PathKind::InMonolith:
    {
        // A member is looked up by opening its container on each call, so a container that cannot
        // be opened makes all its members count as missing.
        Path container;
        Path member;
        if (!SplitMonolithPath(container, member))
            return false;
        FileStream stream;
        if (stream.Open(container, false, false, false, FILE_TYPE_ANY) != FILE_OK)
            return false;
        return ContainerMemberExists(stream, member, ContainerRootOffset(stream));
    }
    default:
        return false;
    }
}

uint32_t DeleteFileAtPath(const Path& path)
{
    std::string native;
    // Nothing to delete counts as success, here and below; a member that does exist inside a
    // container is refused, since it has no file of its own to remove.
    if (!GetNativeName(path, native))
        return path.Exists() ? FILE_REFUSED : FILE_OK;
    std::error_code error;
    fs::file_status status = fs::symlink_status(native, error);
    if (error || status.type() == fs::file_type::not_found)
        return FILE_OK;
    // Needed because fs::remove would also take an empty folder; those go through
    // RemoveFolderPath.
    if (status.type() == fs::file_type::directory)
        return FILE_REFUSED;
    // Removing needs no write permission on the file itself here, so a
    // read-only file goes like any other.
    return fs::remove(native, error) && !error ? FILE_OK : FILE_REFUSED;
}

uint32_t MoveFileAtPath(const Path& destination, const Path& source)
{
    std::string to;
    std::string from;
    if (!GetNativeName(destination, to) || !GetNativeName(source, from))
        return FILE_REFUSED;
    // rename replaces an existing file without asking, so a taken destination is refused
    // beforehand; a dangling link there counts as taken too. A move to another file system makes
    // rename fail and is refused as well, with no copying instead.
    if (!EntryPresent(from) || EntryPresent(to))
        return FILE_REFUSED;
    std::error_code error;
    fs::rename(from, to, error);
    return error ? FILE_REFUSED : FILE_OK;
}

uint32_t CreateFolderPath(const Path& path)
{
    Path folder(path);
    folder.MakeFolder();
    if (!folder.IsAbsolute() || folder.GetKind() != PathKind::Plain)
        return FILE_SEEK_OR_FOLDER_FAILED;
    const int32_t count = folder.GetComponentCount();
    // create_directory answers false for a folder that is already there, so a path that exists
    // completely gives FILE_SEEK_OR_FOLDER_FAILED. A failure higher up is not reported at once but
    // shows when the last level cannot be made. With fewer than two components the loop does
    // nothing and the answer is FILE_OK.
    for (int32_t i = 2; i <= count; ++i)
    {
        std::string native;
        if (!GetNativeName(folder.GetHead(i), native))
            return FILE_SEEK_OR_FOLDER_FAILED;
        std::error_code error;
        bool created = fs::create_directory(native, error) && !error;
        // Leading levels usually exist; only the last one must be new.
        if (i == count && !created)
            return FILE_SEEK_OR_FOLDER_FAILED;
    }
    return FILE_OK;
}

uint32_t RemoveFolderPath(const Path& path)
{
    std::string native;
    if (!GetNativeName(path, native))
        return FILE_SEEK_OR_FOLDER_FAILED;
    std::error_code error;
    // A link to a folder is refused, as its own type is not directory. A folder that still has
    // entries passes this test, but fs::remove then fails on it.
    if (fs::symlink_status(native, error).type() != fs::file_type::directory || error)
        return FILE_SEEK_OR_FOLDER_FAILED;
    return fs::remove(native, error) && !error ? FILE_OK : FILE_SEEK_OR_FOLDER_FAILED;
}

bool GetFileModificationTime(const Path& path, uint32_t& high, uint32_t& low)
{
    high = 0;
    low = 0;
    std::string native;
    if (!GetNativeName(path, native))
        return false;
    std::error_code error;
    fs::file_time_type written = fs::last_write_time(native, error);
    if (error)
        return false;
    // 100-ns intervals since 1601-01-01, the interval count file times are
    // compared in.
    constexpr int64_t INTERVALS_1601_TO_1970 = 116444736000000000LL;
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        fs::file_time_type::clock::to_sys(written).time_since_epoch());
    // The clock counts from 1970, so 1970-01-01 00:00:00 gives 116444736000000000, split into high
    // 0x019DB1DE and low 0xD53E8000; one second later is 10000000 more.
    int64_t intervals = sinceEpoch.count() / 100 + INTERVALS_1601_TO_1970;
    if (intervals < 0)
        intervals = 0;
    high = static_cast<uint32_t>(static_cast<uint64_t>(intervals) >> 32);
    low = static_cast<uint32_t>(static_cast<uint64_t>(intervals) & 0xFFFFFFFFu);
    return true;
}

String GetPathExtension(const Path& path)
{
    return path.GetExtension();
}

bool IsAudioFileExtension(const Path& path)
{
    String extension = UpperExtension(path);
    return extension == "WAV" || extension == "AIF" || extension == "AIFF" || extension == "SD2" ||
           extension == "SND";
}

bool IsMonolithFile(const Path& path, bool alsoConvertible)
{
    // The extension alone decides here, without opening the file; GetFileSpec is asked only for
    // other names and only when alsoConvertible is set.
    if (path.IsFile() && UpperExtension(path) == "ZQS")
        return true;
    FileSpec record;
    return alsoConvertible && path.GetFileSpec(record);
}

// Recurses with a scanner for each level. Folders stay, even when they end up empty, and a file
// that cannot be deleted is skipped without a report, as is a folder that cannot be scanned.
void DeleteNonAudioFiles(const Path& folder)
{
    FolderScanner scanner;
    if (scanner.Begin(folder, false, false) != SCAN_OK)
        return;
    while (scanner.Next() == SCAN_OK)
    {
        const Path& entry = scanner.GetPath();
        if (entry.IsEmpty())
            continue;
        if (scanner.IsFolder())
        {
            // Links are not followed: a link to a folder could lead out of
            // the folder being cleaned, or back into it.
            if (entry.GetKind() == PathKind::Plain && !scanner.IsLink())
                DeleteNonAudioFiles(entry);
        }
        else if (!IsAudioFileExtension(entry))
        {
            DeleteFileAtPath(entry);
        }
    }
}
