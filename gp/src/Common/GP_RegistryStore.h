#pragma once

// The settings store over the registry (platform/registry/PF_Registry.h):
// the per-user key "Software\Orvale\<sub-key>" and the per-machine key
// "SOFTWARE\Orvale\<sub-key>". Integers are 4-byte DWORD values, strings
// SZ values with their terminator. Without rights on the machine hive the
// per-machine key opens for reading only: gets still find its values, sets
// and deletes on it fail.

#include "gp/src/Common/GP_SettingsStore.h"
#include "platform/registry/PF_Registry.h"

#include <memory>

// One open registry key; destroying it closes the key.
class GP_RegistryKey
{
public:
    explicit GP_RegistryKey(const platform::RegKey& key) : key(key) {}
    ~GP_RegistryKey() { key.Close(); }
    GP_RegistryKey(const GP_RegistryKey&) = delete;
    GP_RegistryKey& operator=(const GP_RegistryKey&) = delete;
    const platform::RegKey& Get() const { return key; }

private:
    platform::RegKey key;
};

class GP_RegistryStore : public GP_SettingsStore
{
public:
    GP_RegistryStore() = default;
    ~GP_RegistryStore() override { Close(); }

    void Open(const std::string& subKey);
    void Close();
    bool IsOpen() const { return open; }

    bool GetInt(const char* name, int32_t defaultValue, int32_t& out, int32_t scope) override;
    bool GetInt(const char* name, uint32_t defaultValue, uint32_t& out, int32_t scope) override;
    bool GetInt(const char* name, long defaultValue, long& out, int32_t scope) override;
    bool GetString(const char* name, const char* defaultValue, std::string& out, int32_t scope) override;
    bool SetInt(const char* name, int32_t value, int32_t scope) override;
    bool SetInt(const char* name, uint32_t value, int32_t scope) override;
    bool SetInt(const char* name, long value, int32_t scope) override;
    bool SetString(const char* name, const char* value, int32_t scope) override;
    bool DeleteValue(const char* name, int32_t scope) override;
    bool DeleteKeyTree(const char* name, int32_t scope) override;
    int32_t Reserved(int32_t word) override;
    void Flush() override;

private:
    // The 32-bit pattern of a found value.
    bool GetWord(const char* name, uint32_t& word, int32_t scope) const;
    // A found value as T (signed types take it as a 32-bit signed value),
    // else the default; answers found.
    template <typename T> bool GetWordAs(const char* name, T defaultValue, T& out, int32_t scope) const;
    bool QueryBytes(const char* name, size_t limit, std::string& data, int32_t scope) const;
    // The key sets and deletes of the scope use, or null.
    const platform::RegKey* KeyForChange(int32_t scope) const;
    bool SetWord(const char* name, uint32_t word, int32_t scope);

    bool open = false;
    std::unique_ptr<GP_RegistryKey> userKey;
    std::unique_ptr<GP_RegistryKey> machineKey;
};
