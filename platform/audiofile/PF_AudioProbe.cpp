/*
 * Recognises a WAV, AIFF or SND file from its first 24 bytes and collects the format and the place
 * and size of the sound data without decoding a sample. ProbeAudioStream picks the container and
 * byte order, then hands over to one function per container: WAV and AIFF walk their chunk list
 * through ReadAt, SND needs nothing beyond the 24 bytes. They write straight into the caller's
 * probe, so after a failure it may hold the fields read up to then. Errors leave through Fail, and
 * CheckCommon has to pass before OK. Sizes are widened to 64 bits before arithmetic, so 32-bit
 * fields cannot wrap.
 */
#include "platform/audiofile/PF_AudioProbe.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace platform
{

namespace
{

// Packs the first letter highest, as Get32 does with bigEndian true, so codes compare as integers:
// Code("RIFF") is 0x52494646. The parameter takes only arrays of five chars, so a literal of
// another length does not compile.
constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

uint32_t Get32(const uint8_t* p, bool bigEndian)
{
    // Each byte is widened to unsigned 32 bits before its shift; as an int, a top byte of 0x80 or
    // more would reach the sign bit.
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3])
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

uint16_t Get16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}

// A four-character code as printable text for messages.
std::string CodeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        char c = static_cast<char>((code >> shift) & 0xFF);
        // Bytes of 0x80 and above become '?' whether char is signed (negative, so below 32) or
        // unsigned (above 126).
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Returns the status it is given, so a caller can report and leave in one statement. Text past 255
// characters is cut off. Variadic arguments are not converted to the format's types, which is why
// callers cast 64-bit values to long long.
AudioStatus Fail(std::string& detail, AudioStatus status, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    detail = text;
    return status;
}

// A short read counts as failure, so true means that the whole buffer was filled.
bool ReadAt(AudioByteStream& stream, int64_t position, void* buffer, int64_t count)
{
    return stream.Seek(position, AudioByteStream::FROM_START) == position && stream.Read(buffer, count) == count;
}

// The 80-bit extended float of an AIFF sample rate; NaN for infinities and
// NaNs.
double Extended80(const uint8_t* p)
{
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | p[i];
    if (exponent == 0x7FFF)
        return NAN;
    // The mantissa carries its integer bit at bit 63, hence the extra 63. For 44100 Hz the
    // exponent is 16398 and the mantissa 0xAC44 shifted up by 48; 16398 - 16383 - 63 is -48, which
    // brings it back to 44100.
    double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -value : value;
}

// ProbeAiff calls this before its frame arithmetic, so the channel count multiplied there is
// positive.
AudioStatus CheckCommon(AudioProbe& probe, std::string& detail)
{
    if (probe.channels <= 0)
        return Fail(detail, AudioStatus::CORRUPT, "the header declares no channels");
    if (probe.sampleRate <= 0)
        return Fail(detail, AudioStatus::CORRUPT, "the header declares a sample rate of 0 Hz");
    return AudioStatus::OK;
}

// The end of the outer form: its declared end when that lies inside the
// file, else the file's end.
int64_t FormEnd(uint32_t formSize, int64_t length)
{
    // The form size counts from byte 8, so 36 puts the end at byte 44. A size below 4 cannot even
    // cover the form type and is ignored.
    int64_t declared = 8 + static_cast<int64_t>(formSize);
    return formSize >= 4 && declared <= length ? declared : length;
}

// Walks the chunks from byte 12, behind the form's id, size and type. 'fmt ' and 'data' may come
// in either order and other chunks are stepped over, so whether both were there is settled only
// after the loop.
AudioStatus ProbeWav(AudioByteStream& stream, int64_t length, const uint8_t* head, AudioProbe& probe,
                     std::string& detail)
{
    bool be = probe.bigEndian;
    int64_t end = FormEnd(Get32(head + 4, be), length);
    bool haveFormat = false;
    bool haveData = false;
    for (int64_t pos = 12; pos + 8 <= end;)
    {
        uint8_t header[8];
        if (!ReadAt(stream, pos, header, 8))
            return Fail(detail, AudioStatus::READ_FAILED, "cannot read the chunk header at byte %lld", (long long)pos);
        // Ids are characters in file order and read the same way in both byte orders; only numbers
        // follow be.
        uint32_t id = Get32(header, true);
        int64_t size = Get32(header + 4, be);
        int64_t body = pos + 8;
        bool essential = id == Code("fmt ") || id == Code("data");
        // The loop condition keeps end - body at zero or more. Past this test the whole chunk body
        // lies before end, so the offsets stored below need no check of their own.
        if (size > end - body)
        {
            if (!essential && haveFormat && haveData)
                break;
            return Fail(detail, AudioStatus::CORRUPT, "the '%s' chunk at byte %lld declares %lld bytes, only %lld follow",
                        CodeText(id).c_str(), (long long)pos, (long long)size, (long long)(end - body));
        }
        if (id == Code("fmt "))
        {
            if (haveFormat)
                return Fail(detail, AudioStatus::CORRUPT, "a second 'fmt ' chunk at byte %lld", (long long)pos);
            if (size < 16)
                return Fail(detail, AudioStatus::CORRUPT,
                            "the 'fmt ' chunk at byte %lld holds %lld bytes, at least 16 expected", (long long)pos,
                            (long long)size);
            uint8_t format[40] = {};
            // A 16-byte chunk leaves the rest of the buffer zero; bytes past 40 are not looked at.
            int64_t take = size < 40 ? size : 40;
            if (!ReadAt(stream, body, format, take))
                return Fail(detail, AudioStatus::READ_FAILED, "cannot read the 'fmt ' chunk at byte %lld", (long long)pos);
            probe.codec = Get16(format, be);
            probe.channels = Get16(format + 2, be);
            uint32_t rate = Get32(format + 4, be);
            // The file's rate is unsigned, and one such as 3000000000 would not fit the signed
            // field. -1 marks it until the test below reports the raw value.
            probe.sampleRate = rate > uint32_t(AUDIO_MAX_SAMPLE_RATE) ? -1 : static_cast<int32_t>(rate);
            probe.bitsPerSample = Get16(format + 14, be);
            if (probe.codec == 0xFFFE)
            {
                if (size < 40)
                    return Fail(detail, AudioStatus::CORRUPT,
                                "the extensible 'fmt ' chunk at byte %lld holds %lld bytes, 40 expected", (long long)pos,
                                (long long)size);
                // An extensible header keeps its sub-format identifier at byte 24, and the first
                // two bytes of that are the ordinary format tag.
                probe.codec = Get16(format + 24, be);
            }
            if (probe.sampleRate < 0)
                return Fail(detail, AudioStatus::CORRUPT, "the 'fmt ' chunk declares a sample rate of %u Hz", rate);
            haveFormat = true;
        }
        else if (id == Code("data"))
        {
            if (haveData)
                return Fail(detail, AudioStatus::CORRUPT, "a second 'data' chunk at byte %lld", (long long)pos);
            probe.dataOffset = body;
            probe.dataBytes = size;
            haveData = true;
        }
        // Chunks start on even offsets and the pad byte is not part of the size: a 7-byte body at
        // 20 is followed by a header at 28.
        pos = body + size + (size & 1);
    }
    if (!haveFormat)
        return Fail(detail, AudioStatus::CORRUPT, "no 'fmt ' chunk in the file");
    if (!haveData)
        return Fail(detail, AudioStatus::CORRUPT, "no 'data' chunk in the file");
    return CheckCommon(probe, detail);
}

// Bytes per sample of an AIFF compression type; 0 when not known here.
int32_t AiffSampleBytes(uint32_t codec, int32_t bits)
{
    // Integer samples fill whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, 20 bits take 3. The
    // other types have a fixed width whatever bit count the header declares.
    if (codec == Code("NONE") || codec == Code("twos") || codec == Code("sowt") || codec == Code("raw "))
        return (bits + 7) / 8;
    if (codec == Code("fl32") || codec == Code("FL32"))
        return 4;
    if (codec == Code("fl64") || codec == Code("FL64"))
        return 8;
    if (codec == Code("ulaw") || codec == Code("ULAW") || codec == Code("alaw") || codec == Code("ALAW"))
        return 1;
    return 0;
}

// The same walk as ProbeWav with big-endian numbers throughout. The frame count is compared with
// the sound data only after the loop, because 'SSND' may come before 'COMM'.
AudioStatus ProbeAiff(AudioByteStream& stream, int64_t length, const uint8_t* head, AudioProbe& probe,
                      std::string& detail)
{
    bool aifc = Get32(head + 8, true) == Code("AIFC");
    int64_t end = FormEnd(Get32(head + 4, true), length);
    bool haveCommon = false;
    bool haveSound = false;
    for (int64_t pos = 12; pos + 8 <= end;)
    {
        uint8_t header[8];
        if (!ReadAt(stream, pos, header, 8))
            return Fail(detail, AudioStatus::READ_FAILED, "cannot read the chunk header at byte %lld", (long long)pos);
        uint32_t id = Get32(header, true);
        int64_t size = Get32(header + 4, true);
        int64_t body = pos + 8;
        bool essential = id == Code("COMM") || id == Code("SSND");
        if (size > end - body)
        {
            if (!essential && haveCommon && haveSound)
                break;
            return Fail(detail, AudioStatus::CORRUPT, "the '%s' chunk at byte %lld declares %lld bytes, only %lld follow",
                        CodeText(id).c_str(), (long long)pos, (long long)size, (long long)(end - body));
        }
        if (id == Code("COMM"))
        {
            // AIFC adds a four-byte compression type to the 18 bytes of plain AIFF.
            int64_t need = aifc ? 22 : 18;
            if (haveCommon)
                return Fail(detail, AudioStatus::CORRUPT, "a second 'COMM' chunk at byte %lld", (long long)pos);
            if (size < need)
                return Fail(detail, AudioStatus::CORRUPT,
                            "the 'COMM' chunk at byte %lld holds %lld bytes, at least %lld expected", (long long)pos,
                            (long long)size, (long long)need);
            uint8_t common[22] = {};
            if (!ReadAt(stream, body, common, need))
                return Fail(detail, AudioStatus::READ_FAILED, "cannot read the 'COMM' chunk at byte %lld", (long long)pos);
            // The field is signed: 0xFFFF becomes -1, which CheckCommon refuses.
            probe.channels = static_cast<int16_t>(Get16(common, true));
            probe.declaredFrames = Get32(common + 2, true);
            probe.bitsPerSample = static_cast<int16_t>(Get16(common + 6, true));
            double rate = Extended80(common + 8);
            // Written as a negated range so that a NaN, which fails every comparison, is refused
            // too. Rates from 0.5 up round to at least 1.
            if (!(rate >= 0.5 && rate <= AUDIO_MAX_SAMPLE_RATE))
            {
                if (rate >= 0.0 && rate < 0.5)
                    return Fail(detail, AudioStatus::CORRUPT, "the header declares a sample rate of 0 Hz");
                return Fail(detail, AudioStatus::CORRUPT, "the 'COMM' chunk declares an unusable sample rate");
            }
            probe.sampleRate = static_cast<int32_t>(std::lround(rate));
            probe.codec = aifc ? Get32(common + 18, true) : Code("NONE");
            haveCommon = true;
        }
        else if (id == Code("SSND"))
        {
            if (haveSound)
                return Fail(detail, AudioStatus::CORRUPT, "a second 'SSND' chunk at byte %lld", (long long)pos);
            if (size < 8)
                return Fail(detail, AudioStatus::CORRUPT, "the 'SSND' chunk at byte %lld holds %lld bytes, at least 8 expected",
                            (long long)pos, (long long)size);
            uint8_t sound[8];
            if (!ReadAt(stream, body, sound, 8))
                return Fail(detail, AudioStatus::READ_FAILED, "cannot read the 'SSND' chunk at byte %lld", (long long)pos);
            int64_t offset = Get32(sound, true);
            if (offset > size - 8)
                return Fail(detail, AudioStatus::CORRUPT,
                            "the 'SSND' chunk at byte %lld puts its data %lld bytes in, past its end", (long long)pos,
                            (long long)offset);
            // The chunk opens with 8 bytes of its own, and offset counts from behind them. A size
            // of 1016 with an offset of 8 leaves 1000 bytes of sound, starting at body + 16.
            probe.dataOffset = body + 8 + offset;
            probe.dataBytes = size - 8 - offset;
            haveSound = true;
        }
        pos = body + size + (size & 1);
    }
    if (!haveCommon)
        return Fail(detail, AudioStatus::CORRUPT, "no 'COMM' chunk in the file");
    AudioStatus common = CheckCommon(probe, detail);
    if (common != AudioStatus::OK)
        return common;
    // A file of zero frames may lack the chunk; dataOffset and dataBytes then stay 0.
    if (!haveSound && probe.declaredFrames > 0)
        return Fail(detail, AudioStatus::CORRUPT, "no 'SSND' chunk for the %lld frames the 'COMM' chunk declares",
                    (long long)probe.declaredFrames);
    int32_t sampleBytes = AiffSampleBytes(probe.codec, probe.bitsPerSample);
    if (sampleBytes > 0)
    {
        // 1000 frames of 16-bit stereo need 4000 bytes, and surplus data is accepted. Frames stay
        // below 2^32, channels below 2^15 and sampleBytes at or below 2^12, so the product fits 64
        // bits. A compression type of unknown width skips the comparison.
        int64_t need = probe.declaredFrames * probe.channels * sampleBytes;
        if (need > probe.dataBytes)
            return Fail(detail, AudioStatus::CORRUPT,
                        "the 'COMM' chunk declares %lld frames (%lld bytes), the sound data hold %lld bytes",
                        (long long)probe.declaredFrames, (long long)need, (long long)probe.dataBytes);
    }
    return AudioStatus::OK;
}

// Relies on the caller having read all 24 bytes of head.
AudioStatus ProbeSnd(int64_t length, const uint8_t* head, AudioProbe& probe, std::string& detail)
{
    bool be = probe.bigEndian;
    int64_t offset = Get32(head + 4, be);
    int64_t size = Get32(head + 8, be);
    probe.codec = Get32(head + 12, be);
    uint32_t rate = Get32(head + 16, be);
    uint32_t channels = Get32(head + 20, be);
    if (offset < 24 || offset > length)
        return Fail(detail, AudioStatus::CORRUPT, "the header puts the sound data at byte %lld of %lld", (long long)offset,
                    (long long)length);
    // This value marks a size the writer did not state; the sound data then run to the end of the
    // file.
    if (size == 0xFFFFFFFF)
        size = length - offset;
    else if (size > length - offset)
        return Fail(detail, AudioStatus::CORRUPT, "the header declares %lld bytes of sound data at byte %lld, only %lld follow",
                    (long long)size, (long long)offset, (long long)(length - offset));
    // Rate and channels are tested while still unsigned, since the casts below could turn large
    // values negative.
    if (rate > uint32_t(AUDIO_MAX_SAMPLE_RATE))
        return Fail(detail, AudioStatus::CORRUPT, "the header declares a sample rate of %u Hz", rate);
    if (channels > 0xFFFF)
        return Fail(detail, AudioStatus::CORRUPT, "the header declares %u channels", channels);
    probe.dataOffset = offset;
    probe.dataBytes = size;
    probe.sampleRate = static_cast<int32_t>(rate);
    probe.channels = static_cast<int32_t>(channels);
    static const int32_t bits[] = {0, 8, 8, 16, 24, 32, 32, 64};
    // Encoding 3, for example, gives 16 bits. A width of 0 means not known here and is no error.
    probe.bitsPerSample = probe.codec < 8 ? bits[probe.codec] : probe.codec == 27 ? 8 : 0;
    return CheckCommon(probe, detail);
}

} // namespace

AudioStatus ProbeAudioStream(AudioByteStream& stream, AudioProbe& probe, std::string& detail)
{
    // Fields that a container does not supply keep their defaults, such as declaredFrames at -1
    // for WAV and SND.
    probe = AudioProbe{};
    detail.clear();
    int64_t length = stream.Length();
    // Zero-filled, so that the bytes a short file lacks cannot match a code by chance.
    uint8_t head[24] = {};
    int64_t got = stream.Seek(0, AudioByteStream::FROM_START) == 0 ? stream.Read(head, length < 24 ? length : 24) : 0;
    uint32_t id = Get32(head, true);
    uint32_t form = Get32(head + 8, true);
    bool riff = id == Code("RIFF") || id == Code("RIFX");
    bool iff = id == Code("FORM") && (form == Code("AIFF") || form == Code("AIFC"));
    bool snd = id == Code(".snd") || id == Code("dns.");
    // A known id with too few bytes behind it is CORRUPT, not NOT_AUDIO: an 8-byte file starting
    // with 'RIFF' ends before its form type. iff needs no length test, because form can match only
    // when 12 bytes were read.
    if (got >= 4 && ((riff && got >= 12 && form == Code("WAVE")) || iff || snd))
    {
        if (got < (snd ? 24 : 12))
            return Fail(detail, AudioStatus::CORRUPT, "the file ends inside its %lld-byte header", (long long)got);
    }
    else if (riff && got >= 12)
        return Fail(detail, AudioStatus::NOT_AUDIO, "a RIFF file of type '%s', not WAVE", CodeText(form).c_str());
    else if (riff || (id == Code("FORM") && got < 12))
        return Fail(detail, AudioStatus::CORRUPT, "the file ends inside its %lld-byte header", (long long)got);
    else
        return Fail(detail, AudioStatus::NOT_AUDIO, "not a WAV, AIFF or SND file");

    if (riff)
    {
        probe.container = AudioContainer::WAV;
        probe.bigEndian = id == Code("RIFX");
        return ProbeWav(stream, length, head, probe, detail);
    }
    if (iff)
    {
        probe.container = AudioContainer::AIFF;
        probe.bigEndian = true;
        return ProbeAiff(stream, length, head, probe, detail);
    }
    probe.container = AudioContainer::SND;
    // 'dns.' is '.snd' with its bytes reversed, so the header's numbers are little-endian as well.
    probe.bigEndian = id == Code(".snd");
    return ProbeSnd(length, head, probe, detail);
}

} // namespace platform
