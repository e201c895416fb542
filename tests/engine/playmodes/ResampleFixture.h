#pragma once

// Channels and output buffers for the resampler tests. Every buffer is its own
// exact-size heap block, so AddressSanitizer reports any read past a channel's
// guard frames and any write past the outputs a reader was asked for.

#include "engine/playmodes/Resamplers.h"
#include "engine/samples/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One channel of `frames` frames in format F with 16 guard frames each side.
// value(k) gives frame k; guard(k) the guard frames (k < 0 or k >= frames).
template <class F> class TestChannel
{
public:
    TestChannel(
        int32_t frameCount, const std::function<float(int32_t)>& value,
        const std::function<float(int32_t)>& guard = [](int32_t) { return 0.0f; })
        : frames(frameCount), bytes(StorageBytes(F::FORMAT, frameCount)), block(new std::byte[bytes])
    {
        for (int32_t k = -SAMPLE_GUARD_FRAMES; k < frames + SAMPLE_GUARD_FRAMES; ++k)
            F::Encode(Element(k), (k >= 0 && k < frames) ? value(k) : guard(k));
        AttachSlot<F>(slot, block.get(), frames);
    }

    // The decoded value the readers see at frame k (guards included).
    float At(int32_t k) const { return F::Decode(Element(k)); }

    std::byte* Element(int32_t k) const { return block.get() + (k + SAMPLE_GUARD_FRAMES) * F::BYTES; }

    const int32_t frames;
    const size_t bytes;
    SampleReadSlot slot;

private:
    std::unique_ptr<std::byte[]> block;
};

// Output floats starting `misalignFloats` floats past a 16-byte boundary, in a
// block of exactly that many floats more than asked for.
class OutputBuffer
{
public:
    OutputBuffer(int32_t count, int32_t misalignFloats = 0)
        : lead(misalignFloats), size(static_cast<size_t>(count + misalignFloats)), base(new float[size])
    {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base.get()) % 16, 0u);
        for (size_t k = 0; k < size; ++k)
            base[k] = SENTINEL;
    }

    float* data() const { return base.get() + lead; }
    float operator[](size_t k) const { return base[lead + k]; }
    // Outputs written: the leading values that are not the sentinel.
    int32_t Written() const
    {
        int32_t n = 0;
        while (static_cast<size_t>(lead + n) < size && base[lead + n] != SENTINEL)
            ++n;
        return n;
    }

    static constexpr float SENTINEL = -12345.0f;

private:
    int32_t lead;
    size_t size;
    std::unique_ptr<float[]> base;
};

// The two resampler tables; the vector one is skipped where the processor
// lacks it.
enum class Path
{
    PLAIN,
    VECTOR,
};

inline const char* PathName(Path path)
{
    return path == Path::PLAIN ? "Plain" : "Vector";
}

inline const ResamplerTable* TableFor(Path path)
{
    return path == Path::PLAIN ? &PlainResamplers() : VectorResamplers();
}

// Called last in a test that runs its cases over both paths: on a processor
// without the vector path only the plain cases ran, and the test reports
// itself skipped with the reason.
inline void SkipIfVectorPathMissing()
{
    if (VectorResamplers() == nullptr)
        GTEST_SKIP() << "no AVX2 on this processor: the vector-path cases did not run";
}

using SampleFormats = testing::Types<SampleInt16, SampleInt24, SampleFloat32>;

class FormatNames
{
public:
    template <class F> static std::string GetName(int)
    {
        return F::FORMAT == SampleFormat::INT16   ? "Int16"
               : F::FORMAT == SampleFormat::INT24 ? "Int24"
                                                  : "Float32";
    }
};

// A smooth test signal inside ±0.9 with energy up to about a fifth of the
// sampling rate, so interpolation errors stay small and every format holds it.
inline float Smooth(int32_t k)
{
    double x = static_cast<double>(k);
    return static_cast<float>(0.5 * std::sin(0.031 * x) + 0.3 * std::sin(0.47 * x + 1.0) +
                              0.1 * std::cos(1.1 * x));
}

// A signal with every bit of the format in use (a slow sine with hashed noise
// on top), so that any difference in the read positions or a node taken from
// a wrong element shows in the outputs.
inline float Rough(int32_t k)
{
    const uint32_t h = static_cast<uint32_t>(k) * 2654435761u;
    return 0.6f * std::sin(0.013f * static_cast<float>(k)) + static_cast<float>(h >> 8) / 16777216.0f * 0.3f -
           0.15f;
}

// A deterministic generator for random positions, steps and limits.
class Random
{
public:
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() / 4294967296.0); }
    int32_t Int(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(Next() % static_cast<uint32_t>(hi - lo + 1));
    }

private:
    uint32_t state;
};
