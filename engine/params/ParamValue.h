#pragma once

// The value slot of the parameter setter and getter (Engine::SetEngineParameter,
// Engine::GetEngineParameter): one 64-bit word read as a float (tags 2 to
// 192 and the float fields of the structural tags), a 32-bit integer
// (integer, 16-bit and byte fields, note indexes), a flag in the first byte
// (0 false, else true) or, for text reads, a pointer to the text.
//
// The slot is 64 bits wide so that a text pointer fits whole; a default
// slot is all zero bits (0, 0.0, false, no text). Plain value, any thread.

#include <cstdint>

union ParamValue
{
    uint64_t bits = 0;
    float f;
    int32_t i;
    uint8_t flag;
    const char* text;

    static constexpr ParamValue Float(float value) noexcept
    {
        ParamValue v;
        v.f = value;
        return v;
    }
    static constexpr ParamValue Int(int32_t value) noexcept
    {
        ParamValue v;
        v.i = value;
        return v;
    }
    static constexpr ParamValue Flag(bool value) noexcept
    {
        ParamValue v;
        v.flag = value ? 1 : 0;
        return v;
    }
    static constexpr ParamValue Text(const char* value) noexcept
    {
        ParamValue v;
        v.text = value;
        return v;
    }
};

static_assert(sizeof(ParamValue) == 8);
