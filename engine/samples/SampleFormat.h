#pragma once

// Storage formats of sample data, and the read slot through which every reader
// of the renderer sees one channel of it.
//
// A sample keeps each channel in its own memory block, never interleaved, in one
// of three storage formats (16-bit integers, packed 24-bit integers, 32-bit
// floats). Every block holds 16 guard elements before frame 0 and 16 after the
// last frame, so that interpolation windows may reach a few elements past
// either end of the data; the guards hold zeros when there is no data.
//
// The readers are written once as templates over a format trait (SampleInt16,
// SampleInt24, SampleFloat32). A trait gives the element width in bytes and
// decodes one element to the renderer's float scale; integer formats are
// scaled by a power of two, so every decoded value is exact.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Format codes as stored with a sample; also the index + 1 of per-format tables.
enum class SampleFormat : int32_t
{
    INT16 = 1,   // signed 16-bit, value × 2^-15
    INT24 = 2,   // packed 3 bytes, least significant first, value × 2^-23
    FLOAT32 = 3, // single precision, as stored
};

inline constexpr int32_t SAMPLE_FORMAT_COUNT = 3;

// Guard elements before frame 0 and after the last frame of every storage block.
inline constexpr int32_t SAMPLE_GUARD_FRAMES = 16;

// Position of a format in per-format tables (0, 1, 2).
constexpr int32_t FormatSlot(SampleFormat format) noexcept
{
    return static_cast<int32_t>(format) - 1;
}

constexpr bool IsValidSampleFormat(int32_t code) noexcept
{
    return code >= 1 && code <= SAMPLE_FORMAT_COUNT;
}

struct SampleInt16
{
    static constexpr SampleFormat FORMAT = SampleFormat::INT16;
    static constexpr int32_t BYTES = 2;
    static constexpr float SCALE = 1.0f / 32768.0f;

    static float Decode(const std::byte* element) noexcept
    {
        int16_t v;
        std::memcpy(&v, element, sizeof v);
        return static_cast<float>(v) * SCALE;
    }

    // Rounds to the nearest step and clips to the format's range.
    static void Encode(std::byte* element, float value) noexcept
    {
        float scaled = value * 32768.0f;
        int32_t v = scaled >= 32767.0f ? 32767 : scaled <= -32768.0f ? -32768 : RoundToInt(scaled);
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(element, &s, sizeof s);
    }

    static int32_t RoundToInt(float v) noexcept
    {
        return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
    }
};

struct SampleInt24
{
    static constexpr SampleFormat FORMAT = SampleFormat::INT24;
    static constexpr int32_t BYTES = 3;
    static constexpr float SCALE = 1.0f / 8388608.0f;

    // The 24-bit value sign-extended from bit 23.
    static int32_t DecodeRaw(const std::byte* element) noexcept
    {
        uint32_t u = static_cast<uint32_t>(element[0]) | static_cast<uint32_t>(element[1]) << 8 |
                     static_cast<uint32_t>(element[2]) << 16;
        return static_cast<int32_t>(u << 8) >> 8;
    }

    static float Decode(const std::byte* element) noexcept
    {
        return static_cast<float>(DecodeRaw(element)) * SCALE;
    }

    // Rounds to the nearest step and clips to the format's range.
    static void Encode(std::byte* element, float value) noexcept
    {
        double scaled = static_cast<double>(value) * 8388608.0;
        int32_t v = scaled >= 8388607.0    ? 8388607
                    : scaled <= -8388608.0 ? -8388608
                                           : static_cast<int32_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
        uint32_t u = static_cast<uint32_t>(v);
        element[0] = static_cast<std::byte>(u & 0xFF);
        element[1] = static_cast<std::byte>((u >> 8) & 0xFF);
        element[2] = static_cast<std::byte>((u >> 16) & 0xFF);
    }
};

struct SampleFloat32
{
    static constexpr SampleFormat FORMAT = SampleFormat::FLOAT32;
    static constexpr int32_t BYTES = 4;
    static constexpr float SCALE = 1.0f;

    static float Decode(const std::byte* element) noexcept
    {
        float v;
        std::memcpy(&v, element, sizeof v);
        return v;
    }

    static void Encode(std::byte* element, float value) noexcept
    {
        std::memcpy(element, &value, sizeof value);
    }
};

// Element `index` (negative reaches back) counted from `base`, decoded.
template <class F> float SampleElementAt(const std::byte* base, ptrdiff_t index) noexcept
{
    return F::Decode(base + index * F::BYTES);
}

constexpr int32_t BytesPerElement(SampleFormat format) noexcept
{
    return format == SampleFormat::INT16 ? 2 : format == SampleFormat::INT24 ? 3 : 4;
}

// Size of the storage block of one channel of `frames` frames, guards included.
constexpr size_t StorageBytes(SampleFormat format, int32_t frames) noexcept
{
    return (static_cast<size_t>(frames < 0 ? 0 : frames) + 2 * SAMPLE_GUARD_FRAMES) *
           static_cast<size_t>(BytesPerElement(format));
}

// Frames held by a storage block of `blockBytes` bytes; 0 for a block too small
// to hold even its guards.
constexpr int32_t ResidentFrames(SampleFormat format, size_t blockBytes) noexcept
{
    size_t guards = 2 * SAMPLE_GUARD_FRAMES * static_cast<size_t>(BytesPerElement(format));
    if (blockBytes <= guards)
        return 0;
    size_t frames = (blockBytes - guards) / static_cast<size_t>(BytesPerElement(format));
    return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

// One render share's view of a channel's storage (or of a voice's streaming
// ring). The readers index elements relative to `readPointer`; the readable
// frames are [-readOffset, frameCount - readOffset) in that indexing. At rest
// a slot describes its block: readPointer is frame 0 and readOffset 0. A reader
// may move readPointer and readOffset of its own share's slot for one read and
// puts them back before it returns. Pointers are byte addresses.
struct SampleReadSlot
{
    const std::byte* storageBase = nullptr; // block start; frame 0 lies 16 elements after it
    const std::byte* readPointer = nullptr; // the element readers index as 0
    int32_t frameCount = 0;                 // frames the slot covers, guards excluded
    int32_t readOffset = 0;                 // frames from frame 0 to readPointer, at least -16
    int32_t ringIndex = 0;                  // ring readers: ring index of the voice's integer position
    uint8_t noWrap = 0;                     // ring readers: never read across the ring's wrap point
};

// Points the slot at a storage block (guards included) of `frames` frames and
// homes it.
template <class F> void AttachSlot(SampleReadSlot& slot, const std::byte* block, int32_t frames) noexcept
{
    slot.storageBase = block;
    slot.frameCount = frames;
    slot.readOffset = 0;
    slot.readPointer = block + SAMPLE_GUARD_FRAMES * F::BYTES;
}

// Moves readPointer to frame `offset` of the slot (offset at least -16).
template <class F> void PointSlotAt(SampleReadSlot& slot, int32_t offset) noexcept
{
    slot.readOffset = offset;
    slot.readPointer = slot.storageBase + static_cast<ptrdiff_t>(SAMPLE_GUARD_FRAMES + offset) * F::BYTES;
}

// Puts readPointer back on frame 0.
template <class F> void HomeSlot(SampleReadSlot& slot) noexcept
{
    PointSlotAt<F>(slot, 0);
}
