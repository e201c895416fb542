#pragma once

// Listing folders: the entries of one folder, an ordinary one or a folder
// inside a monolith container file, delivered one at a time as Paths; the
// drive list; emptying folders; and the tree and list records the container
// writer and the text-patch readers keep.
//
// An ordinary folder is listed from the file system. Hidden entries (names
// starting with '.') are never delivered. A monolith container file ("zqs")
// found in a folder is delivered as a folder entry whose path leads into the
// container, so browsing descends into it like into a folder. An entry that
// is a symbolic link is delivered as what it points to (a folder or a file);
// IsLink tells the two apart for code that must not follow links.
//
// A scanner is a plain object on its caller's stack and belongs to that
// thread. Never on the audio thread.

#include "engine/content/ContainerReader.h"
#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/content/String.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Answers of FolderScanner::Begin and Next.
inline constexpr int32_t SCAN_OK = 0;
inline constexpr int32_t SCAN_ALREADY_RUNNING = 1;
inline constexpr int32_t SCAN_NO_MORE = 2;
inline constexpr int32_t SCAN_FAILED = 3; // Begin: cannot be scanned; Next: no scan runs

class FolderScanner
{
public:
    FolderScanner() = default;
    ~FolderScanner();
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;

    // Starts a scan of folder (an absolute folder path, or a path into a
    // monolith container). foldersOnly skips files; with includeContainers
    // it still delivers container files (as folders). SCAN_OK,
    // SCAN_ALREADY_RUNNING while a scan runs, or SCAN_FAILED.
    int32_t Begin(const Path& folder, bool foldersOnly, bool includeContainers);
    // Makes the next entry current: SCAN_OK, SCAN_NO_MORE (also on a read
    // failure; the scan stays open) or SCAN_FAILED when no scan runs.
    int32_t Next();
    // Ends the scan; the scanner can begin a new one.
    void End();

    const Path& GetPath() const { return entry; }
    // The text of the entry's last component.
    String GetName() const;
    // True unless the entry's path ends in a file name: folders, folders in
    // containers and container files are folders.
    bool IsFolder() const { return !entry.IsFile(); }
    // True when the entry of an ordinary folder is a symbolic link.
    bool IsLink() const { return entryIsLink; }

private:
    // entry = folder + the found name; a container file becomes a path into it.
    void MakeEntryPath(const std::u16string& name, bool isDirectory);

    Path folder;
    Path entry;
    bool foldersOnly = false;
    bool includeContainers = false;
    bool entryIsLink = false;
    // Ordinary folder scan.
    bool scanning = false;
    bool firstPending = false; // Begin found an entry Next has not delivered yet
    std::filesystem::directory_iterator iterator;
    // Container scan.
    FileStream containerStream;
    ContainerCursor memberCursor;
};

// One drive of ListDrives.
struct DriveEntry
{
    static constexpr int32_t FIXED = 1;
    static constexpr int32_t REMOVABLE = 2;
    static constexpr int32_t CDROM = 3;
    static constexpr int32_t NETWORK = 4;

    Path path;   // the drive's root folder
    String name; // display name
    int32_t kind = 0;
};

// Appends one entry per drive of the drive table, in letter order; a CD-ROM
// drive only while its medium can be read.
void ListDrives(std::vector<DriveEntry>& drives);

// Deletes every file in folder and, with descend, every sub-folder with its
// contents; the folder itself stays. A symbolic link is removed as a link:
// what it points to is never touched. SCAN_FAILED when the folder cannot be
// listed, else 0.
int32_t DeleteFolderTree(const Path& folder, bool descend);

// Records whether the process runs on one of the old consumer Windows
// systems, whose file layer lacks random-access caching; never on this
// platform. Called once at module start.
void DetectWindows9x();
bool IsWindows9x();

// Paths collected for deletion.
using PathList = std::vector<Path>;

// Tree records of the container writer and reader. Each list owns its nodes.
struct FileNode
{
    uint16_t kind = 0; // 2 sample, 3 patch
    std::u16string name;
    Path path; // the source file
    uint32_t keyIndex = 255;
    uint32_t sampleSize = 0;
    uint32_t sideFileSize = 0;
    uint8_t format = 0; // 1 WAV, 2 AIFF
    uint32_t patchSize = 0;
    uint32_t reserved = 0;
    uint8_t patchType = 0; // 1 instrument, 2 multi, 3 bank
    uint32_t offset = 0xFFFFFFFFu;
};
using FileList = std::vector<std::unique_ptr<FileNode>>;

struct FolderNode;
using FolderList = std::vector<std::unique_ptr<FolderNode>>;

struct FolderNode
{
    uint16_t kind = 1;
    std::u16string name;
    FolderList folders;
    FileList files;
    int32_t readerPosition = -1;
    uint32_t offset = 0; // the start offset; set by the layout pass when writing
};

// A list of texts (legacy patch readers, drum-kit import, preset lists).
using StringList = std::vector<String>;
