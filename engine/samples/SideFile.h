#pragma once

// Side files ("qov"): the analysis results of a sample, kept in a file
// beside it (the sample's name with the extension "qov"; inside a monolith
// container the side file's bytes follow the sample's), so that the analysis
// does not run again on every load.
//
// Layout (little-endian, offsets in bytes):
//
//   0   4  magic "QOV" 0x1A
//   4   2  layout version (SIDE_FILE_VERSION); a newer one reads as stale
//   6   2  header bytes (64)
//   8   4  bytes of the whole side file
//  12   4  CRC-32 of the whole side file, computed with this field 0
//  16  28  stamp of the sample it describes (SampleStamp, in field order:
//          frames, channels, file sample rate, storage format, sample file
//          bytes, CRC-32 of the sample file's first and of its last 64 KiB)
//  44   4  section count
//  48  16  reserved, 0
//  64      sections, each: tag (4 bytes, "SPEC" spectral marks or "TRAN"
//          transient marks), payload bytes (u32), the payload, 0 to 3 zero
//          bytes to the next multiple of 4. A payload is a mark list as the
//          sample holds it: end (i32), count c (i32), c entries {start
//          (i32), value (f32)}, one spare zero entry; c x 8 + 16 bytes.
//
// Reading checks the magic, the version, every size against the bytes
// there, the CRC and each mark list (starts ascending, within 0..end, end
// within the sample); a file that fails is CORRUPT. A file whose stamp does
// not match the sample as it is now is STALE, and so is one of a newer
// version: the caller rebuilds it. Unknown section tags are skipped, so a
// later version can add sections without breaking older readers.

#include "engine/samples/Sample.h"

#include <cstdint>
#include <vector>

namespace platform
{
class AudioByteStream;
}

inline constexpr uint16_t SIDE_FILE_VERSION = 1;
inline constexpr uint32_t SIDE_FILE_HEADER_BYTES = 64;
// Bytes at each end of the sample file that the stamp's checksums cover.
inline constexpr int64_t SIDE_FILE_STAMP_SPAN = 65536;

enum class SideFileStatus : int32_t
{
    OK = 0,
    MISSING = 1, // no side file
    STALE = 2,   // describes another state of the sample, or a newer layout
    CORRUPT = 3,
};

struct SampleStamp
{
    int32_t frames = 0;
    int32_t channels = 0;
    int32_t fileSampleRate = 0;
    int32_t storageFormat = 0;
    uint32_t fileBytes = 0;
    uint32_t headCrc = 0;
    uint32_t tailCrc = 0;

    bool operator==(const SampleStamp&) const = default;
};

// CRC-32 (the polynomial of zip files) of bytes, continuing from crc.
uint32_t Crc32(const void* bytes, size_t size, uint32_t crc = 0) noexcept;

// The stamp of a sample (its header fields) and its file's bytes; false when
// the file's ends cannot be read.
bool ComputeSampleStamp(const Sample& sample, platform::AudioByteStream& sampleFile, SampleStamp& stamp);

// The side file of the sample's analysis results under the stamp.
std::vector<uint8_t> BuildSideFile(const Sample& sample, const SampleStamp& stamp);

// Reads a side file; on OK the mark lists it holds replace the sample's (a
// list it does not hold is emptied). Any other answer leaves the sample's
// lists as they were.
SideFileStatus ParseSideFile(const uint8_t* bytes, size_t size, const SampleStamp& stamp, Sample& sample);

// The analysis that UpdateSideFile runs to fill the sample's mark lists.
// The spectral analysis installs it; until then side files carry no marks.
using SampleAnalysisFunction = void (*)(Sample& sample);
void SetSampleAnalysis(SampleAnalysisFunction analysis) noexcept;
SampleAnalysisFunction GetSampleAnalysis() noexcept;
