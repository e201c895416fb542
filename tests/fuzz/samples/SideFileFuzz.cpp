// Any bytes read as a side file: the reader answers a status and never
// accepts a mark list that lies outside the sample.

#include "engine/samples/SideFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SampleStamp stamp;
    if (size >= 44)
    {
        // Take the stamp from the input so that inputs reach the sections.
        std::memcpy(&stamp.frames, data + 16, 4);
        std::memcpy(&stamp.channels, data + 20, 4);
        std::memcpy(&stamp.fileSampleRate, data + 24, 4);
        std::memcpy(&stamp.storageFormat, data + 28, 4);
        std::memcpy(&stamp.fileBytes, data + 32, 4);
        std::memcpy(&stamp.headCrc, data + 36, 4);
        std::memcpy(&stamp.tailCrc, data + 40, 4);
    }
    Sample sample;
    if (ParseSideFile(data, size, stamp, sample) == SideFileStatus::OK)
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
