#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// A float buffer that starts a chosen number of floats past a 16-byte
// boundary, filled with reproducible noise, for comparing kernel paths.
class OffsetBuffer
{
public:
    OffsetBuffer(int count, int offsetFloats, uint32_t seed, float lo = -1.0f, float hi = 1.0f)
        : storage(static_cast<size_t>(count) + 8)
    {
        auto address = reinterpret_cast<uintptr_t>(storage.data());
        size_t skip = ((16 - address % 16) % 16) / sizeof(float) + static_cast<size_t>(offsetFloats);
        start = storage.data() + skip;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(lo, hi);
        for (float& x : storage)
            x = dist(rng);
        size = count;
    }

    OffsetBuffer(const OffsetBuffer& other) : storage(other.storage), size(other.size)
    {
        start = storage.data() + (other.start - other.storage.data());
    }

    float* data() { return start; }
    const float* data() const { return start; }
    float& operator[](int i) { return start[i]; }

    // Bit-for-bit equality of the whole backing store (so a write outside the
    // counted samples shows up too).
    bool SameBits(const OffsetBuffer& other) const
    {
        return storage.size() == other.storage.size() &&
               std::memcmp(storage.data(), other.storage.data(), storage.size() * sizeof(float)) == 0;
    }

private:
    std::vector<float> storage;
    float* start = nullptr;
    int size = 0;
};
