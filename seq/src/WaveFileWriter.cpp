/*
 * Writes blocks of float samples as a RIFF WAVE file. Open reads the format record, which must be
 * filled in beforehand, checks that it fits the header, writes the header and picks a converter
 * for the bit depth. Write turns a block into interleaved bytes in a reused buffer and hands them
 * to the data chunk at the byte offset of its frame; Close goes back and writes the header again
 * with the data chunk in place. The first failure is kept until a new file is opened and makes
 * Close return false.
 */
#include "seq/src/WaveFileWriter.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_FileStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Path.h"
#include "seq/src/SampleConvertKernels.h"
#include "seq/src/SampleConvertScalar.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Largest data size a RIFF header can state: its RIFF size, 36 + data size,
// must fit 32 bits.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

// The end of the stream counts as usable, since that is where a growing file is written.
bool Good(GP_Stream& stream)
{
    return stream.GetState() == GP_Stream::OPEN || stream.GetState() == GP_Stream::AT_END;
}

using sampleconvert::Clamp;
using sampleconvert::RoundNearest;

// One converter per depth; Store writes one clamped sample and returns the
// next output position. A channel the block lacks is silence.
template <typename Store>
void Convert(uint8_t* out, const AudioBlock& block, uint32_t channels, Store store)
{
    constexpr uint32_t MOST_CHANNELS = 64;
    static const float SILENCE[1] = {0.0f};
    const float* sources[MOST_CHANNELS];
    uint32_t steps[MOST_CHANNELS];
    // Channels past the 64th still get their bytes in each frame, as silence, so the frame keeps
    // the size the header states.
    const uint32_t kept = channels < MOST_CHANNELS ? channels : MOST_CHANNELS;
    for (uint32_t channel = 0; channel < kept; ++channel)
    {
        const bool present =
            channel < block.channelCount && block.channels != nullptr && block.channels[channel] != nullptr;
        sources[channel] = present ? block.channels[channel] : SILENCE;
        // A step of 0 keeps a missing channel on the single element of SILENCE for every frame; a
        // step of 1 walks through real samples.
        steps[channel] = present ? 1 : 0;
    }
    for (uint32_t frame = 0; frame < block.frameCount; ++frame)
    {
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            const float sample = channel < kept ? sources[channel][frame * steps[channel]] : 0.0f;
            out = store(out, Clamp(sample));
        }
    }
}

void Convert8(uint8_t* out, const AudioBlock& block, uint32_t channels)
{
    Convert(out, block, channels, [](uint8_t* p, double c) {
        *p = static_cast<uint8_t>(RoundNearest((c + 1.0) * 127.0));
        return p + 1;
    });
}

void Convert16(uint8_t* out, const AudioBlock& block, uint32_t channels)
{
    // Two channels the block has: the kernel, the same bytes as below.
    static const SampleConvertKernels& kernels =
        sampleConvertVectorKernels.stereo16 != nullptr ? sampleConvertVectorKernels : sampleConvertPlainKernels;
    // Mono, wider layouts and stereo with a missing channel take the general path below, which
    // fills the gaps with silence; the kernel reads both channels without such a test.
    if (channels == 2 && block.channelCount >= 2 && block.channels != nullptr && block.channels[0] != nullptr &&
        block.channels[1] != nullptr)
    {
        kernels.stereo16(block.channels[0], block.channels[1], out, block.frameCount);
        return;
    }
    Convert(out, block, channels, [](uint8_t* p, double c) {
        const auto v = static_cast<int16_t>(RoundNearest(c * 32767.0));
        // The low byte goes first whatever the machine's own byte order: -1.0 gives -32767, which
        // is 0x8001 and is stored as 01 80.
        const auto u = static_cast<uint16_t>(v);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        return p + 2;
    });
}

void Convert24(uint8_t* out, const AudioBlock& block, uint32_t channels)
{
    Convert(out, block, channels, [](uint8_t* p, double c) {
        double scaled = RoundNearest(c * 2147483648.0);
        // Full scale lands one past the 32-bit range: 1.0 scales to 2147483648, is held at
        // 2147483647 and becomes 8388607 after the shift. At the other end, -1.0 gives -8388608
        // and needs no limit.
        if (scaled > 2147483647.0)
            scaled = 2147483647.0;
        const auto v = static_cast<int32_t>(scaled) >> 8;
        const auto u = static_cast<uint32_t>(v);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
        return p + 3;
    });
}

void ConvertFloat(uint8_t* out, const AudioBlock& block, uint32_t channels)
{
    Convert(out, block, channels, [](uint8_t* p, double c) {
        const auto f = static_cast<float>(c);
        uint32_t bits = 0;
        // Copies the bit pattern without converting the value, so 1.0 is 0x3F800000 and is stored
        // as 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        p[0] = static_cast<uint8_t>(bits);
        p[1] = static_cast<uint8_t>(bits >> 8);
        p[2] = static_cast<uint8_t>(bits >> 16);
        p[3] = static_cast<uint8_t>(bits >> 24);
        return p + 4;
    });
}
} // namespace

bool WaveFileWriter::BytesPerSample(uint32_t bits, uint32_t& bytes)
{
    switch (bits)
    {
    case 8:
    case 16:
    case 24:
    case 32:
        bytes = bits / 8;
        return true;
    // Twenty bits do not fill whole bytes, so they take three and share the converter for 24 bits.
    case 20:
        bytes = 3;
        return true;
    default:
        return false;
    }
}

WaveFileWriter::WaveFileWriter()
{
    format = AudioFormatRecord{};
}

// Completes the header of a file left open, but the result is lost; call Close directly to learn
// whether the file was written in full.
WaveFileWriter::~WaveFileWriter()
{
    if (IsOpen())
        Close();
}

// Keeps the first reason, as later failures often follow from it, and returns false so that
// callers can return the call itself.
bool WaveFileWriter::Fail(const std::string& why)
{
    if (!failed)
        error = why;
    failed = true;
    return false;
}

// Leaves failed as it was, so a refused second Open does not make the running file's Close report
// a failure.
bool WaveFileWriter::RefuseWhileOpen()
{
    // The file being written stays as it is: its failure state is its own.
    if (!failed)
        error = "the writer is open already";
    return false;
}

bool WaveFileWriter::Open(GP_Stream* stream, bool flag, bool ownsStream)
{
    if (IsOpen())
    {
        // An owned stream is taken over even when refused, so it is deleted here, unless it is the
        // very stream being written.
        if (ownsStream && stream != GetStream())
            delete stream;
        return RefuseWhileOpen();
    }
    failed = false;
    error.clear();
    if (stream == nullptr)
        return Fail("no stream to write to");
    AudioFileWriter::AttachStream(stream, flag, ownsStream);
    // Anything that stops Open lets the stream go again.
    auto refuse = [this](const std::string& why) {
        Fail(why);
        // The data stream is built on the attached stream, so it goes before the stream is let go.
        data.reset();
        AudioFileWriter::DetachStream();
        return false;
    };
    if (!Good(*stream))
        return refuse("the stream is not open");

    uint32_t bytesPerSample = 0;
    if (!BytesPerSample(format.bitsPerSample, bytesPerSample))
        return refuse("no sample converter for " + std::to_string(format.bitsPerSample) + " bits");
    // The first limit also keeps the product from overflowing. At 16 bits the block size allows up
    // to 32767 channels, which is 65534 bytes a frame.
    if (format.channels == 0 || format.channels > 0xFFFF || format.channels * bytesPerSample > 0xFFFF)
        return refuse("channel count " + std::to_string(format.channels) + " does not fit the header");
    if (format.sampleRate == 0 ||
        static_cast<uint64_t>(format.sampleRate) * format.channels * bytesPerSample > 0xFFFFFFFFull)
        return refuse("sample rate " + std::to_string(format.sampleRate) + " does not fit the header");

    try
    {
        data = std::make_unique<GP_DataStream>(stream);
        data->SetByteOrder(1);
        headerStart = stream->Tell();
        if (headerStart < 0)
            return refuse("the stream cannot tell its position");

        form = RiffFormChunk();
        form.SetId(RiffId('R', 'I', 'F', 'F'));
        form.SetFormType(RiffId('W', 'A', 'V', 'E'));
        auto fmt = std::make_unique<RiffFormatChunk>();
        fmt->formatTag = format.bitsPerSample == 32 ? RiffFormatChunk::TAG_IEEE_FLOAT : RiffFormatChunk::TAG_PCM;
        fmt->channels = static_cast<uint16_t>(format.channels);
        fmt->sampleRate = format.sampleRate;
        fmt->bitsPerSample = static_cast<uint16_t>(format.bitsPerSample);
        // For 16-bit stereo at 48000 frames a second this gives 4 bytes a frame and a byte rate of
        // 192000.
        fmt->blockAlign = static_cast<uint16_t>(format.channels * bytesPerSample);
        fmt->byteRate = fmt->sampleRate * fmt->blockAlign;
        // A plain pointer to a chunk the form owns; it is good only while the form keeps that
        // chunk.
        formatChunk = fmt.get();
        form.InsertChunk(0, std::move(fmt));
        bytesPerFrame = formatChunk->blockAlign;

        // The first 36 bytes, then room for the data chunk's id and size.
        if (!form.Write(*data))
            return refuse("the header could not be written");
        // The 36 bytes are 12 for the RIFF header and 24 for the format chunk. Skipping 8 more
        // puts the first sample at headerStart + 44, and the data chunk is bound at that position.
        stream->Seek(8, GP_Stream::FROM_CURRENT);
        if (!Good(*stream) || stream->Tell() != headerStart + 44)
            return refuse("the stream could not seek past the header");

        auto chunk = std::make_unique<RiffDataChunk>();
        if (!chunk->Bind(data.get()))
            return refuse("the stream cannot tell its position");
        dataChunk = chunk.get();
        form.InsertChunk(1, std::move(chunk));
    }
    catch (const std::bad_alloc&)
    {
        return refuse("out of memory");
    }

    switch (format.bitsPerSample)
    {
    case 8:
        converter = &Convert8;
        break;
    case 16:
        converter = &Convert16;
        break;
    case 20:
    case 24:
        converter = &Convert24;
        break;
    default:
        converter = &ConvertFloat;
        break;
    }
    blockPosition = 0;
    return true;
}

bool WaveFileWriter::OpenFile(const GP_Path& path)
{
    if (IsOpen())
        return RefuseWhileOpen();
    GP_Path target(path);
    if (target.GetKind() == GP_Path::KIND_NONE)
        target.SetKind(GP_Path::KIND_FILE);
    if (target.GetFileType() == nullptr)
        target.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    auto file = std::make_unique<GP_FileStream>();
    if (!file->Open(target, GP_Stream::WRITE))
    {
        // No file is open here, so an earlier file's failure is cleared; otherwise Fail would keep
        // the old message.
        failed = false;
        return Fail("cannot create " + path.GetText());
    }
    // Open takes the stream over, also when it refuses the format, so nothing is left to free
    // here.
    return Open(file.release(), true, true);
}

int32_t WaveFileWriter::SetPosition(uint32_t frameIndex)
{
    blockPosition = frameIndex;
    return 1;
}

// Writes the block at the given frame and returns its full frame count, or 0 on failure or for an
// empty block. The position used by WriteBlock is left alone.
uint32_t WaveFileWriter::Write(const AudioBlock& block, uint32_t frameIndex)
{
    if (!IsOpen() || converter == nullptr)
    {
        Fail("the writer is not open");
        return 0;
    }
    if (block.frameCount == 0)
        return 0;
    const uint64_t needed = static_cast<uint64_t>(bytesPerFrame) * block.frameCount;
    const uint64_t offset = static_cast<uint64_t>(bytesPerFrame) * frameIndex;
    // The sums are made in 64 bits. The second limit keeps the end of the file within signed
    // 32-bit positions, and together they make the casts to 32 bits below lossless.
    if (offset + needed > MAX_DATA_BYTES || headerStart + 44 + offset + needed > 0x7FFFFFFFull)
    {
        Fail("the data would pass the size limit of a WAV file");
        return 0;
    }
    try
    {
        if (buffer.size() < needed)
        {
            // The old samples are not needed, so their memory is given up before the larger block
            // is asked for, rather than holding and copying both.
            buffer.clear();
            buffer.shrink_to_fit();
            buffer.resize(static_cast<size_t>(needed));
        }
    }
    catch (const std::bad_alloc&)
    {
        Fail("out of memory");
        return 0;
    }
    converter(buffer.data(), block, format.channels);
    // The buffer may be larger than this block after an earlier, longer one, so only the needed
    // bytes are passed.
    if (!dataChunk->WriteData(buffer.data(), static_cast<uint32_t>(offset), static_cast<uint32_t>(needed)))
    {
        Fail("the stream refused a seek or a write at frame " + std::to_string(frameIndex));
        return 0;
    }
    return block.frameCount;
}

uint32_t WaveFileWriter::WriteBlock(const AudioBlock& block)
{
    const uint32_t written = Write(block, blockPosition);
    // Moves on only by what was written, so after a failure the next block goes to the same frame.
    blockPosition += written;
    return written;
}

// Close leaves the chunk in place, so the size can still be read after it.
uint32_t WaveFileWriter::DataBytes() const
{
    return dataChunk != nullptr ? dataChunk->GetSize() : 0;
}

bool WaveFileWriter::Close()
{
    if (!IsOpen())
    {
        AudioFileWriter::DetachStream();
        return false;
    }
    GP_Stream& stream = *GetStream();
    bool headerWritten = false;
    // Goes back to where Open began, which need not be the start of the stream.
    stream.Seek(static_cast<int32_t>(headerStart), GP_Stream::FROM_START);
    if (Good(stream) && stream.Tell() == headerStart)
        headerWritten = form.Write(*data);
    if (!headerWritten)
        Fail("the final header could not be written");
    data.reset();
    AudioFileWriter::DetachStream();
    converter = nullptr;
    // Also false when an earlier Write failed, even if the header itself went out well.
    return !failed;
}
