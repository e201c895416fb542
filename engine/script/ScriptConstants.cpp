/*
 * Copies the constants' values out of the built-in name table once, into a zeroed array that
 * lookups then read without a lock.
 */
#include "engine/script/ScriptConstants.h"

#include "engine/script/BuiltinNames.h"

#include <mutex>

namespace
{
int32_t constantValues[BUILTIN_CONSTANT_COUNT] = {};
std::once_flag constantsFilled;
} // namespace

void InitScriptConstants()
{
    // A caller that arrives during the copy waits for it, so no call returns with the table half
    // filled.
    std::call_once(constantsFilled,
                   []
                   {
                       for (int32_t id = 0; id < BUILTIN_CONSTANT_COUNT; ++id)
                           constantValues[id] = builtinnames::TABLE[static_cast<size_t>(id)].value;
                   });
}

int32_t ScriptConstantValue(int32_t id) noexcept
{
    return id >= 0 && id < BUILTIN_CONSTANT_COUNT ? constantValues[id] : 0;
}

const char* BuiltinNameText(int32_t id) noexcept
{
    return id >= 0 && id < BUILTIN_NAME_COUNT ? builtinnames::TABLE[static_cast<size_t>(id)].name : nullptr;
}
