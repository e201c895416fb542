/*
 * Turns raw bytes of a streamed sample's file into the storage format, one channel per call.
 * IsStreamableEncoding pairs each accepted encoding with one storage format. DecodeStreamFrames
 * then walks the interleaved frames, assembles a sample through Load in the file's byte order and
 * writes it through the Store helpers, or byte by byte for 24-bit data. Decoding does not repeat
 * the pairing check, so a caller must pass a pair that was accepted: FLOAT32 data with INT16
 * storage would write four bytes at steps of two.
 */
#include "engine/samples/StreamSource.h"

#include "platform/audiofile/PF_AudioFile.h"

#include <cmath>
#include <cstring>

namespace
{
using platform::AudioEncoding;

// Shifts in the most significant byte first, so little-endian input is read from its end: 34 12
// gives 0x12, then 0x1234. Unused upper bits stay 0; signed callers cast to the sample's width to
// get the sign back.
uint32_t Load(const uint8_t* p, int32_t bytes, bool bigEndian) noexcept
{
    uint32_t v = 0;
    if (bigEndian)
        for (int32_t i = 0; i < bytes; ++i)
            v = v << 8 | p[i];
    else
        for (int32_t i = bytes - 1; i >= 0; --i)
            v = v << 8 | p[i];
    return v;
}

// The value must already fit 16 bits. memcpy is used because out carries no alignment promise.
void StoreInt16(std::byte* out, int32_t value) noexcept
{
    const auto v = static_cast<int16_t>(value);
    std::memcpy(out, &v, sizeof v);
}

void StoreFloat(std::byte* out, float value) noexcept
{
    // The importer takes a value that is not finite as silence.
    if (!std::isfinite(value))
        value = 0.0f;
    std::memcpy(out, &value, sizeof value);
}
} // namespace

bool IsStreamableEncoding(int32_t encoding, SampleFormat storage) noexcept
{
    switch (static_cast<AudioEncoding>(encoding))
    {
    case AudioEncoding::PCM_S8:
    case AudioEncoding::PCM_U8:
    case AudioEncoding::PCM_16:
        return storage == SampleFormat::INT16;
    case AudioEncoding::PCM_24:
        return storage == SampleFormat::INT24;
    case AudioEncoding::PCM_32:
    case AudioEncoding::FLOAT32:
    case AudioEncoding::FLOAT64:
        return storage == SampleFormat::FLOAT32;
    default:
        return false;
    }
}

void DecodeStreamFrames(const StreamSource& source, SampleFormat storage, const uint8_t* bytes, int32_t count,
                        int32_t channel, std::byte* out) noexcept
{
    const int32_t stride = source.frameBytes;
    const int32_t width = source.sampleBytes;
    const bool be = source.bigEndian != 0;
    // Channel 1 of a 24-bit stereo file starts at byte 3, and each step of 6 bytes lands on the
    // same channel again.
    const uint8_t* in = bytes + static_cast<ptrdiff_t>(channel) * width;
    const int32_t element = BytesPerElement(storage);
    for (int32_t k = 0; k < count; ++k, in += stride, out += element)
    {
        switch (static_cast<AudioEncoding>(source.encoding))
        {
        case AudioEncoding::PCM_S8:
            StoreInt16(out, static_cast<int8_t>(in[0]) * 256);
            break;
        case AudioEncoding::PCM_U8:
            // Unsigned bytes are centred on 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
            StoreInt16(out, (static_cast<int32_t>(in[0]) - 128) * 256);
            break;
        case AudioEncoding::PCM_16:
            StoreInt16(out, static_cast<int16_t>(Load(in, 2, be)));
            break;
        case AudioEncoding::PCM_24:
        {
            // Stored low byte first whatever the file's order; the sign needs no extension because
            // the top byte is copied whole.
            const uint32_t v = Load(in, 3, be);
            out[0] = static_cast<std::byte>(v & 0xFF);
            out[1] = static_cast<std::byte>((v >> 8) & 0xFF);
            out[2] = static_cast<std::byte>((v >> 16) & 0xFF);
            break;
        }
        case AudioEncoding::PCM_32:
            StoreFloat(out, static_cast<float>(static_cast<int32_t>(Load(in, 4, be))) * (1.0f / 2147483648.0f));
            break;
        case AudioEncoding::FLOAT32:
        {
            const uint32_t v = Load(in, 4, be);
            float f;
            std::memcpy(&f, &v, sizeof f);
            StoreFloat(out, f);
            break;
        }
        case AudioEncoding::FLOAT64:
        {
            // The high word comes first in a big-endian file and at byte 4 in a little-endian one.
            const uint64_t hi = Load(in + (be ? 0 : 4), 4, be);
            const uint64_t lo = Load(in + (be ? 4 : 0), 4, be);
            const uint64_t v = hi << 32 | lo;
            double d;
            std::memcpy(&d, &v, sizeof d);
            StoreFloat(out, static_cast<float>(d));
            break;
        }
        default:
            std::memset(out, 0, static_cast<size_t>(element));
            break;
        }
    }
}
