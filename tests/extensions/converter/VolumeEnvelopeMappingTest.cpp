// The volume envelope a SoundFont zone maps to, rendered by the sampler's
// own AHDSR envelope and measured in decibels against the SoundFont's
// contour: straight lines in decibels, 100 dB per decay or release time,
// the decay stopping at the sustain attenuation. Both contours are floored
// at -60 dB below the peak, the level the mapping treats as lost in a mix.

#include "engine/dsp/AhdsrEnvelope.h"
#include "extensions/converter/SoundFontMapping.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <vector>

namespace
{
using namespace sfconv;

constexpr double RATE = 44100.0;
constexpr double FLOOR_DB = -60.0;
// The fraction of the SoundFont's 100 dB time the sampler's release takes.
constexpr double RELEASE_SPAN = 0.475;

MappedGroup MapZone(const std::vector<sf2test::Gen>& envelopeGens)
{
    sf2test::Builder b;
    b.samples = {{"sine440", sf2test::Sine(440.0, 4410), 400, 4000, 44100, 69, 0}};
    std::vector<sf2test::Gen> gens = envelopeGens;
    gens.push_back({GEN_SAMPLE_MODES, 1});
    gens.push_back({GEN_SAMPLE_ID, 0});
    b.instruments.push_back({"Tone", {{gens}}});
    b.presets.push_back({"Tone", 0, 0, {{{{GEN_INSTRUMENT, 0}}}}});
    // Written to a file and read back as the content tool reads a bank.
    const testsupport::TempDir dir;
    const std::vector<uint8_t> bytes = b.Bytes();
    std::ofstream(dir / "tone.sf2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    SoundFont font;
    std::string error;
    EXPECT_TRUE(ReadSoundFontFile((dir / "tone.sf2").string(), font, error)) << error;
    const MappedProgram program = MapPreset(font, 0);
    EXPECT_EQ(program.groups.size(), 1u);
    return program.groups.empty() ? MappedGroup{} : program.groups.front();
}

double Seconds(int32_t timecents)
{
    return std::exp2(timecents / 1200.0);
}

double Db(double level)
{
    return level > 0.0 ? 20.0 * std::log10(level) : -1000.0;
}

struct Rendered
{
    std::vector<float> level;
    int64_t releaseStart = 0; // the first sample of the release
    int64_t end = -1;         // the first sample in the end segment
};

// The mapped envelope rendered at 44.1 kHz in 512-sample blocks, the
// note-off arriving at sample releaseAt.
Rendered Render(const Ahdsr& a, int64_t releaseAt, int64_t total)
{
    AhdsrEnvelope e;
    e.SetSampleRate(static_cast<float>(RATE));
    e.ApplySettings(a.sustain, 0.0f, a.attack, a.hold, a.decay, a.release);
    e.Trigger();
    Rendered r;
    r.level.resize(static_cast<size_t>(total));
    constexpr int64_t BLOCK = 512;
    for (int64_t at = 0; at < total; at += BLOCK)
    {
        const int64_t count = std::min(BLOCK, total - at);
        if (releaseAt >= at && releaseAt < at + count)
        {
            // The release begins one sample after the note-off's offset.
            e.Release(static_cast<int32_t>(releaseAt - at));
            r.releaseStart = releaseAt + (releaseAt == at ? 1 : 0);
        }
        e.Render(r.level.data() + at, static_cast<int32_t>(count));
    }
    // The end segment outputs 0 from its first sample on.
    if (e.IsFinished())
    {
        r.end = total;
        while (r.end > r.releaseStart && r.level[static_cast<size_t>(r.end - 1)] == 0.0f)
            --r.end;
    }
    return r;
}

struct ContourCase
{
    const char* name;
    int32_t decayTc;
    int32_t sustainCb;
    int32_t releaseTc;
    double releaseAtSeconds;
    // The largest difference the sampler's exponential segments allow: a
    // held note and a release from the sustain level stay within 13.2 dB; a
    // release inside the decay adds the decay's difference at that moment
    // to the release's own.
    double boundDb;
};

void PrintTo(const ContourCase& c, std::ostream* os)
{
    *os << c.name;
}

class VolumeEnvelopeContour : public testing::TestWithParam<ContourCase>
{
};

TEST_P(VolumeEnvelopeContour, FollowsTheSoundFontsDecibelLinesAndEndsBeforeItsTailIsGone)
{
    const ContourCase& c = GetParam();
    const MappedGroup g = MapZone({{GEN_VOL_ENV_DECAY, c.decayTc},
                                   {GEN_VOL_ENV_SUSTAIN, c.sustainCb},
                                   {GEN_VOL_ENV_RELEASE, c.releaseTc}});
    const Ahdsr& a = g.volumeEnvelope;
    const double decaySeconds = Seconds(c.decayTc);
    const double releaseSeconds = Seconds(c.releaseTc);
    const double sustainDb = std::min(c.sustainCb, 1440) / 10.0;

    const auto releaseAt = static_cast<int64_t>(c.releaseAtSeconds * RATE);
    const auto total = releaseAt + static_cast<int64_t>(1.2 * releaseSeconds * RATE) + 64;
    const Rendered r = Render(a, releaseAt, total);

    // The SoundFont's contour in dB below the peak: the decay starts after
    // the attack and hold, which the mapping copies.
    const double decayStart = (a.attack + a.hold) / 1000.0;
    const double releaseStart = static_cast<double>(r.releaseStart) / RATE;
    auto soundFontDb = [&](double t)
    {
        auto decayed = [&](double at) { return -std::min(100.0 * std::max(at - decayStart, 0.0) / decaySeconds, sustainDb); };
        if (t < releaseStart)
            return decayed(t);
        return decayed(releaseStart) - 100.0 * (t - releaseStart) / releaseSeconds;
    };

    // From the decay's start (two samples in, where both have left the
    // hold), the floored contours agree within the bound.
    double worst = 0.0;
    double worstAt = 0.0;
    for (auto i = static_cast<int64_t>(decayStart * RATE) + 2; i < total; ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        const double ours = std::max(Db(r.level[static_cast<size_t>(i)]), FLOOR_DB);
        const double theirs = std::max(soundFontDb(t), FLOOR_DB);
        if (std::fabs(ours - theirs) > worst)
        {
            worst = std::fabs(ours - theirs);
            worstAt = t;
        }
    }
    EXPECT_LE(worst, c.boundDb) << "at " << worstAt << " s";

    // The tail ends 0.475 release times after the release starts, before
    // the SoundFont's reaches -100 dB wherever that start lies above -52 dB.
    ASSERT_GE(r.end, 0) << "the release never ended";
    const double endAfter = static_cast<double>(r.end - r.releaseStart) / RATE;
    EXPECT_NEAR(endAfter, RELEASE_SPAN * releaseSeconds, 2.0 / RATE + 1e-4 * releaseSeconds);
    const double startDb = soundFontDb(releaseStart);
    if (startDb > -52.0)
        EXPECT_LE(endAfter, (100.0 + startDb) / 100.0 * releaseSeconds);
}

// Times in timecents (1200 = 2 s, 0 = 1 s, -1200 = 0.5 s), sustain in
// centibels of attenuation. Held cases release after the SoundFont's decay
// has reached the sustain or the floor.
INSTANTIATE_TEST_SUITE_P(
    Settings, VolumeEnvelopeContour,
    testing::Values(
        // Organ-like: no decay, full sustain, a 5.3 s release.
        ContourCase{"organ", -12000, 0, 2900, 0.5, 13.2},
        // A sound that dies away: the decay runs to silence while held.
        ContourCase{"pianoHeld", 1373, 1000, 1373, 3.0, 13.2},
        // The same released while still loud, and nearly at the floor.
        ContourCase{"pianoEarlyRelease", 1373, 1000, 1373, 0.3, 24.5},
        ContourCase{"pianoLateRelease", 1373, 1000, 1373, 1.0, 24.5},
        // Audible sustain levels, reached when the SoundFont's are.
        ContourCase{"padShallowSustain", 1129, 81, -107, 2.5, 13.2},
        ContourCase{"sustain30dB", 0, 300, -1200, 2.0, 13.2},
        ContourCase{"sustain45dB", 0, 450, 0, 2.0, 13.2},
        // The deepest sustain the format allows, short times, released in
        // the decay; and a release that cuts the decay of a shallow sustain.
        ContourCase{"deepestShort", -2786, 1440, -3986, 0.05, 24.5},
        ContourCase{"shallowCutDecay", 1200, 200, -1200, 0.1, 24.5}),
    [](const testing::TestParamInfo<ContourCase>& info) { return std::string(info.param.name); });

TEST(VolumeEnvelopeMapping, DecayReachesAnAudibleSustainWhenTheSoundFontsDoes)
{
    // Sustain attenuation (cB) -> the fraction of the decay time the
    // sampler's decay takes: s / 100 dB up to 47.5 dB, then 0.475.
    struct Row
    {
        int32_t sustainCb;
        double fraction;
    } const rows[] = {{0, 0.0}, {60, 0.06}, {300, 0.3}, {470, 0.47}, {600, 0.475}, {1440, 0.475}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sustainCb);
        const MappedGroup g = MapZone({{GEN_VOL_ENV_DECAY, 1200}, {GEN_VOL_ENV_SUSTAIN, row.sustainCb}});
        EXPECT_NEAR(g.volumeEnvelope.decay, 2000.0 * row.fraction, 0.01);
        EXPECT_NEAR(Db(g.volumeEnvelope.sustain), -row.sustainCb / 10.0, 1e-3);
    }
}

TEST(VolumeEnvelopeMapping, TheModulationEnvelopeKeepsItsTimes)
{
    // Straight lines in cents timed for a 100 % change: copied as they are.
    const MappedGroup g = MapZone({{GEN_MOD_ENV_DECAY, 1200},
                                   {GEN_MOD_ENV_SUSTAIN, 500},
                                   {GEN_MOD_ENV_RELEASE, -1200},
                                   {GEN_MOD_ENV_TO_PITCH, 100},
                                   {GEN_VOL_ENV_DECAY, 1200},
                                   {GEN_VOL_ENV_SUSTAIN, 1000},
                                   {GEN_VOL_ENV_RELEASE, -1200}});
    EXPECT_NEAR(g.modEnvelope.decay, 2000.0f, 0.01f);
    EXPECT_NEAR(g.modEnvelope.sustain, 0.5f, 1e-6f);
    EXPECT_NEAR(g.modEnvelope.release, 500.0f, 0.01f);
    EXPECT_NEAR(g.volumeEnvelope.decay, 950.0f, 0.01f);
    EXPECT_NEAR(g.volumeEnvelope.release, 237.5f, 0.01f);
}

} // namespace
