#pragma once

// The registry stand-in: a file-backed key store with two hives, one per user
// and one per machine, each a tree of keys holding named, typed values.
//
// The hive files ("user.hive", "machine.hive") live in $QUAVERLY_CONFIG_DIR
// when set, else in ~/.config/Quaverly. Every change is written as a whole new
// hive file that replaces the old one by rename, under an exclusive file lock
// that serialises writers of all processes: a process killed mid-write leaves
// either the old or the new hive, never a damaged one. Reads need no lock.
// A hive file that cannot be understood reads as empty and refuses changes,
// so that it is never overwritten by accident. Every read reads the file,
// but parses it only when its bytes differ from the last ones the process
// read or wrote; a value set to what it holds already writes nothing.
//
// Key paths are backslash-separated and compare without regard to ASCII case,
// as value names do. The key object is a value type; it refers to a key by
// hive and path, and an operation on a key that has been deleted fails.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{

enum class RegHive
{
    CURRENT_USER,
    LOCAL_MACHINE
};

enum class RegType : uint32_t
{
    NONE = 0,
    SZ = 1,
    BINARY = 3,
    DWORD = 4
};

// The folder of the hive files.
std::string RegistryFolder();

// The stand-in for a user without administrator rights: while false, the
// machine hive opens only for reading and refuses every change. Starts true
// unless $QUAVERLY_MACHINE_HIVE_READONLY is "1".
void SetMachineHiveWritable(bool writable);
bool IsMachineHiveWritable();

class RegKey
{
public:
    RegKey() = default;

    // Opens the key, creating it and its parents when missing. A key opened
    // for writing on a hive that refuses changes fails.
    static bool Create(RegHive hive, const std::string& path, bool writeAccess, RegKey& key);
    // Opens an existing key.
    static bool Open(RegHive hive, const std::string& path, bool writeAccess, RegKey& key);

    bool IsOpen() const { return open; }
    bool IsWritable() const { return open && writable; }
    void Close() { open = false; }

    bool OpenSubKey(const std::string& name, bool writeAccess, RegKey& key) const;

    // The value's type and bytes; false when the key or the value is missing.
    bool QueryValue(const std::string& name, RegType& type, std::string& data) const;
    bool SetValue(const std::string& name, RegType type, const void* data, size_t size) const;
    bool DeleteValue(const std::string& name) const;

    // The name of the child key at index in alphabetical order; false past the end.
    bool EnumSubKey(uint32_t index, std::string& name) const;
    // Deletes a child key that has no children of its own.
    bool DeleteSubKey(const std::string& name) const;

    // Changes are on disk when their call returns; true while the key exists.
    bool Flush() const;

private:
    RegHive hive = RegHive::CURRENT_USER;
    std::string path; // normalised: components joined by single backslashes
    bool writable = false;
    bool open = false;
};

} // namespace platform
