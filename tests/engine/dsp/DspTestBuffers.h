#pragma once

// Buffers for the DSP module tests: the engine's processing area and sets of
// channel buffers, 16-byte aligned like the engine's, filled with
// reproducible values.

#include "engine/dsp/ProcessingModule.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace dsptest
{

struct FreeDeleter
{
    void operator()(float* p) const { std::free(p); }
};

// Zero-filled, 16-byte aligned floats.
inline std::unique_ptr<float[], FreeDeleter> AlignedFloats(size_t count)
{
    size_t bytes = (count * sizeof(float) + 15) & ~size_t(15);
    auto* p = static_cast<float*>(std::aligned_alloc(16, bytes));
    std::memset(p, 0, bytes);
    return std::unique_ptr<float[], FreeDeleter>(p);
}

// The engine's processing area for SetBufferBase.
class ProcessingArea
{
public:
    ProcessingArea() : storage(AlignedFloats(ProcessingModule::PROCESSING_AREA_BYTES / 4)) {}
    float* data() { return storage.get(); }

private:
    std::unique_ptr<float[], FreeDeleter> storage;
};

// `channels` buffers of `frames` floats (at least one block), plus a pointer
// table to hand to modules.
class Channels
{
public:
    explicit Channels(int channels, int frames = ProcessingModule::BLOCK_FRAMES)
        : frameCount(frames), storage(AlignedFloats(static_cast<size_t>(channels) * Stride(frames)))
    {
        for (int c = 0; c < channels; ++c)
            pointers.push_back(storage.get() + static_cast<size_t>(c) * Stride(frames));
    }

    float* operator[](int c) { return pointers[static_cast<size_t>(c)]; }
    float* const* data() { return pointers.data(); }
    int size() const { return static_cast<int>(pointers.size()); }
    int frames() const { return frameCount; }

    void Fill(float value)
    {
        for (float* p : pointers)
            std::fill(p, p + frameCount, value);
    }
    // Uniform noise in -1..1, a different stream per channel.
    void FillNoise(uint32_t seed)
    {
        for (size_t c = 0; c < pointers.size(); ++c)
        {
            std::mt19937 rng(seed + static_cast<uint32_t>(c) * 7919u);
            std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
            for (int i = 0; i < frameCount; ++i)
                pointers[c][i] = dist(rng);
        }
    }
    void CopyFrom(Channels& other)
    {
        for (size_t c = 0; c < pointers.size(); ++c)
            std::memcpy(pointers[c], other.pointers[c], sizeof(float) * static_cast<size_t>(frameCount));
    }

private:
    static size_t Stride(int frames) { return (static_cast<size_t>(frames) + 3) & ~size_t(3); }

    int frameCount;
    std::unique_ptr<float[], FreeDeleter> storage;
    std::vector<float*> pointers;
};

// A sine of `hz` at `rate`, amplitude 1.
inline std::vector<float> Sine(double hz, double rate, int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / rate));
    return x;
}

} // namespace dsptest
