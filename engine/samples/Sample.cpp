/*
 * Decodes an opened audio stream into separate channel blocks, answers questions about the held
 * frames, and interleaves them again for export. An import checks the file's header, replaces the
 * sample's header fields, then fills the blocks made by AllocateChannels, either chunk by chunk in
 * the storage format or through floats when the rate changes. storageFormat picks the array that
 * readers reach through DataArray, so it must be set before blocks are filled or read. purged
 * stays 1 from the header change until the end of a successful import, and the export refuses to
 * run while it is set.
 */
#include "engine/samples/Sample.h"

#include "engine/base/MemoryPool.h"
#include "engine/model/Group.h"
#include "platform/audiofile/PF_AudioFile.h"
#include "platform/audiofile/PF_Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

// 32-bit integers go to float like the floating-point encodings, because no 32-bit integer storage
// format exists. An encoding not listed falls to 16 bits, so a new wider one needs its own case
// here or it loses precision.
SampleFormat StorageFormatOf(platform::AudioEncoding encoding)
{
    switch (encoding)
    {
    case platform::AudioEncoding::PCM_24:
        return SampleFormat::INT24;
    case platform::AudioEncoding::PCM_32:
    case platform::AudioEncoding::FLOAT32:
    case platform::AudioEncoding::FLOAT64:
        return SampleFormat::FLOAT32;
    default:
        return SampleFormat::INT16;
    }
}

// A float that is not finite would poison every filter it reaches; it is
// taken as silence.
float Finite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The bytes go in lowest first and the top 8 bits are dropped, so value must already lie in the
// 24-bit range. For example, -2 is 0xFFFFFFFE and is stored as FE FF FF.
void StoreInt24(std::byte* element, int32_t value)
{
    auto u = static_cast<uint32_t>(value);
    element[0] = static_cast<std::byte>(u & 0xFF);
    element[1] = static_cast<std::byte>((u >> 8) & 0xFF);
    element[2] = static_cast<std::byte>((u >> 16) & 0xFF);
}

// Frames [done, done + n) of every channel from an interleaved chunk.
void StoreChunk(SampleFormat format, SampleChannelRecord* records, int32_t channels, int64_t done, int64_t n,
                const void* interleaved)
{
    for (int32_t c = 0; c < channels; ++c)
    {
        // done counts the frames stored by earlier chunks, so the byte offset depends on the
        // format: 16384 frames are 32768 bytes in 16-bit storage and 49152 in 24-bit.
        std::byte* target = records[c].FrameZero(format) + done * BytesPerElement(format);
        switch (format)
        {
        case SampleFormat::INT16: {
            const auto* source = static_cast<const int16_t*>(interleaved);
            // The source steps over all channels per frame while the target is contiguous. In a
            // stereo chunk, frame 2 of the second channel is source[2 * 2 + 1], element 5, and
            // lands 4 bytes into target.
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(target + i * 2, &source[i * channels + c], 2);
            break;
        }
        case SampleFormat::INT24: {
            // The 24 significant bits sit at the top of each 32-bit integer, so 0x12345600 becomes
            // 0x123456. The shift keeps the sign, and WriteWavToStream reverses it by multiplying
            // by 256.
            const auto* source = static_cast<const int32_t*>(interleaved);
            for (int64_t i = 0; i < n; ++i)
                StoreInt24(target + i * 3, source[i * channels + c] >> 8);
            break;
        }
        case SampleFormat::FLOAT32: {
            const auto* source = static_cast<const float*>(interleaved);
            for (int64_t i = 0; i < n; ++i)
            {
                float v = Finite(source[i * channels + c]);
                std::memcpy(target + i * 4, &v, 4);
            }
            break;
        }
        }
    }
}

// Only the rate-converting import comes through here, since its frames are floats whatever the
// storage format. An unconverted import keeps the integers it read and uses StoreChunk instead.
void EncodeFloat(SampleFormat format, std::byte* element, float value)
{
    switch (format)
    {
    case SampleFormat::INT16:
        SampleInt16::Encode(element, value);
        break;
    case SampleFormat::INT24:
        SampleInt24::Encode(element, value);
        break;
    case SampleFormat::FLOAT32:
        SampleFloat32::Encode(element, value);
        break;
    }
}

} // namespace

Sample::Sample() noexcept = default;

Sample::~Sample()
{
    DetachStreamSource();
    FreeData();
}

// Text beyond 319 characters is cut off, since the buffer also holds the terminator. Returning the
// code lets a caller set lastError and leave in one statement.
int32_t Sample::Fail(SampleError error, const char* format, ...)
{
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lastError = text;
    return ToCode(error);
}

// Code 0, the state before the first import, gives null like any other unknown code, so callers
// that may run on an empty sample test the result.
SampleDataArray* Sample::DataArray(int32_t format) noexcept
{
    switch (format)
    {
    case 1:
        return &int16Data;
    case 2:
        return &int24Data;
    case 3:
        return &floatData;
    default:
        return nullptr;
    }
}

const SampleDataArray* Sample::DataArray(int32_t format) const noexcept
{
    return const_cast<Sample*>(this)->DataArray(format);
}

bool Sample::IsDataLoaded() const noexcept
{
    const SampleDataArray* array = DataArray(storageFormat);
    // After a header-only import storageFormat and channelCount are set but the array is empty.
    // The count test catches that before At is called.
    if (array == nullptr || channelCount < 1 || array->GetCount() < static_cast<uint32_t>(channelCount))
        return false;
    for (int32_t c = 0; c < channelCount; ++c)
        if (!array->At(c)->block.IsAllocated())
            return false;
    return true;
}

SampleChannelRecord* Sample::ChannelRecords() noexcept
{
    SampleDataArray* array = DataArray(storageFormat);
    return array != nullptr && array->GetCount() > 0 ? array->At(0) : nullptr;
}

int32_t Sample::ResidentFrames() const noexcept
{
    // Channel 0 stands for all of them, because AllocateChannels gives every channel a block of
    // the same size.
    const SampleDataArray* array = DataArray(storageFormat);
    return array != nullptr && array->GetCount() > 0
               ? array->At(0)->ResidentFrames(static_cast<SampleFormat>(storageFormat))
               : 0;
}

float Sample::FrameValue(int32_t channel, int32_t frame) const noexcept
{
    const SampleDataArray* array = DataArray(storageFormat);
    if (array == nullptr || channel < 0 || static_cast<uint32_t>(channel) >= array->GetCount())
        return 0.0f;
    auto format = static_cast<SampleFormat>(storageFormat);
    const SampleChannelRecord* record = array->At(channel);
    // The limit is what the record holds, not frameCount: with 10000 frames resident out of 50000,
    // frame 10000 already reads as 0.
    if (frame < 0 || frame >= record->ResidentFrames(format))
        return 0.0f;
    const std::byte* element = record->FrameZero(format) + static_cast<ptrdiff_t>(frame) * BytesPerElement(format);
    switch (format)
    {
    case SampleFormat::INT16:
        return SampleInt16::Decode(element);
    case SampleFormat::INT24:
        return SampleInt24::Decode(element);
    case SampleFormat::FLOAT32:
        return SampleFloat32::Decode(element);
    }
    return 0.0f;
}

double Sample::GetMemoryBytes(bool purgedZero, bool streaming) const noexcept
{
    if (purgedZero && purged != 0)
        return 0.0;
    if (!IsValidSampleFormat(storageFormat))
        return 0.0;
    // The figure comes from the header fields, not from the blocks, so a purged sample without
    // purgedZero reports what its frames would take. Guard frames are not counted. 48000 stereo
    // frames in 24-bit storage give 48000 x 2 x 3 = 288000 bytes; with streaming and a preload of
    // 10000 they give 60000.
    double frames = frameCount;
    if (streaming && preloadSize > 0 && preloadSize < frameCount)
        frames = preloadSize;
    return frames * channelCount * BytesPerElement(static_cast<SampleFormat>(storageFormat));
}

void Sample::FreeData() noexcept
{
    int16Data.RemoveAll();
    int24Data.RemoveAll();
    floatData.RemoveAll();
}

void Sample::SetEngineRate(int32_t hz) noexcept
{
    engineRate = hz;
    // A 44100 Hz sample in a 48000 Hz engine gets 0.91875. The cast must come before the division,
    // or integer division would make this 0.
    rateRatio = sampleRate > 0 && engineRate > 0 ? static_cast<double>(sampleRate) / engineRate : 1.0;
}

bool Sample::EnsureSnapData()
{
    // Positions already present are kept as they are, whether they came from an earlier call or
    // are slice boundaries. An import clears them, so they are computed anew for new data.
    if (slices.HasData())
        return true;
    // Only resident frames are searched, so a sample that holds just its head gets no positions
    // beyond it.
    int32_t frames = ResidentFrames();
    if (purged != 0 || !IsDataLoaded() || frames < 2)
        return false;
    constexpr size_t MOST = size_t(1) << 20;
    try
    {
        auto sum = [&](int32_t i) {
            float value = 0.0f;
            for (int32_t c = 0; c < channelCount; ++c)
                value += FrameValue(c, i);
            return value;
        };
        std::vector<SliceList::Entry> entries{{0, 0}};
        float previous = sum(0);
        for (int32_t i = 1; i < frames; ++i)
        {
            float current = sum(i);
            // A crossing needs a strictly negative sum before it, so a run of zeros counts once:
            // for the sums -0.2, 0, 0, 0.3 only the first 0 is recorded.
            if (previous < 0.0f && current >= 0.0f)
                entries.push_back({firstResidentFrame + i, 0});
            previous = current;
        }
        // Picks evenly spaced entries by index. With twice MOST entries it keeps 0, 2, 4 and so
        // on; k = 0 always keeps the entry for frame 0, and since there are more entries than MOST
        // no index is taken twice.
        if (entries.size() > MOST)
        {
            std::vector<SliceList::Entry> thinned;
            for (size_t k = 0; k < MOST; ++k)
                thinned.push_back(entries[k * entries.size() / MOST]);
            entries.swap(thinned);
        }
        return slices.Assign(entries);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

int32_t Sample::AllocateChannels(SampleFormat format, int32_t channels, int32_t frames)
{
    // The size is worked out in size_t and checked before it is narrowed to int32_t for Allocate.
    // Float frames take 4 bytes each, so 600 million of them need at least 2.4 billion bytes and
    // are refused.
    size_t bytes = StorageBytes(format, frames);
    if (bytes > static_cast<size_t>(INT32_MAX))
        return Fail(SampleError::NO_MEMORY, "%d frames per channel need %zu bytes; a block holds at most %d", frames,
                    bytes, INT32_MAX);
    SampleDataArray* array = DataArray(static_cast<int32_t>(format));
    array->SetPool(sampleMemoryPool);
    if (array->AllocateElements(static_cast<uint32_t>(channels)) != MemoryBlock::DONE)
        return Fail(SampleError::NO_MEMORY, "the channel table could not be had");
    for (int32_t c = 0; c < channels; ++c)
    {
        SampleChannelRecord* record = array->At(c);
        record->block.SetPool(sampleMemoryPool);
        if (record->block.Allocate(static_cast<int32_t>(bytes), true) != MemoryBlock::DONE)
        {
            // A later channel can fail after earlier ones got their blocks; freeing everything
            // keeps a half-filled set of channels from staying behind.
            FreeData();
            return Fail(SampleError::NO_MEMORY, "%zu bytes for channel %d could not be had", bytes, c + 1);
        }
    }
    return 0;
}

int32_t Sample::LoadFromStream(platform::AudioByteStream& stream, int32_t groupChannelCount, bool purge,
                               uint32_t flags)
{
    lastError = String();
    platform::AudioFileReader reader;
    platform::AudioFileInfo info;
    std::string detail;
    switch (reader.Open(stream, info, detail))
    {
    case platform::AudioStatus::OK:
        break;
    case platform::AudioStatus::NOT_AUDIO:
        return Fail(SampleError::UNSUPPORTED_FORMAT, "%s.", detail.c_str());
    case platform::AudioStatus::UNSUPPORTED_ENCODING:
    case platform::AudioStatus::UNSUPPORTED_CHANNELS:
        return Fail(SampleError::UNSUPPORTED_FEATURE, "Not supported: %s.", detail.c_str());
    case platform::AudioStatus::NO_MEMORY:
        return Fail(SampleError::NO_MEMORY, "%s.", detail.c_str());
    default:
        return Fail(SampleError::CORRUPT_FILE, "%s.", detail.c_str());
    }
    if (info.channels > 2)
        return Fail(SampleError::UNSUPPORTED_FEATURE, "Not supported: %d channels; a sample holds one or two.",
                    info.channels);
    if (groupChannelCount > 0 && GroupChannelsOfSample(info.channels) != GroupChannelsOfSample(groupChannelCount))
        return Fail(SampleError::WRONG_CHANNEL_COUNT, "The file has %d channel(s), the group's samples %d.",
                    info.channels, groupChannelCount);

    SampleFormat format = StorageFormatOf(info.encoding);
    // A file already at targetRate takes the direct path, so its samples are stored without a
    // detour through floats.
    bool convert = targetRate > 0 && targetRate != info.sampleRate;
    int64_t heldFrames = info.frames;
    int32_t heldRate = info.sampleRate;
    if (convert)
    {
        heldFrames = platform::ResampledLength(info.frames, info.sampleRate, targetRate);
        heldRate = targetRate;
        if (heldFrames < 0)
            return Fail(SampleError::UNSUPPORTED_FEATURE, "Not supported: converting %d Hz to %d Hz.",
                        info.sampleRate, targetRate);
    }
    // The limit leaves room for the guard frames at both ends within an int32_t, and makes the
    // narrowing to frameCount below exact. Up to this point only lastError has changed; from here
    // on the old data are given up, so a check that should spare the old sample belongs above.
    if (heldFrames > INT32_MAX - 2 * SAMPLE_GUARD_FRAMES)
        return Fail(SampleError::UNSUPPORTED_FEATURE, "Not supported: %lld frames; a sample holds at most %d.",
                    static_cast<long long>(heldFrames), INT32_MAX - 2 * SAMPLE_GUARD_FRAMES);

    // The header.
    FreeData();
    frameCount = static_cast<int32_t>(heldFrames);
    sampleRate = heldRate;
    fileSampleRate = info.sampleRate;
    channelCount = info.channels;
    storageFormat = static_cast<int32_t>(format);
    loadFlags = flags;
    firstResidentFrame = 0;
    touched = 0;
    // Set before any data are loaded, so that a header-only import and each later failure return
    // with it in place. Only the end of a full import clears it.
    purged = 1;
    slices.Clear();
    // File positions are divided by this factor. Going from 96000 Hz to 48000 Hz it is 2, and a
    // loop start at frame 9600 moves to 4800.
    loopScaleFactor = static_cast<double>(info.sampleRate) / heldRate;
    rootKey = info.rootKey;
    loopCount = 0;
    for (int32_t i = 0; i < info.loopCount && loopCount < SAMPLE_MAX_LOOPS; ++i)
    {
        int64_t start = std::llround(info.loops[i].start / loopScaleFactor);
        int64_t end = std::min<int64_t>(std::llround(info.loops[i].end / loopScaleFactor), frameCount);
        // Rounding can close up a very short loop: at factor 2, frames 11 to 12 become 6 to 6.
        // Such a loop is dropped without using up one of the SAMPLE_MAX_LOOPS places, because
        // loopCount counts only the loops kept.
        if (end <= start)
            continue;
        SampleLoop& loop = loops[loopCount++];
        loop.start = static_cast<int32_t>(start);
        loop.length = static_cast<int32_t>(end - start);
        loop.count = info.loops[i].count;
        loop.alternating = info.loops[i].alternating ? 1 : 0;
    }
    // The engine's rate has not changed, but sampleRate may have, and rateRatio depends on both.
    SetEngineRate(engineRate);
    if (purge)
        return 0;

    // The data.
    int32_t resident = preloadSize > 0 ? std::min(preloadSize, frameCount) : frameCount;
    int32_t code = AllocateChannels(format, channelCount, resident);
    if (code != 0)
        return code;
    SampleChannelRecord* records = DataArray(storageFormat)->At(0);
    try
    {
        if (!convert)
        {
            // This is the size the reader hands over, not the stored size: 24-bit samples arrive
            // as 32-bit integers, hence 4 and not 3.
            int32_t sampleBytes = format == SampleFormat::INT16 ? 2 : 4;
            std::vector<uint8_t> chunk(static_cast<size_t>(SAMPLE_IO_CHUNK_FRAMES) * channelCount * sampleBytes);
            for (int64_t done = 0; done < resident;)
            {
                // The last read asks only for what remains: 40000 resident frames are read as
                // 16384, 16384 and 7232. A request therefore never goes past the frames the header
                // declared, and any shorter answer means missing data.
                int64_t want = std::min<int64_t>(SAMPLE_IO_CHUNK_FRAMES, resident - done);
                int64_t got = format == SampleFormat::INT16
                                  ? reader.ReadShort(reinterpret_cast<int16_t*>(chunk.data()), want)
                              : format == SampleFormat::INT24 ? reader.ReadInt(reinterpret_cast<int32_t*>(chunk.data()), want)
                                                              : reader.ReadFloat(reinterpret_cast<float*>(chunk.data()), want);
                if (got > 0)
                    StoreChunk(format, records, channelCount, done, got, chunk.data());
                // A negative answer counts as no frames, so that the error text below states how
                // many really arrived.
                done += std::max<int64_t>(got, 0);
                if (got < want)
                {
                    FreeData();
                    return Fail(SampleError::CORRUPT_FILE, "The sound data end after %lld of %d frames.",
                                static_cast<long long>(done), resident);
                }
            }
        }
        else
        {
            // Conversion works on floats: the whole file, one channel at a
            // time, then the converted frames go into the storage format.
            std::vector<float> interleaved(static_cast<size_t>(info.frames) * channelCount);
            // All frames are read even when only a head will be kept, because each channel is
            // converted in one call. Ten seconds of 96000 Hz stereo going to 48000 Hz need 1920000
            // floats here, 960000 for in and 480000 for out.
            int64_t got = reader.ReadFloat(interleaved.data(), info.frames);
            if (got < info.frames)
            {
                FreeData();
                return Fail(SampleError::CORRUPT_FILE, "The sound data end after %lld of %lld frames.",
                            static_cast<long long>(std::max<int64_t>(got, 0)), static_cast<long long>(info.frames));
            }
            std::vector<float> in(static_cast<size_t>(info.frames));
            std::vector<float> out(static_cast<size_t>(frameCount));
            for (int32_t c = 0; c < channelCount; ++c)
            {
                // Cleaning has to come before the conversion, since the converter mixes
                // neighbouring frames and one NaN would spread to many output frames.
                for (int64_t i = 0; i < info.frames; ++i)
                    in[i] = Finite(interleaved[i * channelCount + c]);
                if (!platform::ResampleChannel(in.data(), info.frames, out.data(), frameCount, info.sampleRate,
                                               targetRate))
                {
                    FreeData();
                    return Fail(SampleError::NO_MEMORY, "The rate converter could not run.");
                }
                std::byte* target = records[c].FrameZero(format);
                // out holds the whole converted channel, but the blocks were sized for resident
                // frames, so the loop must stop there.
                for (int32_t i = 0; i < resident; ++i)
                    EncodeFloat(format, target + static_cast<ptrdiff_t>(i) * BytesPerElement(format), out[i]);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        FreeData();
        return Fail(SampleError::NO_MEMORY, "The import's working memory could not be had.");
    }

    // Reached only when every channel is filled, so a failed import never locks pages or attaches
    // read slots. Clearing purged comes last, after the records are complete.
    for (int32_t c = 0; c < channelCount; ++c)
    {
        records[c].block.LockPages();
        records[c].AttachSlots(format);
    }
    purged = 0;
    return 0;
}

int32_t Sample::WriteWavToStream(platform::AudioByteStream& stream)
{
    lastError = String();
    // Being loaded is not enough: a sample holding a 10000-frame head of 50000 frames has its
    // blocks but is refused, since the rest could not be written from memory.
    if (purged != 0 || !IsDataLoaded() || ResidentFrames() != frameCount)
        return Fail(SampleError::NO_DATA, "Only a sample whose frames are all in memory can be written.");
    auto format = static_cast<SampleFormat>(storageFormat);
    platform::AudioEncoding encoding = format == SampleFormat::INT16   ? platform::AudioEncoding::PCM_16
                                       : format == SampleFormat::INT24 ? platform::AudioEncoding::PCM_24
                                                                       : platform::AudioEncoding::FLOAT32;
    platform::AudioLoop fileLoops[SAMPLE_MAX_LOOPS];
    for (int32_t i = 0; i < loopCount; ++i)
    {
        // Loop positions go out without loopScaleFactor, because the frames are written at the
        // rate they are held at and the loops already count those frames. The end is the frame
        // after the last one, added in 64 bits so that the sum cannot overflow.
        fileLoops[i].start = loops[i].start;
        fileLoops[i].end = static_cast<int64_t>(loops[i].start) + loops[i].length;
        fileLoops[i].count = loops[i].count;
        fileLoops[i].alternating = loops[i].alternating != 0;
    }
    platform::AudioFileWriter writer;
    std::string detail;
    if (writer.OpenWav(stream, encoding, channelCount, sampleRate > 0 ? sampleRate : 44100, fileLoops, loopCount,
                       detail) != platform::AudioStatus::OK)
        return Fail(SampleError::WRITE_FAILED, "%s.", detail.c_str());

    const SampleChannelRecord* records = DataArray(storageFormat)->At(0);
    try
    {
        // Four bytes per value fit the widest case, so one buffer serves all formats; 16-bit data
        // use only its first half.
        std::vector<uint8_t> chunk(static_cast<size_t>(SAMPLE_IO_CHUNK_FRAMES) * channelCount * 4);
        for (int64_t done = 0; done < frameCount;)
        {
            int64_t n = std::min<int64_t>(SAMPLE_IO_CHUNK_FRAMES, frameCount - done);
            int64_t written = 0;
            for (int32_t c = 0; c < channelCount; ++c)
            {
                const std::byte* source = records[c].FrameZero(format) + done * BytesPerElement(format);
                for (int64_t i = 0; i < n; ++i)
                {
                    size_t at = static_cast<size_t>(i * channelCount + c);
                    if (format == SampleFormat::INT16)
                        std::memcpy(chunk.data() + at * 2, source + i * 2, 2);
                    else if (format == SampleFormat::INT24)
                    {
                        // Puts the 24 bits into the upper bytes that the 32-bit writer call
                        // expects. The lowest value still fits: -8388608 x 256 is exactly the
                        // smallest int32_t.
                        int32_t v = SampleInt24::DecodeRaw(source + i * 3) * 256;
                        std::memcpy(chunk.data() + at * 4, &v, 4);
                    }
                    else
                        std::memcpy(chunk.data() + at * 4, source + i * 4, 4);
                }
            }
            if (format == SampleFormat::INT16)
                written = writer.WriteShort(reinterpret_cast<const int16_t*>(chunk.data()), n);
            else if (format == SampleFormat::INT24)
                written = writer.WriteInt(reinterpret_cast<const int32_t*>(chunk.data()), n);
            else
                written = writer.WriteFloat(reinterpret_cast<const float*>(chunk.data()), n);
            // A short write ends the export at once. The count in the message adds the frames of
            // this last partial chunk to those of the earlier ones, taking a negative answer as 0.
            if (written != n)
            {
                writer.Close();
                return Fail(SampleError::WRITE_FAILED, "The target took %lld of %d frames.",
                            static_cast<long long>(done + std::max<int64_t>(written, 0)), frameCount);
            }
            done += n;
        }
    }
    catch (const std::bad_alloc&)
    {
        writer.Close();
        return Fail(SampleError::NO_MEMORY, "The export's working memory could not be had.");
    }
    // Closing can still fail after every frame was accepted, so success is reported only once it
    // has worked.
    if (!writer.Close())
        return Fail(SampleError::WRITE_FAILED, "The file could not be completed.");
    return 0;
}
