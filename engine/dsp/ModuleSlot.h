#pragma once

// The record that holds one live module of a group, a program or an output:
// the module object, the bytes it occupies (each voice reserves that many
// plus 16 for its own copy) and a valid flag. The audio threads use a module
// only while its slot is valid; the module rebuilds clear the flag before
// they touch or drop a module and set it, under the engine lock, when all
// work on it is done.
//
// A module's identity (ModuleIdentity of the parameter records) is
// family x 65536 + type x 256 + subtype; -1 asks for no module. The slot
// owns its module; the engine's module code creates and destroys it.

#include <cstdint>

class DspObject;

struct ModuleSlot
{
    DspObject* object = nullptr;
    int32_t size = 0;
    uint8_t valid = 0;

    bool IsValid() const noexcept { return valid != 0 && object != nullptr; }
    // Forgets the module (the caller destroyed it or handed it on).
    void Clear() noexcept
    {
        object = nullptr;
        size = 0;
        valid = 0;
    }
};
