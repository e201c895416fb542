/*
 * Lists the entries of a disk folder or of a folder inside a monolith container, and uses that
 * listing to delete folder contents. Begin picks one of two modes: a container scan lives in
 * containerStream and memberCursor, a disk scan in iterator and scanning. Next looks at the cursor
 * first, then at the disk state, and leaves its result in entry and entryIsLink. End resets both
 * modes and has to come before another Begin on the same scanner. Drive listing and the Windows 9x
 * flag stand apart from the scan.
 */
#include "engine/content/FolderScanner.h"

#include "engine/content/FileOperations.h"

#include "platform/kernel/PF_Files.h"
#include "platform/text/PF_Text.h"

#include <atomic>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
std::atomic<bool> windows9x{false};

bool IsHiddenName(const std::string& name)
{
    // DeleteFolderTree does not see such names either, so a sub-folder holding one is not empty
    // and stays.
    return !name.empty() && name[0] == '.';
}
} // namespace

FolderScanner::~FolderScanner()
{
    End();
}

int32_t FolderScanner::Begin(const Path& scanFolder, bool onlyFolders, bool withContainers)
{
    // A running scan of either kind is left alone.
    if (memberCursor.chunkOffset >= 0 || scanning)
        return SCAN_ALREADY_RUNNING;
    folder = scanFolder;
    foldersOnly = onlyFolders;
    includeContainers = withContainers;
    entry.Clear();
    entryIsLink = false;

    if (folder.GetKind() == PathKind::InMonolith)
    {
        Path container;
        Path member;
        if (!folder.SplitMonolithPath(container, member))
            return SCAN_FAILED;
        if (containerStream.Open(container, false, false, false, FILE_TYPE_ANY) != FILE_OK)
            return SCAN_FAILED;
        if (!OpenContainerFolder(containerStream, member, memberCursor, ContainerRootOffset(containerStream)))
        {
            containerStream.Close();
            // An offset of 0 or more marks a running container scan; one left here would make the
            // next Begin answer SCAN_ALREADY_RUNNING.
            memberCursor = ContainerCursor();
            return SCAN_FAILED;
        }
        return SCAN_OK;
    }

    if (folder.IsFile() || !folder.IsAbsolute())
        return SCAN_FAILED;
    std::string native;
    if (!folder.ToNativeString(native) || native.empty())
        return SCAN_FAILED;
    // With an error code the iterator reports an unreadable folder through it instead of throwing.
    std::error_code error;
    iterator = fs::directory_iterator(native, error);
    if (error)
    {
        iterator = fs::directory_iterator();
        return SCAN_FAILED;
    }
    scanning = true;
    // A new directory iterator already stands on the first entry, so the first Next must not
    // advance it or that entry would be lost.
    firstPending = true;
    return SCAN_OK;
}

void FolderScanner::MakeEntryPath(const std::u16string& name, bool isDirectory)
{
    entry = folder;
    entry.Append(Path(name.c_str(), isDirectory));
    // A container file is turned into a container path with an empty member, so it can be scanned
    // like a folder by passing it to Begin.
    if (!isDirectory && IsMonolithFile(entry, false))
    {
        // A separate copy, because entry itself is about to be rewritten.
        Path container(entry);
        entry.MakeMonolithPath(container, Path());
    }
}

int32_t FolderScanner::Next()
{
    if (memberCursor.chunkOffset >= 0)
    {
        ContainerMemberInfo info;
        if (!ReadContainerMember(containerStream, info, memberCursor, foldersOnly))
            return SCAN_NO_MORE;
        entry = folder;
        entry.Append(Path(info.name.c_str(), info.kind == CONTAINER_KIND_FOLDER));
        entryIsLink = false;
        return SCAN_OK;
    }
    if (!scanning)
        return SCAN_FAILED;
    for (;;)
    {
        std::error_code error;
        if (!firstPending)
        {
            iterator.increment(error);
            if (error)
            {
                // The listing cannot go on; the scan stays open and ends here.
                iterator = fs::directory_iterator();
                return SCAN_NO_MORE;
            }
        }
        firstPending = false;
        if (iterator == fs::directory_iterator())
            return SCAN_NO_MORE;
        const fs::directory_entry& found = *iterator;
        const std::string name = found.path().filename().native();
        if (IsHiddenName(name))
            continue;
        // is_symlink looks at the entry itself while is_directory follows it, so a link to a
        // folder sets both flags.
        const bool isLink = found.is_symlink(error);
        const bool isDirectory = found.is_directory(error);
        const std::u16string wideName = platform::Utf8ToUtf16(name);
        if (foldersOnly && !isDirectory)
        {
            if (!includeContainers)
                continue;
            MakeEntryPath(wideName, false);
            // Still a file path means MakeEntryPath did not recognise a container, so the entry
            // does not belong in a folder listing.
            if (entry.IsFile())
                continue;
        }
        else
        {
            MakeEntryPath(wideName, isDirectory);
        }
        entryIsLink = isLink;
        return SCAN_OK;
    }
}

void FolderScanner::End()
{
    memberCursor = ContainerCursor();
    containerStream.Close();
    scanning = false;
    firstPending = false;
    iterator = fs::directory_iterator();
}

String FolderScanner::GetName() const
{
    return entry.GetComponentText(entry.GetComponentCount() - 1);
}

void ListDrives(std::vector<DriveEntry>& drives)
{
    for (char letter : platform::ListDriveLetters())
    {
        int32_t kind = 0;
        switch (platform::GetDriveType(letter))
        {
        case platform::DriveType::FIXED:
        case platform::DriveType::RAMDISK:
            kind = DriveEntry::FIXED;
            break;
        case platform::DriveType::REMOVABLE:
            kind = DriveEntry::REMOVABLE;
            break;
        case platform::DriveType::CDROM:
            kind = DriveEntry::CDROM;
            break;
        case platform::DriveType::REMOTE:
            kind = DriveEntry::NETWORK;
            break;
        default:
            // A drive of another type is still listed, with kind 0.
            kind = 0;
            break;
        }
        // An empty CD-ROM drive is left out.
        if (kind == DriveEntry::CDROM && platform::CheckMedia(letter) != platform::MediaState::PRESENT)
            continue;
        const std::string root = std::string(1, letter) + ":\\";
        std::string folderText;
        // A drive letter without a native folder is left out.
        if (!platform::ToNativePath(root, folderText) || folderText.empty())
            continue;
        if (folderText.back() != '/')
            folderText.push_back('/');
        DriveEntry drive;
        drive.path.ParseNative(folderText.c_str());
        drive.kind = kind;
        // The drive's folder stands where a volume label would; the display
        // text is cut to 255 characters.
        char display[256];
        std::snprintf(display, sizeof display, "%s (%c:)", folderText.c_str(), letter);
        drive.name = String(display);
        drives.push_back(std::move(drive));
    }
}

// Empties the folder but does not remove it; the recursive call relies on this and leaves the
// sub-folder to its caller. Links, files and sub-folders of a level are gathered first and removed
// after the scan has ended, so the listing does not change under the iterator through them.
int32_t DeleteFolderTree(const Path& folder, bool descend)
{
    FolderScanner scanner;
    int32_t begun = scanner.Begin(folder, false, false);
    if (begun != SCAN_OK)
        return begun;
    PathList files;
    PathList folders;
    PathList links;
    while (scanner.Next() == SCAN_OK)
    {
        Path item(scanner.GetPath());
        if (item.IsEmpty())
            continue;
        if (scanner.IsLink())
        {
            // A link is an entry of this folder, not a folder to empty: the
            // link goes, what it points to stays. Without descend a link to
            // a folder stays like a sub-folder would.
            if (descend || !scanner.IsFolder())
                links.push_back(std::move(item));
            continue;
        }
        if (scanner.IsFolder() && descend)
        {
            if (item.GetKind() == PathKind::InMonolith)
            {
                Path container;
                Path member;
                item.SplitMonolithPath(container, member);
                // A container is one file on disk, so it is deleted as a file instead of being
                // entered.
                DeleteFileAtPath(container);
            }
            else
            {
                // Begin refuses a path that ends in a file name, so the item has to be a folder
                // path before the recursion.
                item.MakeFolder();
                DeleteFolderTree(item, descend);
                folders.push_back(std::move(item));
            }
            continue;
        }
        // Without descend sub-folders land here too; DeleteFileAtPath refuses folders, so they
        // stay.
        files.push_back(std::move(item));
    }
    scanner.End();
    for (const Path& link : links)
    {
        // The link's own path: a container entry names the container file.
        Path target(link);
        if (target.GetKind() == PathKind::InMonolith)
        {
            Path member;
            link.SplitMonolithPath(target, member);
        }
        std::string native;
        std::error_code error;
        // The name carries no trailing separator, since with one the system would resolve the link
        // to its target. A failed removal is ignored and the loop goes on.
        if (GetNativeName(target, native))
            fs::remove(native, error);
    }
    for (const Path& file : files)
        DeleteFileAtPath(file);
    // The recursion has already emptied these. RemoveFolderPath takes only empty folders, so one
    // with anything left in it stays.
    for (const Path& sub : folders)
        RemoveFolderPath(sub);
    // Tells only that the scan could begin; single deletions that failed are not reported.
    return 0;
}

void DetectWindows9x()
{
    // The flag also starts as false, so IsWindows9x gives the same answer before this call.
    // Relaxed order is enough because no other data depends on the flag.
    windows9x.store(false, std::memory_order_relaxed);
}

bool IsWindows9x()
{
    return windows9x.load(std::memory_order_relaxed);
}
