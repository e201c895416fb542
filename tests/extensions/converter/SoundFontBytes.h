#pragma once

// Hand-made SoundFont 2 banks for the converter tests: a builder that
// writes the RIFF structure from presets, instruments and samples given as
// plain tables, and the two-preset bank most tests use.

#include "extensions/converter/SoundFontFile.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace sf2test
{

using Gen = std::pair<uint16_t, int32_t>; // generator, amount (ranges as high << 8 | low)

inline int32_t Range(int32_t low, int32_t high)
{
    return high << 8 | low;
}

struct TestSample
{
    std::string name;
    std::vector<int16_t> frames;
    uint32_t loopStart = 0; // frames from the sample's start
    uint32_t loopEnd = 0;
    uint32_t rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
};

struct TestZone
{
    std::vector<Gen> gens; // the terminal generator (instrument, sample) last
};

struct TestInstrument
{
    std::string name;
    std::vector<TestZone> zones;
};

struct TestPreset
{
    std::string name;
    uint16_t program = 0;
    uint16_t bank = 0;
    std::vector<TestZone> zones;
};

class Builder
{
public:
    std::vector<TestSample> samples;
    std::vector<TestInstrument> instruments;
    std::vector<TestPreset> presets;
    std::string name = "Test Bank";

    std::vector<uint8_t> Bytes() const
    {
        std::string smpl;
        std::string shdr;
        uint32_t at = 0;
        for (const TestSample& s : samples)
        {
            for (int16_t v : s.frames)
                Put16(smpl, static_cast<uint16_t>(v));
            for (int i = 0; i < 46; ++i) // the guard words every sample is followed by
                Put16(smpl, 0);
            std::string record = Name(s.name);
            Put32(record, at);
            Put32(record, at + static_cast<uint32_t>(s.frames.size()));
            Put32(record, at + s.loopStart);
            Put32(record, at + s.loopEnd);
            Put32(record, s.rate);
            record += static_cast<char>(s.pitch);
            record += static_cast<char>(s.correction);
            Put16(record, 0);
            Put16(record, 1);
            shdr += record;
            at += static_cast<uint32_t>(s.frames.size()) + 46;
        }
        shdr += Name("EOS") + std::string(26, '\0');

        std::string phdr, pbag, pgen, inst, ibag, igen;
        uint16_t bag = 0, gen = 0;
        for (const TestPreset& p : presets)
        {
            phdr += Name(p.name);
            Put16(phdr, p.program);
            Put16(phdr, p.bank);
            Put16(phdr, bag);
            phdr += std::string(12, '\0');
            Zones(p.zones, pbag, pgen, bag, gen);
        }
        phdr += Name("EOP") + std::string(4, '\0');
        Put16(phdr, bag);
        phdr += std::string(12, '\0');
        Put16(pbag, gen);
        Put16(pbag, 0);
        pgen += std::string(4, '\0');
        bag = gen = 0;
        for (const TestInstrument& i : instruments)
        {
            inst += Name(i.name);
            Put16(inst, bag);
            Zones(i.zones, ibag, igen, bag, gen);
        }
        inst += Name("EOI");
        Put16(inst, bag);
        Put16(ibag, gen);
        Put16(ibag, 0);
        igen += std::string(4, '\0');

        std::string info = Chunk("ifil", std::string("\x02\x00\x01\x00", 4)) + Chunk("INAM", name + '\0');
        std::string pdta = Chunk("phdr", phdr) + Chunk("pbag", pbag) + Chunk("pmod", std::string(10, '\0')) +
                           Chunk("pgen", pgen) + Chunk("inst", inst) + Chunk("ibag", ibag) +
                           Chunk("imod", std::string(10, '\0')) + Chunk("igen", igen) + Chunk("shdr", shdr);
        const std::string body = "sfbk" + Chunk("LIST", "INFO" + info) + Chunk("LIST", "sdta" + Chunk("smpl", smpl)) +
                                 Chunk("LIST", "pdta" + pdta);
        const std::string riff = Chunk("RIFF", body);
        return std::vector<uint8_t>(riff.begin(), riff.end());
    }

private:
    static void Put16(std::string& out, uint32_t v)
    {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>((v >> 8) & 0xff);
    }
    static void Put32(std::string& out, uint32_t v)
    {
        Put16(out, v & 0xffff);
        Put16(out, v >> 16);
    }
    static std::string Name(const std::string& text)
    {
        std::string out = text.substr(0, 19);
        out.resize(20, '\0');
        return out;
    }
    static std::string Chunk(const char* tag, const std::string& body)
    {
        std::string out(tag, 4);
        Put32(out, static_cast<uint32_t>(body.size()));
        out += body;
        if (body.size() % 2 != 0)
            out += '\0';
        return out;
    }
    static void Zones(const std::vector<TestZone>& zones, std::string& bags, std::string& gens, uint16_t& bag,
                      uint16_t& gen)
    {
        for (const TestZone& z : zones)
        {
            Put16(bags, gen);
            Put16(bags, 0);
            for (const Gen& g : z.gens)
            {
                Put16(gens, g.first);
                Put16(gens, static_cast<uint16_t>(g.second));
                ++gen;
            }
            ++bag;
        }
    }
};

// A sine of the frequency at the rate, amplitude 0.5 of full scale.
inline std::vector<int16_t> Sine(double hz, size_t frames, uint32_t rate = 44100)
{
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(16384.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// Noise for the cymbal-like sample.
inline std::vector<int16_t> Noise(size_t frames)
{
    std::vector<int16_t> out(frames);
    uint32_t state = 12345;
    for (int16_t& v : out)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 2;
    }
    return out;
}

// The two-preset bank:
//   bank 0 program 0 "Sine Lead": instrument "Lead" with a global zone
//     (volume envelope: attack 0 tc = 1000 ms, hold -1200 tc = 500 ms,
//     decay 1200 tc = 2000 ms, sustain 60 cB, release -2400 tc = 250 ms;
//     filter 8000 cents, Q 120 cB) and two zones: keys 0-59 on "sine440"
//     (root 69 from the sample, loop mode 1), keys 60-127 velocities 1-100
//     on "sine440" with root key 72 overridden, coarse tune 1, fine tune
//     -20, attenuation 60 cB, pan -250, loop mode 3, start offset 100;
//     the preset zone adds attenuation 40 cB and limits keys to 0-100.
//   bank 128 program 0 "Kit": instrument "Drums": key 36 on "sine440"
//     (root 36, no loop), keys 42 and 46 on "noise" in exclusive class 1,
//     key 46 with a vibrato LFO of 50 cents.
inline Builder TwoPresetBank()
{
    Builder b;
    TestSample sine{"sine440", Sine(440.0, 4410), 400, 4000, 44100, 69, 0};
    TestSample noise{"noise", Noise(8820), 0, 0, 44100, 60, 0};
    b.samples = {sine, noise};
    using namespace sfconv;
    b.instruments.push_back(
        {"Lead",
         {{{{GEN_VOL_ENV_ATTACK, 0},
            {GEN_VOL_ENV_HOLD, -1200},
            {GEN_VOL_ENV_DECAY, 1200},
            {GEN_VOL_ENV_SUSTAIN, 60},
            {GEN_VOL_ENV_RELEASE, -2400},
            {GEN_FILTER_FC, 8000},
            {GEN_FILTER_Q, 120}}},
          {{{GEN_KEY_RANGE, Range(0, 59)}, {GEN_SAMPLE_MODES, 1}, {GEN_SAMPLE_ID, 0}}},
          {{{GEN_KEY_RANGE, Range(60, 127)},
            {GEN_VEL_RANGE, Range(1, 100)},
            {GEN_ROOT_KEY, 72},
            {GEN_COARSE_TUNE, 1},
            {GEN_FINE_TUNE, -20},
            {GEN_ATTENUATION, 60},
            {GEN_PAN, -250},
            {GEN_SAMPLE_MODES, 3},
            {GEN_START_OFFSET, 100},
            {GEN_SAMPLE_ID, 0}}}}});
    b.instruments.push_back({"Drums",
                             {{{{GEN_KEY_RANGE, Range(36, 36)}, {GEN_ROOT_KEY, 36}, {GEN_SAMPLE_ID, 0}}},
                              {{{GEN_KEY_RANGE, Range(42, 42)}, {GEN_EXCLUSIVE_CLASS, 1}, {GEN_SAMPLE_ID, 1}}},
                              {{{GEN_KEY_RANGE, Range(46, 46)},
                                {GEN_EXCLUSIVE_CLASS, 1},
                                {GEN_VIB_LFO_TO_PITCH, 50},
                                {GEN_SAMPLE_ID, 1}}}}});
    b.presets.push_back(
        {"Sine Lead", 0, 0, {{{{GEN_KEY_RANGE, Range(0, 100)}, {GEN_ATTENUATION, 40}, {GEN_INSTRUMENT, 0}}}}});
    b.presets.push_back({"Kit", 0, 128, {{{{GEN_INSTRUMENT, 1}}}}});
    return b;
}

} // namespace sf2test
