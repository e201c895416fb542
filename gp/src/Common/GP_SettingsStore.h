#pragma once

// Named settings: 32-bit integers and strings under a per-user and a
// per-machine key that share one sub-key path. Each call names its key by a
// scope:
//   scope 0: gets and sets use the per-user key;
//   scope 1: both use the per-machine key;
//   scope 2: gets try the per-user key, then the per-machine key; sets and
//            deletes use the per-machine key;
//   other:   gets find nothing; sets and deletes use the per-machine key.
// A get that finds nothing answers the caller's default and false and writes
// nothing back. No call throws.
//
// One store exists per process, the global settings store, made by
// GP_CreateSettingsStore under the product's sub-key and released by
// GP_ReleaseSettingsStore (and by Exit_GP). It is used on the user-interface
// thread and takes no lock.

#include <cstdint>
#include <string>

class GP_SettingsStore
{
public:
    static constexpr int32_t SCOPE_USER = 0;
    static constexpr int32_t SCOPE_MACHINE = 1;
    static constexpr int32_t SCOPE_USER_THEN_MACHINE = 2;

    virtual ~GP_SettingsStore() = default;

    // The three integer forms behave the same. A value of up to 4 bytes of
    // any type fills the low bytes of the result; a longer one counts as absent.
    virtual bool GetInt(const char* name, int32_t defaultValue, int32_t& out, int32_t scope) = 0;
    virtual bool GetInt(const char* name, uint32_t defaultValue, uint32_t& out, int32_t scope) = 0;
    virtual bool GetInt(const char* name, long defaultValue, long& out, int32_t scope) = 0;
    // Up to 256 bytes, the text up to its first NUL; a longer value counts as absent.
    virtual bool GetString(const char* name, const char* defaultValue, std::string& out, int32_t scope) = 0;
    // Stored as 4-byte integers.
    virtual bool SetInt(const char* name, int32_t value, int32_t scope) = 0;
    virtual bool SetInt(const char* name, uint32_t value, int32_t scope) = 0;
    virtual bool SetInt(const char* name, long value, int32_t scope) = 0;
    // Stored as a string with its terminator; null text stores "".
    virtual bool SetString(const char* name, const char* value, int32_t scope) = 0;
    virtual bool DeleteValue(const char* name, int32_t scope) = 0;
    // Deletes a sub-key with everything below it; false when it is missing.
    virtual bool DeleteKeyTree(const char* name, int32_t scope) = 0;
    // No use in this system; the registry store answers 0.
    virtual int32_t Reserved(int32_t word) = 0;
    virtual void Flush() = 0;
};

// Makes a registry store the global store and opens it under the sub-key
// (an earlier global store must have been released). Answers 1.
int32_t GP_CreateSettingsStore(const char* subKey);
// Opens the existing global store again under another sub-key.
void GP_OpenSettingsKey(const char* subKey);
// Flushes and deletes the global store; answers 1 (also when there is none).
int32_t GP_ReleaseSettingsStore();
// The global store, or null.
GP_SettingsStore* GP_GetSettingsStore();
