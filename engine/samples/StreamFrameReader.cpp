/*
 * Fills the caller's channel buffers for a span of frames, with silence wherever the sample or
 * file has none. The span is handled in order: zeros before frame 0, then decoded pieces from the
 * file, then zeros for what is left. The variable done counts frames written and frame is the
 * matching position in the sample; they advance together. The descriptor is held across all pieces
 * of one call.
 */
#include "engine/samples/StreamFrameReader.h"

#include "engine/samples/ExtensionModules.h"
#include "engine/samples/Sample.h"
#include "engine/samples/StreamFileTable.h"

#include <algorithm>
#include <cstring>

namespace
{
// The range is in frames and element is the bytes of one of them in a channel.
void ZeroFrames(std::byte* const* channels, int32_t channelCount, int32_t element, int32_t from, int32_t to)
{
    if (to <= from)
        return;
    for (int32_t c = 0; c < channelCount; ++c)
        std::memset(channels[c] + static_cast<ptrdiff_t>(from) * element, 0,
                    static_cast<size_t>(to - from) * static_cast<size_t>(element));
}
} // namespace

bool ReadStreamFrames(int32_t client, const Sample& sample, int64_t first, int32_t count,
                      std::byte* const* channels) noexcept
{
    const StreamingExports* exports = GetStreamingExports();
    const StreamSource& source = sample.streamSource;
    if (exports == nullptr || client < 0 || !source.IsOpen() || channels == nullptr ||
        !IsValidSampleFormat(sample.storageFormat) || source.frameBytes <= 0 ||
        source.channels != sample.channelCount)
        return false;
    if (count <= 0)
        return true;
    const auto storage = static_cast<SampleFormat>(sample.storageFormat);
    const int32_t element = BytesPerElement(storage);
    const int32_t channelCount = sample.channelCount;

    int32_t done = 0;
    int64_t frame = first;
    if (frame < 0)
    {
        // A request for 100 frames from -10 zeroes 10 and goes on at frame 0. One for 64 frames
        // from -500 is clamped to 64 and never touches the file.
        done = static_cast<int32_t>(std::min<int64_t>(count, -frame));
        ZeroFrames(channels, channelCount, element, 0, done);
        frame += done;
    }
    const int64_t end = std::min<int64_t>(sample.frameCount, source.frames);
    bool ok = true;
    if (done < count && frame < end)
    {
        const platform::FileHandle file = StreamFileTable::Acquire(source.file);
        if (file == platform::INVALID_FILE_HANDLE)
            return false;
        while (done < count && frame < end)
        {
            const int64_t want = std::min<int64_t>(count - done, end - frame);
            // Frames become a byte position in 64 bits: with data at 44 and 6 bytes a frame, frame
            // 1000 lies at 6044.
            const int64_t got = exports->loadSegment(client, file, source.dataOffset + frame * source.frameBytes,
                                                     want * source.frameBytes);
            if (got < 0)
            {
                ok = false;
                break;
            }
            int64_t filled = 0;
            const auto* bytes = static_cast<const uint8_t*>(exports->getSegment(client, &filled));
            // Only whole frames count. If 1000 bytes arrive at 6 bytes a frame, 166 frames are
            // decoded and the next pass asks again from the frame that was cut.
            const auto frames = static_cast<int32_t>(std::min({got, filled, want * source.frameBytes}) /
                                                     source.frameBytes);
            if (bytes == nullptr || frames <= 0)
                break; // the file ends early: the rest is silence
            for (int32_t c = 0; c < channelCount; ++c)
                DecodeStreamFrames(source, storage, bytes, frames, c,
                                   channels[c] + static_cast<ptrdiff_t>(done) * element);
            done += frames;
            frame += frames;
        }
        // Both breaks above lead here. A return inside the loop would leave the descriptor pinned.
        StreamFileTable::Release(source.file);
    }
    ZeroFrames(channels, channelCount, element, done, count);
    return ok;
}
