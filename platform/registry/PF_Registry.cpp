#include "platform/registry/PF_Registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform
{

namespace
{
struct Value
{
    std::string name;
    RegType type = RegType::NONE;
    std::string data;
};

struct Key
{
    std::string path; // as first written
    std::map<std::string, Value> values; // by folded name
};

// One hive: every key by folded path; the root "" always exists.
struct Hive
{
    std::map<std::string, Key> keys;
    bool damaged = false;
};

std::atomic<bool> machineWritable{[] {
    const char* v = std::getenv("QUAVERLY_MACHINE_HIVE_READONLY");
    return !(v != nullptr && std::string(v) == "1");
}()};

std::mutex& ProcessLock()
{
    static std::mutex lock;
    return lock;
}

std::string Fold(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string Normalise(const std::string& path)
{
    std::string out;
    size_t i = 0;
    while (i < path.size())
    {
        size_t end = path.find('\\', i);
        if (end == std::string::npos)
            end = path.size();
        if (end > i)
        {
            if (!out.empty())
                out += '\\';
            out.append(path, i, end - i);
        }
        i = end + 1;
    }
    return out;
}

std::string Join(const std::string& parent, const std::string& child)
{
    std::string name = Normalise(child);
    if (parent.empty())
        return name;
    if (name.empty())
        return parent;
    return parent + '\\' + name;
}

std::string HiveFile(RegHive hive)
{
    return RegistryFolder() + (hive == RegHive::CURRENT_USER ? "/user.hive" : "/machine.hive");
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unhex(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text == "-")
        return true;
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        int hi = Nibble(text[i]);
        int lo = Nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

void AddRoot(Hive& hive)
{
    if (hive.keys.find("") == hive.keys.end())
        hive.keys[""] = Key{"", {}};
}

const char* MAGIC = "QUAVERLY-HIVE 1";

// What a file's metadata says about its bytes: a hive file is only ever
// replaced whole by a rename (a new inode with new times), so while these
// stay the same the bytes do too, unless the file changed within the file
// system's clock step of the moment it was read (see Current).
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

FileIdentity IdentityOf(const struct stat& info)
{
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

// The bytes of a hive file and the identity of the file they came from;
// false when there is none.
bool ReadHiveFile(const std::string& file, std::string& bytes, FileIdentity& identity)
{
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    if (::fstat(fd, &info) != 0)
    {
        ::close(fd);
        return false;
    }
    identity = IdentityOf(info);
    bytes.resize(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0);
    size_t done = 0;
    bool ok = true;
    // Read to the end, wherever it is: the size is only where to start.
    for (;;)
    {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 4096);
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return ok;
}

// Reads a hive from the bytes of its file; a missing file is an empty hive.
Hive Parse(const std::string& file, bool present, const std::string& bytes)
{
    Hive hive;
    if (!present)
    {
        AddRoot(hive);
        return hive;
    }
    std::istringstream in(bytes);
    std::string line;
    bool ended = false;
    Key* current = nullptr;
    if (!std::getline(in, line) || line != MAGIC)
        hive.damaged = true;
    while (!hive.damaged && !ended && std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "K")
        {
            std::string hex, path;
            fields >> hex;
            if (!Unhex(hex, path))
            {
                hive.damaged = true;
                break;
            }
            path = Normalise(path);
            Key& key = hive.keys[Fold(path)];
            key.path = path;
            current = &key;
        }
        else if (tag == "V" && current != nullptr)
        {
            uint32_t type = 0;
            std::string hexName, hexData;
            fields >> type >> hexName >> hexData;
            Value value;
            value.type = static_cast<RegType>(type);
            if (fields.fail() || !Unhex(hexName, value.name) || !Unhex(hexData, value.data))
            {
                hive.damaged = true;
                break;
            }
            current->values[Fold(value.name)] = value;
        }
        else if (tag == "END")
        {
            ended = true;
        }
        else
        {
            hive.damaged = true;
        }
    }
    if (!ended)
        hive.damaged = true;
    if (hive.damaged)
    {
        hive.keys.clear();
        std::string message = "registry: cannot read " + file + "; it is left untouched\n";
        std::fputs(message.c_str(), stderr);
    }
    AddRoot(hive);
    return hive;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The last hive read or written of each hive file, with the file's bytes
// it came from: a read whose file holds the same bytes takes it instead of
// parsing them again. While the file's identity is trusted, a read whose
// file still has that identity takes the hive without reading the file at
// all (about 640 queries while a render starts). Guarded by ProcessLock.
struct CachedHive
{
    std::string file;
    bool present = false;
    std::string bytes;
    Hive hive;
    bool valid = false;
    FileIdentity identity;
    bool trusted = false;
};

CachedHive& Cache(RegHive which)
{
    static CachedHive caches[2];
    return caches[which == RegHive::CURRENT_USER ? 0 : 1];
}

// File times come from a clock that may lag the real one by a tick, and two
// changes within one tick can leave the same times. A file whose times lie
// at least this far before the moment its bytes were read can no longer
// change without new times; a younger one is read again at every query.
constexpr int64_t SETTLED_NS = 1'000'000'000;

int64_t Nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool Settled(const FileIdentity& identity, const timespec& readAt)
{
    const int64_t newest = std::max(Nanoseconds(identity.modified), Nanoseconds(identity.changed));
    return Nanoseconds(readAt) - newest >= SETTLED_NS;
}

// The hive as its file holds it now. A missing file is known missing once
// stat says so; a present one is taken by its identity while that is
// trusted, else read. A reading that is about to change the hive passes
// readBytes and always reads. Under ProcessLock.
const Hive& Current(RegHive which, bool readBytes = false)
{
    CachedHive& cache = Cache(which);
    const std::string file = HiveFile(which);
    if (!readBytes && cache.valid && cache.file == file)
    {
        struct stat info{};
        const bool found = ::stat(file.c_str(), &info) == 0;
        if (!found && errno == ENOENT && !cache.present)
            return cache.hive;
        if (found && cache.present && cache.trusted && SameIdentity(cache.identity, IdentityOf(info)))
            return cache.hive;
    }
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    std::string bytes;
    FileIdentity identity;
    const bool present = ReadHiveFile(file, bytes, identity);
    if (!cache.valid || cache.file != file || cache.present != present || cache.bytes != bytes)
    {
        cache.valid = false;
        cache.hive = Parse(file, present, bytes);
        cache.file = file;
        cache.present = present;
        cache.bytes = std::move(bytes);
        cache.valid = true;
    }
    cache.identity = identity;
    cache.trusted = present && Settled(identity, readAt);
    return cache.hive;
}

// Writes the hive to a temporary file beside the target and renames it over
// the target, so readers and a crash see either the old or the new hive.
// What was written becomes the cached hive of that file.
bool Save(RegHive which, const std::string& file, const Hive& hive)
{
    std::ostringstream out;
    out << MAGIC << '\n';
    for (const auto& [folded, key] : hive.keys)
    {
        out << "K " << Hex(key.path) << '\n';
        for (const auto& [name, value] : key.values)
            out << "V " << static_cast<uint32_t>(value.type) << ' ' << Hex(value.name) << ' ' << Hex(value.data)
                << '\n';
    }
    out << "END\n";
    static std::atomic<unsigned> serial{0};
    std::string temp = file + ".tmp." + std::to_string(::getpid()) + '.' + std::to_string(serial.fetch_add(1));
    CachedHive& cache = Cache(which);
    cache.valid = false;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string bytes = out.str();
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok)
    {
        ::unlink(temp.c_str());
        return false;
    }
    int dir = ::open(std::filesystem::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    cache.file = file;
    cache.present = true;
    cache.bytes = std::move(bytes);
    cache.hive = hive;
    cache.valid = true;
    // Written just now: read again until the file has settled.
    cache.trusted = false;
    return true;
}

// Holds the hive's writer lock (an exclusive lock on a file beside it).
class WriterLock
{
public:
    explicit WriterLock(const std::string& file)
    {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
        }
    }
    ~WriterLock()
    {
        if (fd >= 0)
            ::close(fd); // closing releases the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
};

bool HiveWritable(RegHive hive)
{
    return hive == RegHive::CURRENT_USER || machineWritable.load();
}

// Runs a change on the current hive file and saves it; false when the hive
// cannot be changed or written.
template <typename Change>
bool Modify(RegHive which, Change change)
{
    if (!HiveWritable(which))
        return false;
    std::lock_guard<std::mutex> guard(ProcessLock());
    std::string file = HiveFile(which);
    WriterLock lock(file);
    if (!lock.Held())
        return false;
    Hive hive = Current(which, true);
    if (hive.damaged)
        return false;
    bool changed = false;
    if (!change(hive, changed))
        return false;
    return !changed || Save(which, file, hive);
}

template <typename Reader>
bool Read(RegHive which, Reader reader)
{
    std::lock_guard<std::mutex> guard(ProcessLock());
    return reader(Current(which));
}

bool IsChildOf(const std::string& foldedChild, const std::string& foldedParent)
{
    if (foldedParent.empty())
        return !foldedChild.empty() && foldedChild.find('\\') == std::string::npos;
    return foldedChild.size() > foldedParent.size() + 1 &&
           foldedChild.compare(0, foldedParent.size(), foldedParent) == 0 &&
           foldedChild[foldedParent.size()] == '\\' &&
           foldedChild.find('\\', foldedParent.size() + 1) == std::string::npos;
}
} // namespace

std::string RegistryFolder()
{
    const char* dir = std::getenv("QUAVERLY_CONFIG_DIR");
    if (dir != nullptr && *dir != '\0')
        return dir;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.config/Quaverly";
}

void SetMachineHiveWritable(bool writable)
{
    machineWritable.store(writable);
}

bool IsMachineHiveWritable()
{
    return machineWritable.load();
}

bool RegKey::Create(RegHive hive, const std::string& path, bool writeAccess, RegKey& key)
{
    key = RegKey{};
    std::string normal = Normalise(path);
    bool exists = Read(hive, [&](const Hive& h) { return h.keys.count(Fold(normal)) != 0; });
    if (!exists || writeAccess)
    {
        bool made = Modify(hive, [&](Hive& h, bool& changed) {
            std::string partial;
            size_t i = 0;
            while (i <= normal.size() && !normal.empty())
            {
                size_t end = normal.find('\\', i);
                if (end == std::string::npos)
                    end = normal.size();
                partial = normal.substr(0, end);
                if (h.keys.count(Fold(partial)) == 0)
                {
                    h.keys[Fold(partial)] = Key{partial, {}};
                    changed = true;
                }
                i = end + 1;
            }
            return true;
        });
        if (!made)
            return false;
    }
    key.hive = hive;
    key.path = normal;
    key.writable = writeAccess;
    key.open = true;
    return true;
}

bool RegKey::Open(RegHive hive, const std::string& path, bool writeAccess, RegKey& key)
{
    key = RegKey{};
    if (writeAccess && !HiveWritable(hive))
        return false;
    std::string normal = Normalise(path);
    if (!Read(hive, [&](const Hive& h) { return h.keys.count(Fold(normal)) != 0; }))
        return false;
    key.hive = hive;
    key.path = normal;
    key.writable = writeAccess;
    key.open = true;
    return true;
}

bool RegKey::OpenSubKey(const std::string& name, bool writeAccess, RegKey& key) const
{
    if (!open)
    {
        key = RegKey{};
        return false;
    }
    return Open(hive, Join(path, name), writeAccess, key);
}

bool RegKey::QueryValue(const std::string& name, RegType& type, std::string& data) const
{
    if (!open)
        return false;
    return Read(hive, [&](const Hive& h) {
        auto key = h.keys.find(Fold(path));
        if (key == h.keys.end())
            return false;
        auto value = key->second.values.find(Fold(name));
        if (value == key->second.values.end())
            return false;
        type = value->second.type;
        data = value->second.data;
        return true;
    });
}

bool RegKey::SetValue(const std::string& name, RegType type, const void* data, size_t size) const
{
    if (!IsWritable())
        return false;
    std::string bytes(static_cast<const char*>(data), size);
    return Modify(hive, [&](Hive& h, bool& changed) {
        auto key = h.keys.find(Fold(path));
        if (key == h.keys.end())
            return false;
        auto& values = key->second.values;
        auto value = values.find(Fold(name));
        // A value set to what it holds already is not written again.
        if (value != values.end() && value->second.name == name && value->second.type == type &&
            value->second.data == bytes)
            return true;
        values[Fold(name)] = Value{name, type, bytes};
        changed = true;
        return true;
    });
}

bool RegKey::DeleteValue(const std::string& name) const
{
    if (!IsWritable())
        return false;
    return Modify(hive, [&](Hive& h, bool& changed) {
        auto key = h.keys.find(Fold(path));
        if (key == h.keys.end() || key->second.values.erase(Fold(name)) == 0)
            return false;
        changed = true;
        return true;
    });
}

bool RegKey::EnumSubKey(uint32_t index, std::string& name) const
{
    if (!open)
        return false;
    return Read(hive, [&](const Hive& h) {
        std::string folded = Fold(path);
        if (h.keys.count(folded) == 0)
            return false;
        std::vector<std::string> children;
        for (const auto& [childFolded, child] : h.keys)
            if (IsChildOf(childFolded, folded))
                children.push_back(child.path.substr(path.empty() ? 0 : path.size() + 1));
        if (index >= children.size())
            return false;
        name = children[index];
        return true;
    });
}

bool RegKey::DeleteSubKey(const std::string& name) const
{
    if (!IsWritable())
        return false;
    std::string child = Fold(Join(path, name));
    if (child == Fold(path))
        return false;
    return Modify(hive, [&](Hive& h, bool& changed) {
        if (h.keys.count(child) == 0)
            return false;
        for (const auto& [folded, key] : h.keys)
            if (IsChildOf(folded, child))
                return false;
        h.keys.erase(child);
        changed = true;
        return true;
    });
}

bool RegKey::Flush() const
{
    if (!open)
        return false;
    return Read(hive, [&](const Hive& h) { return h.keys.count(Fold(path)) != 0; });
}

} // namespace platform
