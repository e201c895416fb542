/*
 * Decodes audio files and encodes WAV files through libsndfile, whose file access is redirected by
 * callbacks to a caller's AudioByteStream. Opening for reading probes the header first, refuses
 * encodings outside the accepted set, then lets libsndfile parse the stream again and compares
 * both views before any info is reported. Opening for writing fixes format and loops up front, and
 * audio follows in whole frames. The stream is borrowed: it must outlive the open reader or writer
 * and should not be moved by others meanwhile. A write counts as successful once the writer's
 * Close returns true.
 */
#include "platform/audiofile/PF_AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace platform
{

namespace
{

// Packs four characters with the first in the top byte, so Code("NONE") is 0x4E4F4E45. The array
// length of 5 includes the terminator, so a literal of another length does not compile. The
// uint8_t casts stop a negative char from spreading sign bits over its neighbours.
constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// The callbacks of libsndfile's virtual I/O, over an AudioByteStream.
struct StreamLink
{
    AudioByteStream* stream = nullptr;
    // Latched by LinkWrite and cleared when the link is reset, so one short write anywhere in the
    // session still shows at Close.
    bool writeFailed = false;
};

sf_count_t LinkLength(void* user)
{
    return static_cast<StreamLink*>(user)->stream->Length();
}

// Maps the C seek origins to the stream's own constants. After a refused seek it reports where the
// stream really is, so libsndfile gets a usable position instead of a negative one.
sf_count_t LinkSeek(sf_count_t offset, int whence, void* user)
{
    int from = whence == SEEK_CUR ? AudioByteStream::FROM_CURRENT
               : whence == SEEK_END ? AudioByteStream::FROM_END
                                    : AudioByteStream::FROM_START;
    AudioByteStream* stream = static_cast<StreamLink*>(user)->stream;
    int64_t position = stream->Seek(offset, from);
    return position < 0 ? stream->Tell() : position;
}

sf_count_t LinkRead(void* buffer, sf_count_t count, void* user)
{
    return static_cast<StreamLink*>(user)->stream->Read(buffer, count);
}

sf_count_t LinkWrite(const void* buffer, sf_count_t count, void* user)
{
    auto* link = static_cast<StreamLink*>(user);
    int64_t written = link->stream->Write(buffer, count);
    // A partial write counts as a failure too: 100 bytes taken out of 512 sets the flag.
    if (written != count)
        link->writeFailed = true;
    return written;
}

sf_count_t LinkTell(void* user)
{
    return static_cast<StreamLink*>(user)->stream->Tell();
}

// libsndfile copies this table while opening, so callers may keep it in a local variable. The
// StreamLink passed beside it is kept by pointer and must live as long as the handle.
SF_VIRTUAL_IO StreamIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = &LinkLength;
    io.seek = &LinkSeek;
    io.read = &LinkRead;
    io.write = &LinkWrite;
    io.tell = &LinkTell;
    return io;
}

AudioEncoding EncodingOf(int format)
{
    // The mask drops the container and byte-order bits, so big-endian and little-endian 16-bit
    // data both give PCM_16.
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
        return AudioEncoding::PCM_S8;
    case SF_FORMAT_PCM_U8:
        return AudioEncoding::PCM_U8;
    case SF_FORMAT_PCM_16:
        return AudioEncoding::PCM_16;
    case SF_FORMAT_PCM_24:
        return AudioEncoding::PCM_24;
    case SF_FORMAT_PCM_32:
        return AudioEncoding::PCM_32;
    case SF_FORMAT_FLOAT:
        return AudioEncoding::FLOAT32;
    case SF_FORMAT_DOUBLE:
        return AudioEncoding::FLOAT64;
    case SF_FORMAT_ULAW:
        return AudioEncoding::ULAW;
    case SF_FORMAT_ALAW:
        return AudioEncoding::ALAW;
    default:
        return AudioEncoding::UNSUPPORTED;
    }
}

bool ContainerMatches(AudioContainer container, int format)
{
    int type = format & SF_FORMAT_TYPEMASK;
    switch (container)
    {
    case AudioContainer::WAV:
        // libsndfile reports WAV files with the extensible header as a separate type; both are the
        // same container here.
        return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
    case AudioContainer::AIFF:
        return type == SF_FORMAT_AIFF;
    case AudioContainer::SND:
        return type == SF_FORMAT_AU;
    default:
        return false;
    }
}

// Whether the probed header names an encoding the engine takes, before any
// decoder sees the file; a name for the message otherwise.
bool ProbedEncodingAccepted(const AudioProbe& probe, std::string& detail)
{
    char text[96];
    switch (probe.container)
    {
    case AudioContainer::WAV:
        // The depth is tested as a range, so 12-bit PCM passes here and the decoder's reported
        // encoding settles the storage size later. The tags below it are tied to exact depths: 3
        // is float, 6 and 7 are A-law and mu-law.
        if (probe.codec == 1 && probe.bitsPerSample >= 1 && probe.bitsPerSample <= 32)
            return true;
        if (probe.codec == 3 && (probe.bitsPerSample == 32 || probe.bitsPerSample == 64))
            return true;
        if ((probe.codec == 6 || probe.codec == 7) && probe.bitsPerSample == 8)
            return true;
        std::snprintf(text, sizeof text, "WAV format tag 0x%04X with %d bits per sample", probe.codec,
                      probe.bitsPerSample);
        break;
    case AudioContainer::AIFF: {
        uint32_t c = probe.codec;
        bool pcm = c == Code("NONE") || c == Code("twos") || c == Code("sowt");
        if (pcm && probe.bitsPerSample >= 1 && probe.bitsPerSample <= 32)
            return true;
        // The depth is not tested for these, because the compression code already fixes the sample
        // size.
        if (c == Code("fl32") || c == Code("FL32") || c == Code("fl64") || c == Code("FL64") || c == Code("ulaw") ||
            c == Code("ULAW") || c == Code("alaw") || c == Code("ALAW"))
            return true;
        char name[5] = {};
        for (int i = 0; i < 4; ++i)
        {
            // Unpacks in the order Code packs: i = 0 shifts by 24 and yields the first character.
            // Unprintable bytes become '?' to keep the message readable.
            char ch = static_cast<char>((c >> (24 - 8 * i)) & 0xFF);
            name[i] = ch >= 32 && ch < 127 ? ch : '?';
        }
        std::snprintf(text, sizeof text, "AIFF compression '%s' with %d bits per sample", name, probe.bitsPerSample);
        break;
    }
    case AudioContainer::SND:
        if ((probe.codec >= 1 && probe.codec <= 7) || probe.codec == 27)
            return true;
        std::snprintf(text, sizeof text, "SND encoding %u", probe.codec);
        break;
    default:
        std::snprintf(text, sizeof text, "unknown container");
        break;
    }
    // Reached on refusal alone; the accepting paths return earlier and leave detail untouched.
    detail = text;
    return false;
}

} // namespace

// Size of one sample of one channel. UNSUPPORTED gives 0, so a caller that divides by the result
// must rule it out first.
int32_t EncodingBytes(AudioEncoding encoding) noexcept
{
    switch (encoding)
    {
    case AudioEncoding::PCM_S8:
    case AudioEncoding::PCM_U8:
    case AudioEncoding::ULAW:
    case AudioEncoding::ALAW:
        return 1;
    case AudioEncoding::PCM_16:
        return 2;
    case AudioEncoding::PCM_24:
        return 3;
    case AudioEncoding::PCM_32:
    case AudioEncoding::FLOAT32:
        return 4;
    case AudioEncoding::FLOAT64:
        return 8;
    default:
        return 0;
    }
}

struct AudioFileReader::Impl
{
    // libsndfile holds the address of this member while the file is open. It sits in the
    // heap-allocated Impl, so that address stays fixed.
    StreamLink link;
    SNDFILE* file = nullptr;
};

AudioFileReader::AudioFileReader() : impl(std::make_unique<Impl>()) {}

AudioFileReader::~AudioFileReader()
{
    Close();
}

bool AudioFileReader::IsOpen() const noexcept
{
    return impl->file != nullptr;
}

// Does nothing harmful on a closed reader, which lets Open and its failure paths call it freely.
// The handle is closed before the link is reset, since libsndfile may still use the callbacks
// while closing.
void AudioFileReader::Close() noexcept
{
    if (impl->file != nullptr)
        sf_close(impl->file);
    impl->file = nullptr;
    impl->link = StreamLink{};
}

AudioStatus AudioFileReader::Open(AudioByteStream& stream, AudioFileInfo& info, std::string& detail)
{
    Close();
    // info is reset here and filled after the last check, so a failed open leaves it at its
    // defaults.
    info = AudioFileInfo{};
    AudioProbe probe;
    AudioStatus status = ProbeAudioStream(stream, probe, detail);
    if (status != AudioStatus::OK)
        return status;
    if (!ProbedEncodingAccepted(probe, detail))
        return AudioStatus::UNSUPPORTED_ENCODING;
    // Probing has moved the stream, and the decoder has to see the header from its first byte.
    if (stream.Seek(0, AudioByteStream::FROM_START) != 0)
    {
        detail = "cannot return to the start of the file";
        return AudioStatus::READ_FAILED;
    }

    impl->link.stream = &stream;
    SF_VIRTUAL_IO io = StreamIo();
    SF_INFO sfInfo{};
    impl->file = sf_open_virtual(&io, SFM_READ, &sfInfo, &impl->link);
    if (impl->file == nullptr)
    {
        // With no handle to ask, a null argument fetches the error of the failed open.
        detail = std::string("the decoder refuses the file: ") + sf_strerror(nullptr);
        while (!detail.empty() && (detail.back() == '.' || detail.back() == ' '))
            detail.pop_back();
        Close();
        return AudioStatus::CORRUPT;
    }

    AudioEncoding encoding = EncodingOf(sfInfo.format);
    int32_t sampleBytes = EncodingBytes(encoding);
    if (encoding == AudioEncoding::UNSUPPORTED)
    {
        detail = "the decoder reports an encoding the engine does not take";
        Close();
        return AudioStatus::UNSUPPORTED_ENCODING;
    }
    if (!ContainerMatches(probe.container, sfInfo.format) || sfInfo.channels != probe.channels ||
        sfInfo.samplerate != probe.sampleRate || sfInfo.frames < 0)
    {
        detail = "the decoder reads the header differently (container, channels or rate)";
        Close();
        return AudioStatus::CORRUPT;
    }
    // Whole frames that fit in the sound data; a partial frame at the end is dropped. With 1002
    // bytes of 16-bit stereo, 1002 / (2 * 2) gives 250, so a header declaring 251 frames is
    // refused. Widening to 64 bits comes before the multiplication. The UNSUPPORTED test above
    // keeps sampleBytes from being 0.
    int64_t holdable = probe.dataBytes / (int64_t(sampleBytes) * probe.channels);
    if (sfInfo.frames > holdable)
    {
        char text[160];
        std::snprintf(text, sizeof text, "%lld frames declared, the %lld bytes of sound data hold %lld",
                      (long long)sfInfo.frames, (long long)probe.dataBytes, (long long)holdable);
        detail = text;
        Close();
        return AudioStatus::CORRUPT;
    }

    info.container = probe.container;
    info.encoding = encoding;
    info.frames = sfInfo.frames;
    info.channels = sfInfo.channels;
    info.sampleRate = sfInfo.samplerate;

    SF_INSTRUMENT instrument{};
    if (sf_command(impl->file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
    {
        if (instrument.basenote >= 0)
            info.rootKey = instrument.basenote;
        // The count comes from the file, so it is bounded before it indexes the loop arrays.
        int32_t count = std::clamp(instrument.loop_count, 0, AUDIO_MAX_LOOPS);
        for (int32_t i = 0; i < count; ++i)
        {
            const auto& source = instrument.loops[i];
            // Unusable loops are skipped and the kept ones packed together, as loopCount advances
            // for kept loops alone. The end is one past the last frame: with 1000 frames, 200 to
            // 1000 is kept, while 200 to 1001 and 300 to 300 are dropped.
            if (source.mode == SF_LOOP_NONE || source.start >= source.end || int64_t(source.end) > info.frames)
                continue;
            AudioLoop& loop = info.loops[info.loopCount++];
            loop.start = source.start;
            loop.end = source.end;
            // A count too large for int32_t becomes 0 instead of turning negative.
            loop.count = source.count > 0x7FFFFFFF ? 0 : static_cast<int32_t>(source.count);
            loop.alternating = source.mode == SF_LOOP_ALTERNATING;
        }
    }
    return AudioStatus::OK;
}

// Counts are in frames, so the buffer needs frames * channels samples. The result may be smaller
// than asked near the end of the data, and is 0 when closed.
int64_t AudioFileReader::ReadShort(int16_t* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_readf_short(impl->file, interleaved, frames) : 0;
}

// Integer samples are scaled to the full 32-bit range: a 16-bit 0x1234 arrives as 0x12340000.
int64_t AudioFileReader::ReadInt(int32_t* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_readf_int(impl->file, interleaved, frames) : 0;
}

// Integer data is normalised to the range -1 to 1, so a 16-bit 16384 arrives as 0.5.
int64_t AudioFileReader::ReadFloat(float* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_readf_float(impl->file, interleaved, frames) : 0;
}

bool AudioFileReader::SeekFrame(int64_t frame) noexcept
{
    // sf_seek returns the new position or -1, so comparing with the request catches failure.
    return impl->file != nullptr && sf_seek(impl->file, frame, SEEK_SET) == frame;
}

struct AudioFileWriter::Impl
{
    StreamLink link;
    SNDFILE* file = nullptr;
};

AudioFileWriter::AudioFileWriter() : impl(std::make_unique<Impl>()) {}

AudioFileWriter::~AudioFileWriter()
{
    // The result is lost here; a caller who needs to know whether the file was completed calls
    // Close itself.
    Close();
}

AudioStatus AudioFileWriter::OpenWav(AudioByteStream& stream, AudioEncoding encoding, int32_t channels,
                                     int32_t sampleRate, const AudioLoop* loops, int32_t loopCount,
                                     std::string& detail)
{
    Close();
    int subFormat = encoding == AudioEncoding::PCM_16   ? SF_FORMAT_PCM_16
                    : encoding == AudioEncoding::PCM_24 ? SF_FORMAT_PCM_24
                    : encoding == AudioEncoding::FLOAT32 ? SF_FORMAT_FLOAT
                                                         : 0;
    // Zero marks an encoding this writer does not produce. The test runs before the stream is
    // handed over, so nothing has been written to it.
    if (subFormat == 0)
    {
        detail = "WAV files are written as 16-bit, 24-bit or float data only";
        return AudioStatus::UNSUPPORTED_ENCODING;
    }
    if (channels < 1 || channels > 2 || sampleRate < 1 || sampleRate > AUDIO_MAX_SAMPLE_RATE)
    {
        detail = "channels or rate outside what the engine writes";
        return AudioStatus::UNSUPPORTED_CHANNELS;
    }
    SF_INFO sfInfo{};
    sfInfo.channels = channels;
    sfInfo.samplerate = sampleRate;
    sfInfo.format = SF_FORMAT_WAV | subFormat;
    impl->link.stream = &stream;
    SF_VIRTUAL_IO io = StreamIo();
    impl->file = sf_open_virtual(&io, SFM_WRITE, &sfInfo, &impl->link);
    if (impl->file == nullptr)
    {
        detail = std::string("the encoder cannot start: ") + sf_strerror(nullptr);
        // Reset by hand, because Close returns early without a handle and would leave the stream
        // pointer behind.
        impl->link = StreamLink{};
        return AudioStatus::READ_FAILED;
    }
    // libsndfile adds a PEAK chunk to float files by default, and that chunk carries a timestamp.
    // The command has to come before the first audio write.
    sf_command(impl->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (loops != nullptr && loopCount > 0)
    {
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.velocity_lo = 1;
        instrument.velocity_hi = 127;
        instrument.key_lo = 0;
        instrument.key_hi = 127;
        for (int32_t i = 0; i < loopCount && instrument.loop_count < AUDIO_MAX_LOOPS; ++i)
        {
            const AudioLoop& loop = loops[i];
            // libsndfile stores loop points in 32 bits, so a larger end is skipped; start is below
            // end and then fits as well. The final length is unknown at this point, so keeping
            // loops within the written frames is up to the caller.
            if (loop.start < 0 || loop.end <= loop.start || loop.end > 0xFFFFFFFFLL)
                continue;
            auto& target = instrument.loops[instrument.loop_count++];
            target.mode = loop.alternating ? SF_LOOP_ALTERNATING : SF_LOOP_FORWARD;
            target.start = static_cast<uint32_t>(loop.start);
            target.end = static_cast<uint32_t>(loop.end);
            target.count = static_cast<uint32_t>(loop.count < 0 ? 0 : loop.count);
        }
        // Sent before any audio, while the header can still take the chunk. If every loop was
        // skipped, no instrument data is written.
        if (instrument.loop_count > 0)
            sf_command(impl->file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    return AudioStatus::OK;
}

int64_t AudioFileWriter::WriteShort(const int16_t* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_writef_short(impl->file, interleaved, frames) : 0;
}

// Samples use the full 32-bit range, the counterpart of ReadInt: for a PCM_24 file, 0x12345600 is
// stored as 0x123456.
int64_t AudioFileWriter::WriteInt(const int32_t* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_writef_int(impl->file, interleaved, frames) : 0;
}

int64_t AudioFileWriter::WriteFloat(const float* interleaved, int64_t frames) noexcept
{
    return impl->file != nullptr && frames > 0 ? sf_writef_float(impl->file, interleaved, frames) : 0;
}

bool AudioFileWriter::Close() noexcept
{
    if (impl->file == nullptr)
        return false;
    // The order matters: sf_close may still flush data and update the header through LinkWrite, so
    // writeFailed is read after it. Closing a writer that is not open returns false, including a
    // second Close after a good one.
    bool good = sf_close(impl->file) == 0 && !impl->link.writeFailed;
    impl->file = nullptr;
    impl->link = StreamLink{};
    return good;
}

} // namespace platform
