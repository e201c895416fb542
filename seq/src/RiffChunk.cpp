/*
 * Writes a RIFF file's headers from a list of chunks and places sample data on its own path.
 * RiffFormChunk::Write emits ids, sizes and headers but never calls WriteData. RiffDataChunk takes
 * its data start in Bind, which must precede WriteData, and each write past the current end grows
 * its size. The total is summed afresh on every Write, so headers written after the data carry the
 * grown sizes.
 */
#include "seq/src/RiffChunk.h"

#include "gp/src/Common/GP_DataStream.h"

#include <algorithm>
#include <climits>

namespace
{
bool Good(GP_DataStream& stream)
{
    // AT_END passes too, so a stream standing at its end still counts as good.
    const int32_t state = stream.GetStream()->GetState();
    return state == GP_Stream::OPEN || state == GP_Stream::AT_END;
}
} // namespace

bool WriteRiffId(GP_DataStream& stream, uint32_t id)
{
    // Shifting puts the top byte first whatever the stream's integer order: 0x52494646 goes out as
    // 52 49 46 46.
    const uint8_t bytes[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                              static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    return stream.WriteBytes(bytes, 4) == 4 && Good(stream);
}

bool RiffChunk::WriteHeader(GP_DataStream& stream)
{
    stream.WriteInt32(size);
    return Good(stream);
}

bool RiffChunk::WriteData(const void*, uint32_t, uint32_t)
{
    return true;
}

void RiffFormChunk::InsertChunk(size_t index, std::unique_ptr<RiffChunk> chunk)
{
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(index, chunks.size())), std::move(chunk));
}

uint64_t RiffFormChunk::ContentSize() const
{
    // The 4 is the form type. Chunks of 16 and 1000 bytes give 4 + 24 + 1008 = 1036; the 64-bit
    // sum cannot wrap before Write checks it.
    uint64_t total = 4;
    for (const std::unique_ptr<RiffChunk>& chunk : chunks)
        total += 8 + static_cast<uint64_t>(chunk->GetSize());
    return total;
}

bool RiffFormChunk::Write(GP_DataStream& stream) const
{
    const uint64_t total = ContentSize();
    // Checked before the first write, so an oversized form leaves the stream untouched.
    if (total > UINT32_MAX)
        return false;
    if (!WriteRiffId(stream, id))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(total));
    if (!Good(stream) || !WriteRiffId(stream, formType))
        return false;
    for (const std::unique_ptr<RiffChunk>& chunk : chunks)
    {
        if (!WriteRiffId(stream, chunk->GetId()) || !chunk->WriteHeader(stream))
            return false;
    }
    return true;
}

bool RiffFormatChunk::WriteHeader(GP_DataStream& stream)
{
    if (!RiffChunk::WriteHeader(stream))
        return false;
    // Replaces any byte rate set by a caller: 44100 × 4 gives 176400.
    byteRate = sampleRate * blockAlign;
    stream.WriteInt16(formatTag);
    stream.WriteInt16(channels);
    stream.WriteInt32(sampleRate);
    stream.WriteInt32(byteRate);
    stream.WriteInt16(blockAlign);
    stream.WriteInt16(bitsPerSample);
    return Good(stream);
}

bool RiffDataChunk::Bind(GP_DataStream* stream)
{
    bound = stream;
    const int32_t position = stream != nullptr ? stream->GetStream()->Tell() : -1;
    dataStart = position;
    return position >= 0;
}

bool RiffDataChunk::WriteData(const void* bytes, uint32_t offset, uint32_t count)
{
    if (bound == nullptr)
        return false;
    // Stream positions are 32-bit signed.
    const int64_t target = dataStart + offset;
    // Summed in 64 bits: with data start 44 and offset 2147483600, 3 bytes end at 2147483647 and
    // pass, while 4 are refused.
    if (target + static_cast<int64_t>(count) > INT32_MAX)
        return false;
    GP_Stream& stream = *bound->GetStream();
    stream.Seek(static_cast<int32_t>(target), GP_Stream::FROM_START);
    if (!Good(*bound) || stream.Tell() != target)
        return false;
    if (count != 0 && bound->WriteBytes(bytes, count) != count)
        return false;
    if (!Good(*bound))
        return false;
    // The end is relative to the data start, and the maximum keeps rewrites from shrinking the
    // chunk: at size 100, writing 20 bytes at offset 10 ends at 30 and leaves 100.
    const int64_t end = target + count - dataStart;
    size = std::max<uint32_t>(size, static_cast<uint32_t>(end));
    return true;
}

bool RiffDataChunk::WriteHeader(GP_DataStream& stream)
{
    if (!RiffChunk::WriteHeader(stream))
        return false;
    stream.GetStream()->Seek(static_cast<int32_t>(dataStart), GP_Stream::FROM_START);
    return Good(stream);
}
