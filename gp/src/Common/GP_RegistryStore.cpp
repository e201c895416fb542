/*
 * Keeps named settings in two registry keys, one for the user and one for the machine. Reads pass
 * through QueryBytes, which can try the user's key before the machine's, and fall back to the
 * caller's default; changes go to the single key that KeyForChange picks. The free functions
 * manage one global store: it is created and opened, may be reopened on another key, and is
 * flushed and deleted on release.
 */
#include "gp/src/Common/GP_RegistryStore.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{
constexpr const char* USER_ROOT = "Software\\Orvale\\";
constexpr const char* MACHINE_ROOT = "SOFTWARE\\Orvale\\";
constexpr size_t INT_LIMIT = 4;
constexpr size_t STRING_LIMIT = 256;
constexpr uint32_t KEY_NAME_LIMIT = 256;

GP_SettingsStore* globalStore = nullptr;

// A value larger than the limit counts as not found, so the search goes on to the next key or the
// default. data is written only on success.
bool QueryKey(const GP_RegistryKey* key, const char* name, size_t limit, std::string& data)
{
    if (key == nullptr || name == nullptr)
        return false;
    platform::RegType type = platform::RegType::NONE;
    std::string bytes;
    if (!key->Get().QueryValue(name, type, bytes) || bytes.size() > limit)
        return false;
    data = std::move(bytes);
    return true;
}

// Stores a found word in out as T, or the default when there was none;
// signed targets take the word as a 32-bit signed value. Answers found.
template <typename T> bool WordOrDefault(bool found, uint32_t word, T defaultValue, T& out)
{
    if (!found)
        out = defaultValue;
    else if constexpr (std::is_signed_v<T>)
        out = static_cast<int32_t>(word);
    else
        out = word;
    return found;
}

// Deletes depth first and stops at the first failure, which leaves the children deleted so far
// gone.
bool DeleteTree(const platform::RegKey& parent, const std::string& name)
{
    platform::RegKey sub;
    if (!parent.OpenSubKey(name, true, sub))
        return false;
    std::string child;
    // The index stays 0 because each round deletes the child it found and the next one moves into
    // its place.
    while (sub.EnumSubKey(0, child))
    {
        if (child.size() >= KEY_NAME_LIMIT || !DeleteTree(sub, child))
            return false;
    }
    sub.Close();
    return parent.DeleteSubKey(name);
}
} // namespace

void GP_RegistryStore::Open(const std::string& subKey)
{
    Close();
    platform::RegKey key;
    if (platform::RegKey::Create(platform::RegHive::CURRENT_USER, USER_ROOT + subKey, true, key))
        userKey = std::make_unique<GP_RegistryKey>(key);
    // Without the right to write, the machine key is opened for reading, so machine-wide values
    // can still be read.
    if (platform::RegKey::Create(platform::RegHive::LOCAL_MACHINE, MACHINE_ROOT + subKey, true, key) ||
        platform::RegKey::Open(platform::RegHive::LOCAL_MACHINE, MACHINE_ROOT + subKey, false, key))
        machineKey = std::make_unique<GP_RegistryKey>(key);
    // Set even if neither key could be had; the missing ones stay null, and reads then give the
    // defaults.
    open = true;
}

void GP_RegistryStore::Close()
{
    userKey.reset();
    machineKey.reset();
    open = false;
}

bool GP_RegistryStore::QueryBytes(const char* name, size_t limit, std::string& data, int32_t scope) const
{
    if ((scope == SCOPE_USER || scope == SCOPE_USER_THEN_MACHINE) && QueryKey(userKey.get(), name, limit, data))
        return true;
    if ((scope == SCOPE_MACHINE || scope == SCOPE_USER_THEN_MACHINE) && QueryKey(machineKey.get(), name, limit, data))
        return true;
    return false;
}

bool GP_RegistryStore::GetWord(const char* name, uint32_t& word, int32_t scope) const
{
    std::string data;
    if (!QueryBytes(name, INT_LIMIT, data, scope))
        return false;
    // The limit of 4 keeps the copy within the array, and missing high bytes stay 0. The two bytes
    // 0x34 0x12 give 0x1234, which is 4660; a value of no bytes counts as found and gives 0.
    unsigned char bytes[4] = {};
    std::memcpy(bytes, data.data(), data.size());
    word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

template <typename T> bool GP_RegistryStore::GetWordAs(const char* name, T defaultValue, T& out, int32_t scope) const
{
    // The read is a statement of its own: it fills the word that the
    // conversion then takes.
    uint32_t word = 0;
    const bool found = GetWord(name, word, scope);
    return WordOrDefault(found, word, defaultValue, out);
}

bool GP_RegistryStore::GetInt(const char* name, int32_t defaultValue, int32_t& out, int32_t scope)
{
    return GetWordAs(name, defaultValue, out, scope);
}

bool GP_RegistryStore::GetInt(const char* name, uint32_t defaultValue, uint32_t& out, int32_t scope)
{
    return GetWordAs(name, defaultValue, out, scope);
}

// long is a type of its own even where it is as wide as int32_t, so without this overload a long
// variable could not be passed as out.
bool GP_RegistryStore::GetInt(const char* name, long defaultValue, long& out, int32_t scope)
{
    return GetWordAs(name, defaultValue, out, scope);
}

bool GP_RegistryStore::GetString(const char* name, const char* defaultValue, std::string& out, int32_t scope)
{
    std::string data;
    if (!QueryBytes(name, STRING_LIMIT, data, scope))
    {
        out = defaultValue != nullptr ? defaultValue : "";
        return false;
    }
    // The text ends at the first null character; if there is none, find gives npos and substr
    // takes everything.
    size_t end = data.find('\0');
    out = data.substr(0, end);
    return true;
}

// Every scope other than SCOPE_USER picks the machine key, SCOPE_USER_THEN_MACHINE included. The
// result is null when that key was not opened, and is valid only until Close or the next Open.
const platform::RegKey* GP_RegistryStore::KeyForChange(int32_t scope) const
{
    const GP_RegistryKey* key = scope == SCOPE_USER ? userKey.get() : machineKey.get();
    return key != nullptr ? &key->Get() : nullptr;
}

bool GP_RegistryStore::SetWord(const char* name, uint32_t word, int32_t scope)
{
    const platform::RegKey* key = KeyForChange(scope);
    if (key == nullptr || name == nullptr)
        return false;
    // Lowest byte first, whatever the processor's order, to match how GetWord puts the word
    // together.
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    return key->SetValue(name, platform::RegType::DWORD, bytes, 4);
}

bool GP_RegistryStore::SetInt(const char* name, int32_t value, int32_t scope)
{
    return SetWord(name, static_cast<uint32_t>(value), scope);
}

bool GP_RegistryStore::SetInt(const char* name, uint32_t value, int32_t scope)
{
    return SetWord(name, value, scope);
}

bool GP_RegistryStore::SetInt(const char* name, long value, int32_t scope)
{
    return SetWord(name, static_cast<uint32_t>(value), scope);
}

bool GP_RegistryStore::SetString(const char* name, const char* value, int32_t scope)
{
    const platform::RegKey* key = KeyForChange(scope);
    if (key == nullptr || name == nullptr)
        return false;
    std::string text = value != nullptr ? value : "";
    // The extra byte stores the terminating null with the text.
    return key->SetValue(name, platform::RegType::SZ, text.c_str(), text.size() + 1);
}

bool GP_RegistryStore::DeleteValue(const char* name, int32_t scope)
{
    const platform::RegKey* key = KeyForChange(scope);
    return key != nullptr && name != nullptr && key->DeleteValue(name);
}

bool GP_RegistryStore::DeleteKeyTree(const char* name, int32_t scope)
{
    const platform::RegKey* key = KeyForChange(scope);
    // An empty name can stand for the opened key itself in registry calls, so it is refused before
    // anything is deleted.
    if (key == nullptr || name == nullptr || *name == '\0')
        return false;
    return DeleteTree(*key, name);
}

int32_t GP_RegistryStore::Reserved(int32_t)
{
    return 0;
}

void GP_RegistryStore::Flush()
{
    if (userKey != nullptr)
        userKey->Get().Flush();
    if (machineKey != nullptr)
        machineKey->Get().Flush();
}

// Answers 0 when the store object cannot be allocated. Keys that fail to open do not change the
// answer, because Open reports nothing.
int32_t GP_CreateSettingsStore(const char* subKey)
{
    auto* store = new (std::nothrow) GP_RegistryStore;
    if (store == nullptr)
        return 0;
    globalStore = store;
    store->Open(subKey != nullptr ? subKey : "");
    return 1;
}

void GP_OpenSettingsKey(const char* subKey)
{
    // The cast gives null both without a store and for another kind of store, and the call then
    // does nothing.
    if (auto* store = dynamic_cast<GP_RegistryStore*>(globalStore))
        store->Open(subKey != nullptr ? subKey : "");
}

int32_t GP_ReleaseSettingsStore()
{
    if (globalStore != nullptr)
    {
        // Flushing has to come before the delete, which gives up the keys. Clearing the pointer
        // makes a second release do nothing.
        globalStore->Flush();
        delete globalStore;
        globalStore = nullptr;
    }
    return 1;
}

// Null before creation and after release. The store stays owned here, so callers must not delete
// it or use the pointer after GP_ReleaseSettingsStore.
GP_SettingsStore* GP_GetSettingsStore()
{
    return globalStore;
}
