#pragma once

// Block timing with the high-resolution counter, in ticks of
// GP_GetPerformanceFrequency() per second. One object per thread.

#include <cstdint>

class GP_HiResClock
{
public:
    int64_t Start();
    int64_t Stop();
    // Low 32 bits of b minus low 32 bits of a: right across a wrap of the
    // low word, for spans below 2^32 ticks.
    static uint32_t Diff(int64_t a, int64_t b)
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(b)) - static_cast<uint32_t>(static_cast<uint64_t>(a));
    }

    int64_t start = 0;
    int64_t stop = 0;
};

// The low 32 bits of the counter's frequency (ticks per second).
uint32_t GP_GetPerformanceFrequency();
