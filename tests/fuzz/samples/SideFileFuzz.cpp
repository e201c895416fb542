// Any bytes read as a side file: the reader answers a status and never
// accepts a mark list that lies outside the sample.
//
// Most inputs first get the whole-file size and CRC fields that match their
// bytes, as a side file the engine wrote has them, so that mutations reach
// the stamp and the sections behind those checks; inputs whose first
// reserved byte (offset 48) is odd keep their own, so the checks themselves
// are fuzzed as well. The stamp the reader compares with is taken from the
// input, so inputs are never merely stale.

#include "engine/samples/SideFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr size_t SIZE_FIELD = 8;
constexpr size_t CRC_FIELD = 12;
constexpr size_t FIRST_RESERVED_BYTE = 48;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= SIDE_FILE_HEADER_BYTES && size <= UINT32_MAX && (bytes[FIRST_RESERVED_BYTE] & 1) == 0)
    {
        Put32(bytes, SIZE_FIELD, static_cast<uint32_t>(size));
        Put32(bytes, CRC_FIELD, 0);
        Put32(bytes, CRC_FIELD, Crc32(bytes.data(), bytes.size()));
    }
    SampleStamp stamp;
    if (size >= 44)
    {
        std::memcpy(&stamp.frames, bytes.data() + 16, 4);
        std::memcpy(&stamp.channels, bytes.data() + 20, 4);
        std::memcpy(&stamp.fileSampleRate, bytes.data() + 24, 4);
        std::memcpy(&stamp.storageFormat, bytes.data() + 28, 4);
        std::memcpy(&stamp.fileBytes, bytes.data() + 32, 4);
        std::memcpy(&stamp.headCrc, bytes.data() + 36, 4);
        std::memcpy(&stamp.tailCrc, bytes.data() + 40, 4);
    }
    Sample sample;
    if (ParseSideFile(bytes.data(), bytes.size(), stamp, sample) == SideFileStatus::OK)
    {
        for (const AlignedMemoryBlock* block : {&sample.spectralMarks, &sample.transientMarks})
        {
            if (!block->IsAllocated())
                continue;
            int32_t words[2];
            std::memcpy(words, block->GetData(), 8);
            if (words[0] < 0 || words[0] > stamp.frames || uint64_t(words[1]) * 8 + 16 != block->GetSize())
                std::abort();
        }
    }
    return 0;
}
