#pragma once

// A SoundFont 2 bank, read whole from its bytes: the sample data (16-bit
// words, with the optional low bytes of 24-bit data dropped), the presets,
// instruments and sample headers, and every zone's generators. Modulator
// lists are read past and not kept (the defaults apply).
//
// The reader checks every size and index against the bytes it was given, so
// any input gives either a bank whose indexes all lie inside its tables or
// an error text; it never reads outside the buffer. Zones whose generator or
// bag indexes run backwards or out of range are an error; a zone naming a
// sample or instrument that does not exist is dropped when the zones are
// resolved (SoundFontZones.h).
//
// Pure data; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sfconv
{

// Generator numbers this converter reads.
enum Generator : uint16_t
{
    GEN_START_OFFSET = 0,
    GEN_END_OFFSET = 1,
    GEN_LOOP_START_OFFSET = 2,
    GEN_LOOP_END_OFFSET = 3,
    GEN_START_COARSE = 4,
    GEN_MOD_LFO_TO_PITCH = 5,
    GEN_VIB_LFO_TO_PITCH = 6,
    GEN_MOD_ENV_TO_PITCH = 7,
    GEN_FILTER_FC = 8,
    GEN_FILTER_Q = 9,
    GEN_MOD_LFO_TO_FC = 10,
    GEN_MOD_ENV_TO_FC = 11,
    GEN_END_COARSE = 12,
    GEN_MOD_LFO_TO_VOLUME = 13,
    GEN_CHORUS_SEND = 15,
    GEN_REVERB_SEND = 16,
    GEN_PAN = 17,
    GEN_MOD_LFO_DELAY = 21,
    GEN_MOD_LFO_FREQ = 22,
    GEN_VIB_LFO_DELAY = 23,
    GEN_VIB_LFO_FREQ = 24,
    GEN_MOD_ENV_DELAY = 25,
    GEN_MOD_ENV_ATTACK = 26,
    GEN_MOD_ENV_HOLD = 27,
    GEN_MOD_ENV_DECAY = 28,
    GEN_MOD_ENV_SUSTAIN = 29,
    GEN_MOD_ENV_RELEASE = 30,
    GEN_KEY_TO_MOD_ENV_HOLD = 31,
    GEN_KEY_TO_MOD_ENV_DECAY = 32,
    GEN_VOL_ENV_DELAY = 33,
    GEN_VOL_ENV_ATTACK = 34,
    GEN_VOL_ENV_HOLD = 35,
    GEN_VOL_ENV_DECAY = 36,
    GEN_VOL_ENV_SUSTAIN = 37,
    GEN_VOL_ENV_RELEASE = 38,
    GEN_KEY_TO_VOL_ENV_HOLD = 39,
    GEN_KEY_TO_VOL_ENV_DECAY = 40,
    GEN_INSTRUMENT = 41,
    GEN_KEY_RANGE = 43,
    GEN_VEL_RANGE = 44,
    GEN_LOOP_START_COARSE = 45,
    GEN_KEYNUM = 46,
    GEN_VELOCITY = 47,
    GEN_ATTENUATION = 48,
    GEN_LOOP_END_COARSE = 50,
    GEN_COARSE_TUNE = 51,
    GEN_FINE_TUNE = 52,
    GEN_SAMPLE_ID = 53,
    GEN_SAMPLE_MODES = 54,
    GEN_SCALE_TUNING = 56,
    GEN_EXCLUSIVE_CLASS = 57,
    GEN_ROOT_KEY = 58,
    GEN_COUNT = 61,
};

// One generator as stored: its number and its 16-bit amount (a range keeps
// low in the first byte, high in the second).
struct GeneratorEntry
{
    uint16_t oper = 0;
    uint16_t amount = 0;
};

// A zone: the generators between its bag and the next.
struct Zone
{
    std::vector<GeneratorEntry> generators;
};

struct Preset
{
    std::string name;
    uint16_t program = 0;
    uint16_t bank = 0;
    std::vector<Zone> zones;
};

struct Instrument
{
    std::string name;
    std::vector<Zone> zones;
};

struct SampleHeader
{
    std::string name;
    uint32_t start = 0; // word offsets into the sample data
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0; // cents
    uint16_t sampleLink = 0;
    uint16_t sampleType = 0; // 1 mono, 2 right, 4 left, 8 linked; 0x8000 ROM
};

struct SoundFont
{
    std::string name; // INAM, empty when absent
    std::vector<int16_t> data;
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
};

// Parses the bytes of a .sf2 file. On failure answers false with the reason
// in error (and font in an unspecified but valid state).
bool ReadSoundFont(const uint8_t* bytes, size_t size, SoundFont& font, std::string& error);

// Reads the file at the native path and parses it.
bool ReadSoundFontFile(const std::string& path, SoundFont& font, std::string& error);

// Whether the bytes begin like a SoundFont 2 bank ("RIFF" .... "sfbk").
bool LooksLikeSoundFont(const uint8_t* bytes, size_t size) noexcept;

} // namespace sfconv
