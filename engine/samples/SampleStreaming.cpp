// The streaming half of Sample: giving a loaded sample the stream source
// its voices read the frames beyond the head from.

#include "engine/samples/Sample.h"

#include "engine/samples/StreamFileTable.h"
#include "platform/audiofile/PF_AudioFile.h"
#include "platform/audiofile/PF_AudioProbe.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Frames of the head compared with the file when a source is attached.
constexpr int32_t CHECKED_FRAMES = 4096;

constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// Whether the sound data are stored most significant byte first.
bool DataIsBigEndian(const platform::AudioProbe& probe)
{
    if (probe.container == platform::AudioContainer::AIFF)
        return probe.codec != FourCC("sowt");
    return probe.bigEndian;
}
} // namespace

bool Sample::AttachStreamSource(platform::AudioByteStream& stream, const std::string& nativeFile,
                                int64_t baseInFile)
{
    DetachStreamSource();
    if (purged != 0 || !IsDataLoaded() || !IsValidSampleFormat(storageFormat) || nativeFile.empty() ||
        baseInFile < 0)
        return false;
    // Converted frames are not the file's.
    if (sampleRate != fileSampleRate)
        return false;

    platform::AudioProbe probe;
    std::string detail;
    if (stream.Seek(0, platform::AudioByteStream::FROM_START) != 0 ||
        platform::ProbeAudioStream(stream, probe, detail) != platform::AudioStatus::OK)
        return false;
    platform::AudioFileReader reader;
    platform::AudioFileInfo info;
    if (reader.Open(stream, info, detail) != platform::AudioStatus::OK)
        return false;
    reader.Close();

    const auto storage = static_cast<SampleFormat>(storageFormat);
    StreamSource source;
    source.encoding = static_cast<int32_t>(info.encoding);
    source.sampleBytes = platform::EncodingBytes(info.encoding);
    source.channels = info.channels;
    source.frameBytes = source.sampleBytes * info.channels;
    source.bigEndian = DataIsBigEndian(probe) ? 1 : 0;
    source.frames = info.frames;
    source.dataOffset = baseInFile + probe.dataOffset;
    if (!IsStreamableEncoding(source.encoding, storage) || source.channels != channelCount ||
        source.frameBytes <= 0 || info.frames < frameCount || probe.dataOffset < 0 ||
        probe.dataBytes / source.frameBytes < frameCount)
        return false;

    // The head the importer stored must be what the stream decodes: any
    // layout this source gets wrong shows here, and the sample then plays
    // from memory instead.
    const int32_t checked = std::min(ResidentFrames(), CHECKED_FRAMES);
    if (checked > 0)
    {
        try
        {
            std::vector<uint8_t> bytes(static_cast<size_t>(checked) * static_cast<size_t>(source.frameBytes));
            std::vector<std::byte> decoded(static_cast<size_t>(checked) * BytesPerElement(storage));
            if (stream.Seek(probe.dataOffset, platform::AudioByteStream::FROM_START) != probe.dataOffset ||
                stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
                return false;
            for (int32_t c = 0; c < channelCount; ++c)
            {
                DecodeStreamFrames(source, storage, bytes.data(), checked, c, decoded.data());
                if (std::memcmp(decoded.data(), DataArray(storageFormat)->At(c)->FrameZero(storage),
                                decoded.size()) != 0)
                    return false;
            }
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    source.file = StreamFileTable::Register(nativeFile);
    if (source.file < 0)
        return false;
    streamSource = source;
    return true;
}

void Sample::DetachStreamSource() noexcept
{
    if (streamSource.IsOpen())
        StreamFileTable::Unregister(streamSource.file);
    streamSource = StreamSource{};
}
