/*
 * Maps drive-letter paths onto POSIX folders and runs file operations on the result. The table of
 * drives is filled from the environment on first use and shared by all callers under one lock.
 * That lock is not recursive, so the helpers that load the table rely on their caller to hold it.
 * The path functions first translate the name through ToNativePath, fail if it has no mapping, and
 * make their system calls after the lock is released.
 */
#include "platform/kernel/PF_Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
struct Drive
{
    std::string folder;
    DriveType type = DriveType::FIXED;
};

// The lock and the table are built on first call, so static constructors in other files can use
// drives whatever the order of initialisation.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<char, Drive>& Table()
{
    static std::map<char, Drive> table;
    return table;
}

// Guarded by the table lock. An empty table cannot stand for "not loaded": after the last drive is
// removed, the environment's drives must not come back.
bool tableLoaded = false;

DriveType ParseKind(const std::string& kind)
{
    if (kind == "removable")
        return DriveType::REMOVABLE;
    if (kind == "cdrom")
        return DriveType::CDROM;
    if (kind == "remote")
        return DriveType::REMOTE;
    if (kind == "ramdisk")
        return DriveType::RAMDISK;
    // An unknown kind counts as a fixed drive.
    return DriveType::FIXED;
}

// Called with the table lock held.
void LoadFromEnvironment()
{
    auto& table = Table();
    table.clear();
    const char* spec = std::getenv("QUAVERLY_DRIVES");
    // Semicolons separate the drives, and a kind may follow the folder after a comma:
    // "C=/;d=/mnt/cd,cdrom" makes C a fixed drive at / and D a CD-ROM drive at /mnt/cd. With the
    // variable unset or empty, C is the root folder.
    std::string text = spec != nullptr && *spec != '\0' ? spec : "C=/";
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        size_t eq = item.find('=');
        // Items without a single letter before the '=' are skipped silently, as is the empty item
        // after a trailing semicolon. A letter given twice keeps its last entry.
        if (eq == 1 && std::isalpha(static_cast<unsigned char>(item[0])))
        {
            std::string folder = item.substr(2);
            DriveType type = DriveType::FIXED;
            size_t comma = folder.rfind(',');
            if (comma != std::string::npos)
            {
                type = ParseKind(folder.substr(comma + 1));
                folder.resize(comma);
            }
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
            table[letter] = Drive{folder, type};
        }
        start = end + 1;
    }
    tableLoaded = true;
}

std::map<char, Drive>& LoadedTable()
{
    if (!tableLoaded)
        LoadFromEnvironment();
    return Table();
}

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}
} // namespace

void SetDrive(char letter, const std::string& folder, DriveType type)
{
    std::lock_guard<std::mutex> guard(TableLock());
    LoadedTable()[Upper(letter)] = Drive{folder, type};
}

void RemoveDrive(char letter)
{
    std::lock_guard<std::mutex> guard(TableLock());
    LoadedTable().erase(Upper(letter));
}

void ResetDrives()
{
    std::lock_guard<std::mutex> guard(TableLock());
    // Loading clears the table first, so changes made through SetDrive and RemoveDrive are lost.
    LoadFromEnvironment();
}

std::vector<char> ListDriveLetters()
{
    std::lock_guard<std::mutex> guard(TableLock());
    std::vector<char> letters;
    for (const auto& [letter, drive] : LoadedTable())
        letters.push_back(letter);
    return letters;
}

DriveType GetDriveType(char letter)
{
    std::lock_guard<std::mutex> guard(TableLock());
    auto& table = LoadedTable();
    auto it = table.find(Upper(letter));
    return it == table.end() ? DriveType::NO_ROOT_DIR : it->second.type;
}

MediaState CheckMedia(char letter)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto& table = LoadedTable();
        auto it = table.find(Upper(letter));
        if (it == table.end())
            return MediaState::CANNOT_OPEN;
        // The folder is copied so that the lock is free during opendir, which may take long on
        // slow media.
        folder = it->second.folder;
    }
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return MediaState::ABSENT;
    closedir(dir);
    return MediaState::PRESENT;
}

bool ToNativePath(const std::string& text, std::string& native)
{
    native.clear();
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
        return false; // UNC names have no mapping
    std::string rest = text;
    if (text.size() >= 2 && text[1] == ':')
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto& table = LoadedTable();
        auto it = table.find(Upper(text[0]));
        if (it == table.end())
            return false;
        native = it->second.folder;
        // Trailing slashes go so that the join has exactly one. With D at "/mnt/cd/", "D:\a\b.wav"
        // becomes "/mnt/cd/a/b.wav". "D:b.wav" becomes "/mnt/cd/b.wav", as a drive has no current
        // folder here.
        while (!native.empty() && native.back() == '/')
            native.pop_back();
        rest = text.substr(2);
        if (rest.empty() || !IsSeparator(rest[0]))
            native += '/';
    }
    for (char c : rest)
        native += c == '\\' ? '/' : c;
    if (native.empty() && !text.empty())
        native.push_back('/');
    return !native.empty();
}

bool EntryExists(const std::string& text)
{
    if (text.empty() || IsSeparator(text.back()) || text.back() == ':')
        return false;
    std::string native;
    if (!ToNativePath(text, native))
        return false;
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still exists here; IsFolder uses
    // stat and judges the target.
    return lstat(native.c_str(), &st) == 0;
}

bool IsFolder(const std::string& text)
{
    std::string native;
    if (text.empty() || !ToNativePath(text, native))
        return false;
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& text)
{
    std::string native;
    if (!ToNativePath(text, native))
        return false;
    struct stat st;
    // A link to a folder passes this test, and unlink then removes the link and leaves the folder.
    if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return unlink(native.c_str()) == 0;
}

CreateResult CreateFileExclusive(const std::string& text)
{
    std::string native;
    if (!ToNativePath(text, native))
        return CreateResult::FAILED;
    // O_EXCL makes the check and the creation one step, so of two callers racing for a name only
    // one gets CREATED.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
    {
        ::close(fd);
        return CreateResult::CREATED;
    }
    return errno == EEXIST ? CreateResult::ALREADY_EXISTS : CreateResult::FAILED;
}

std::FILE* OpenFile(const std::string& text, const char* mode)
{
    std::string native;
    if (!ToNativePath(text, native))
        return nullptr;
    std::FILE* file = std::fopen(native.c_str(), mode);
    if (file == nullptr)
        return nullptr;
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode))
    {
        std::fclose(file); // a folder opens for reading on POSIX but is no file
        return nullptr;
    }
    return file;
}

} // namespace platform
