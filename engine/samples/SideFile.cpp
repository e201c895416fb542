/*
 * Turns a sample's two mark lists into a side file's bytes and back, and decides whether stored
 * bytes still describe the sample. ComputeSampleStamp comes first: its result is written into the
 * header by BuildSideFile and compared with the stored one by ParseSideFile. Parsing goes from
 * cheap to costly, through sizes, checksum, stamp and then each section, and touches the sample
 * only after all of these pass. The helpers at the top keep the byte order fixed whatever the
 * machine. The only shared state is the installed analysis function and a checksum table built
 * once.
 */
#include "engine/samples/SideFile.h"

#include "engine/base/MemoryPool.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <array>
#include <atomic>
#include <cstring>

namespace
{

constexpr uint8_t MAGIC[4] = {'Q', 'O', 'V', 0x1A};
constexpr uint32_t TAG_SPECTRAL = 0x43455053; // "SPEC" read as a little-endian word
constexpr uint32_t TAG_TRANSIENT = 0x4E415254; // "TRAN"

// Null until SetSampleAnalysis stores a function, so whoever calls GetSampleAnalysis must check
// the result before calling it. Being atomic, it can be installed on one thread and fetched on
// another without a lock.
std::atomic<SampleAnalysisFunction> installedAnalysis{nullptr};

const std::array<uint32_t, 256>& CrcTable()
{
    // Built on the first call; initialisation of a function-local static is thread-safe, so
    // concurrent first callers wait for one finished table.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            // Each step drops the lowest bit and applies the reflected polynomial if that bit was
            // set. For i = 128 seven shifts leave 1, and the eighth gives 0xEDB88320, so t[128] is
            // the polynomial itself.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Overwrites four bytes that must already exist; out is not grown here. Append32 is the variant
// that makes room first.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, v);
}

void AppendSection(std::vector<uint8_t>& out, uint32_t tag, const AlignedMemoryBlock& block)
{
    // A block below 16 bytes cannot hold even an empty list (end, count and the spare entry), and
    // MarkListValid would reject it on reading, so no section is written.
    if (!block.IsAllocated() || block.GetSize() < 16)
        return;
    Append32(out, tag);
    Append32(out, block.GetSize());
    out.insert(out.end(), block.GetData(), block.GetData() + block.GetSize());
    // The padding is not counted in the payload size written above. The reader repeats the same
    // rounding from its own offset, so both sides must change together.
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// A mark list that the renderers may trust: its size matches its count,
// its end lies within the sample, its starts ascend within 0..end.
bool MarkListValid(const uint8_t* p, uint32_t bytes, int32_t frames)
{
    if (bytes < 16)
        return false;
    auto end = static_cast<int32_t>(Get32(p));
    auto count = static_cast<int32_t>(Get32(p + 4));
    // The size is computed in 64 bits because a count of 0x20000000 times 8 would wrap to 0 in 32
    // bits and match a tiny payload. A list of 3 marks must be exactly 3 x 8 + 16 = 40 bytes.
    if (count < 0 || static_cast<uint64_t>(count) * 8 + 16 != bytes || end < 0 || end > frames)
        return false;
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        auto start = static_cast<int32_t>(Get32(p + 8 + 8 * i));
        // Equal starts pass, since only a step backwards is refused. With previous beginning at 0,
        // a negative first start fails here too.
        if (start < previous || start > end)
            return false;
        previous = start;
    }
    return true;
}

bool CopyInto(AlignedMemoryBlock& block, const uint8_t* p, uint32_t bytes)
{
    block.Free();
    block.SetPool(sampleMemoryPool);
    if (block.Allocate(static_cast<int32_t>(bytes), true) != MemoryBlock::DONE)
        return false;
    std::memcpy(block.GetData(), p, bytes);
    return true;
}

// Checksums count bytes from offset at, in pieces that fit the stack buffer. A short read counts
// as failure, and crc is then not a usable result. A count of 0 gives crc 0.
bool ReadRange(platform::AudioByteStream& stream, int64_t at, int64_t count, uint32_t& crc)
{
    uint8_t buffer[8192];
    if (stream.Seek(at, platform::AudioByteStream::FROM_START) != at)
        return false;
    crc = 0;
    while (count > 0)
    {
        int64_t want = count < int64_t(sizeof buffer) ? count : int64_t(sizeof buffer);
        if (stream.Read(buffer, want) != want)
            return false;
        crc = Crc32(buffer, static_cast<size_t>(want), crc);
        count -= want;
    }
    return true;
}

} // namespace

// The inversion on entry undoes the one on exit, so feeding one call's result into the next gives
// the checksum of the joined bytes. ReadRange relies on this for its pieces. The nine characters
// 123456789 give 0xCBF43926, whether passed whole or split.
uint32_t Crc32(const void* bytes, size_t size, uint32_t crc) noexcept
{
    const auto& table = CrcTable();
    const auto* p = static_cast<const uint8_t*>(bytes);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool ComputeSampleStamp(const Sample& sample, platform::AudioByteStream& sampleFile, SampleStamp& stamp)
{
    stamp = SampleStamp{};
    stamp.frames = sample.frameCount;
    stamp.channels = sample.channelCount;
    stamp.fileSampleRate = sample.fileSampleRate;
    stamp.storageFormat = sample.storageFormat;
    int64_t length = sampleFile.Length();
    // The stamp holds the file length in 32 bits, so a longer file gets no stamp rather than a
    // truncated length.
    if (length < 0 || length > 0xFFFFFFFFLL)
        return false;
    stamp.fileBytes = static_cast<uint32_t>(length);
    // The two spans may overlap. A file of 100000 bytes is summed over 0..65535 and 34464..99999;
    // one shorter than the span is summed whole both times.
    int64_t span = length < SIDE_FILE_STAMP_SPAN ? length : SIDE_FILE_STAMP_SPAN;
    return ReadRange(sampleFile, 0, span, stamp.headCrc) && ReadRange(sampleFile, length - span, span, stamp.tailCrc);
}

std::vector<uint8_t> BuildSideFile(const Sample& sample, const SampleStamp& stamp)
{
    // Starting from zeros matters: the reserved bytes stay 0, and so does the checksum field until
    // the last step.
    std::vector<uint8_t> out(SIDE_FILE_HEADER_BYTES, 0);
    std::memcpy(out.data(), MAGIC, 4);
    out[4] = SIDE_FILE_VERSION & 0xFF;
    out[5] = SIDE_FILE_VERSION >> 8;
    out[6] = SIDE_FILE_HEADER_BYTES & 0xFF;
    out[7] = SIDE_FILE_HEADER_BYTES >> 8;
    Put32(out, 16, static_cast<uint32_t>(stamp.frames));
    Put32(out, 20, static_cast<uint32_t>(stamp.channels));
    Put32(out, 24, static_cast<uint32_t>(stamp.fileSampleRate));
    Put32(out, 28, static_cast<uint32_t>(stamp.storageFormat));
    Put32(out, 32, stamp.fileBytes);
    Put32(out, 36, stamp.headCrc);
    Put32(out, 40, stamp.tailCrc);
    uint32_t sections = 0;
    size_t before = out.size();
    AppendSection(out, TAG_SPECTRAL, sample.spectralMarks);
    // AppendSection may write nothing, so a section is counted only if the buffer grew.
    sections += out.size() != before ? 1 : 0;
    before = out.size();
    AppendSection(out, TAG_TRANSIENT, sample.transientMarks);
    sections += out.size() != before ? 1 : 0;
    Put32(out, 44, sections);
    // The total size has to be in place before the checksum, which covers it. The checksum goes in
    // last, while its own field still reads 0. One spectral list of 2 marks gives 64 + 8 + 32 =
    // 104 bytes.
    Put32(out, 8, static_cast<uint32_t>(out.size()));
    Put32(out, 12, Crc32(out.data(), out.size()));
    return out;
}

SideFileStatus ParseSideFile(const uint8_t* bytes, size_t size, const SampleStamp& stamp, Sample& sample)
{
    if (bytes == nullptr || size == 0)
        return SideFileStatus::MISSING;
    if (size < SIDE_FILE_HEADER_BYTES || std::memcmp(bytes, MAGIC, 4) != 0)
        return SideFileStatus::CORRUPT;
    uint16_t version = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    uint16_t headerBytes = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    // Tested before sizes and checksum, so that a newer layout is reported as stale even if its
    // other header rules differ.
    if (version > SIDE_FILE_VERSION)
        return SideFileStatus::STALE;
    // A header longer than the known one is accepted; its extra bytes are passed over because the
    // sections are read from headerBytes on.
    if (version == 0 || headerBytes < SIDE_FILE_HEADER_BYTES || headerBytes > size || Get32(bytes + 8) != size)
        return SideFileStatus::CORRUPT;
    // The checksum was taken with its own field zero, so that field is cleared in a copy and the
    // caller's bytes stay untouched.
    std::vector<uint8_t> copy(bytes, bytes + size);
    Put32(copy, 12, 0);
    if (Crc32(copy.data(), copy.size()) != Get32(bytes + 12))
        return SideFileStatus::CORRUPT;

    SampleStamp stored;
    stored.frames = static_cast<int32_t>(Get32(bytes + 16));
    stored.channels = static_cast<int32_t>(Get32(bytes + 20));
    stored.fileSampleRate = static_cast<int32_t>(Get32(bytes + 24));
    stored.storageFormat = static_cast<int32_t>(Get32(bytes + 28));
    stored.fileBytes = Get32(bytes + 32);
    stored.headCrc = Get32(bytes + 36);
    stored.tailCrc = Get32(bytes + 40);
    // Compared only after the checksum has matched, so a difference here means another state of
    // the sample and not damaged bytes.
    if (!(stored == stamp))
        return SideFileStatus::STALE;

    // Every section is checked before any list of the sample changes.
    uint32_t sections = Get32(bytes + 44);
    const uint8_t* spectral = nullptr;
    const uint8_t* transient = nullptr;
    uint32_t spectralBytes = 0;
    uint32_t transientBytes = 0;
    size_t at = headerBytes;
    for (uint32_t s = 0; s < sections; ++s)
    {
        // The subtraction cannot wrap, because at never exceeds size when a pass begins.
        if (size - at < 8)
            return SideFileStatus::CORRUPT;
        uint32_t tag = Get32(bytes + at);
        uint32_t payload = Get32(bytes + at + 4);
        at += 8;
        // Compared with the bytes left instead of adding payload to at, which keeps a huge payload
        // value from overflowing the sum.
        if (payload > size - at)
            return SideFileStatus::CORRUPT;
        // Other tags fall through to the skip below. If a tag occurs twice, the later section
        // replaces the earlier one.
        if (tag == TAG_SPECTRAL || tag == TAG_TRANSIENT)
        {
            if (!MarkListValid(bytes + at, payload, stamp.frames))
                return SideFileStatus::CORRUPT;
            (tag == TAG_SPECTRAL ? spectral : transient) = bytes + at;
            (tag == TAG_SPECTRAL ? spectralBytes : transientBytes) = payload;
        }
        at += payload;
        // Rounds up to a multiple of 4: 109 becomes 112, and 112 stays. The padding can lead past
        // the end, hence the test that follows.
        at += (4 - at % 4) % 4;
        if (at > size)
            return SideFileStatus::CORRUPT;
    }
    sample.spectralMarks.Free();
    sample.transientMarks.Free();
    if ((spectral != nullptr && !CopyInto(sample.spectralMarks, spectral, spectralBytes)) ||
        (transient != nullptr && !CopyInto(sample.transientMarks, transient, transientBytes)))
    {
        sample.spectralMarks.Free();
        sample.transientMarks.Free();
        return SideFileStatus::CORRUPT;
    }
    return SideFileStatus::OK;
}

void SetSampleAnalysis(SampleAnalysisFunction analysis) noexcept
{
    installedAnalysis.store(analysis);
}

SampleAnalysisFunction GetSampleAnalysis() noexcept
{
    return installedAnalysis.load();
}
