#pragma once

// A first look at an audio file's header before any decoder sees it.
//
// The probe walks the container's chunk structure itself (RIFF/RIFX WAVE,
// FORM AIFF/AIFC, the .snd header of Sun/NeXT files) and checks every size,
// offset and count it reads against the bytes that are really there, so
// that a truncated or hostile file is refused with a message that names the
// position and what was expected, before memory is sized from it. It only
// describes the file; decoding is the reader's (PF_AudioFile.h).
//
// Leniency: the outer form size may disagree with the file (many writers get
// it wrong), and a damaged chunk after both the format and the sound data
// ends the walk without harm; the format chunk and the sound data must be
// whole.

#include "platform/audiofile/PF_AudioStream.h"

#include <cstdint>
#include <string>

namespace platform
{

enum class AudioContainer : int32_t
{
    UNKNOWN = 0,
    WAV = 1,  // RIFF WAVE, and its big-endian form RIFX
    AIFF = 2, // FORM AIFF and FORM AIFC
    SND = 3,  // Sun/NeXT ".snd" (either byte order)
};

// Outcomes of the audio-file layer, shared by probe, reader and writer.
enum class AudioStatus : int32_t
{
    OK = 0,
    NOT_AUDIO = 1,            // not one of the containers above
    UNSUPPORTED_ENCODING = 2, // a codec or sample width the engine does not take
    UNSUPPORTED_CHANNELS = 3, // more channels than the engine holds
    CORRUPT = 4,              // the structure does not hold together
    READ_FAILED = 5,          // the stream gave fewer bytes than it claims to have
    NO_MEMORY = 6,
};

struct AudioProbe
{
    AudioContainer container = AudioContainer::UNKNOWN;
    bool bigEndian = false;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    // WAV: the format tag (an extensible file's sub-format tag); AIFF: the
    // compression type as a big-endian four-character code ("NONE" for
    // plain AIFF); SND: the encoding number.
    uint32_t codec = 0;
    int64_t dataOffset = 0; // first byte of the sound data
    int64_t dataBytes = 0;  // bytes of sound data the header declares (all present)
    int64_t declaredFrames = -1; // AIFF's frame count; -1 where the header has none
};

// Highest sample rate accepted; rates above it are taken as damage.
inline constexpr int32_t AUDIO_MAX_SAMPLE_RATE = 1536000;

// Reads the header from the stream's start. OK fills probe; anything else
// puts a one-line explanation into detail. The stream position is left
// anywhere.
AudioStatus ProbeAudioStream(AudioByteStream& stream, AudioProbe& probe, std::string& detail);

} // namespace platform
