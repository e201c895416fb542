// The audio base as a real plug-in: the sine instrument (plugins/) built as a
// shared object on VstEffectAdapter and driven by the project's VST 2 host.

#include "host/VstHost.h"

#include "tests/ab/plugins/SineInstrument.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace vst = platform::vst;
using host::HostSettings;
using host::TimedMidi;
using host::VstHost;

namespace
{

std::filesystem::path SinePath(bool replacing)
{
    return std::filesystem::path(QUAVERLY_SINE_DIR) /
           (replacing ? "quaverly_ab_sine_replacing.so" : "quaverly_ab_sine_accumulating.so");
}

// A failed load is reported here but still returns, possibly with null, so each test asserts the
// pointer before using it.
std::unique_ptr<VstHost> LoadSine(const HostSettings& settings, bool replacing = true)
{
    host::HostError error;
    auto loaded = VstHost::Load(SinePath(replacing), settings, error);
    EXPECT_TRUE(loaded) << error.message;
    return loaded;
}

// The plug-in hands out the address of its own record through the vendor-specific call. Writes
// through this reference therefore steer the processor inside the shared object, and it must not
// be used after the host instance is gone.
sine::SineRecord& RecordOf(VstHost& vstHost)
{
    sine::SineRecord* record = nullptr;
    vstHost.Dispatch(vst::effVendorSpecific, sine::SINE_GET_RECORD, 0, &record);
    return *record;
}

// A failed render only marks the test as failed and goes on. A channel that was not rendered comes
// back as an empty vector instead of being read out of range.
std::vector<float> Render(VstHost& vstHost, const std::vector<TimedMidi>& events, int64_t frames, int32_t channel = 0)
{
    std::vector<std::vector<float>> out;
    host::HostError error;
    EXPECT_TRUE(vstHost.RenderToBuffers(events, frames, out, error)) << error.message;
    return out.size() > static_cast<size_t>(channel) ? out[static_cast<size_t>(channel)] : std::vector<float>{};
}

const std::vector<TimedMidi> A4_AT_1000 = {TimedMidi::NoteOn(1000, 0, 69, 127), TimedMidi::NoteOff(30000, 0, 69)};
// B flat: its period is no whole fraction of the usual rates, so no sample
// lands exactly on a zero crossing.
constexpr double B_FLAT_HZ = 466.1638;
const std::vector<TimedMidi> B_FLAT_AT_1000 = {TimedMidi::NoteOn(1000, 0, 70, 127),
                                               TimedMidi::NoteOff(30000, 0, 70)};

} // namespace

TEST(SineThroughHost, DescribesItselfAsTheEffectBaseSays)
{
    auto sine = LoadSine({});
    ASSERT_TRUE(sine);
    EXPECT_EQ(sine->EntryName(), "VSTPluginMain");
    const host::PluginInfo info = sine->QueryInfo();
    EXPECT_EQ(info.uniqueID, sine::SINE_UNIQUE_ID);
    EXPECT_EQ(info.vstVersion, 2300);
    EXPECT_EQ(info.category, vst::kPlugCategSynth);
    EXPECT_EQ(info.numInputs, 0);
    EXPECT_EQ(info.numOutputs, 2);
    EXPECT_EQ(info.flags, vst::effFlagsIsSynth | vst::effFlagsCanReplacing);
    EXPECT_EQ(info.effectName, "Quaverly Sine");
    // The two words about receiving events must be answered with 1 and all others with 0, so a
    // capability claimed by mistake fails too.
    for (const auto& [word, answer] : info.capabilities)
        EXPECT_EQ(answer, word == "receiveVstEvents" || word == "receiveVstMidiEvent" ? 1 : 0) << word;
    EXPECT_EQ(sine->Dispatch(vst::effIdentify), vst::kEffectIdentity);
    sine->Resume();
    EXPECT_TRUE(sine->WantsMidi()); // switched on, it asks for MIDI
    vst::VstPinProperties pin{};
    EXPECT_EQ(sine->Dispatch(vst::effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Sine R");
}

TEST(SineThroughHost, PlaysTheNoteAtItsFrameAndPitch)
{
    auto sine = LoadSine({});
    ASSERT_TRUE(sine);
    const std::vector<float> out = Render(*sine, A4_AT_1000, 44100);
    EXPECT_EQ(testsupport::FindOnset(out, 0.01f), 1000);
    // Frames 2000 to 21999 lie well inside the note, which sounds from 1000 to 30000, so neither
    // of its edges disturbs the pitch and level measured.
    std::span<const float> held(out.data() + 2000, 20000);
    EXPECT_NEAR(testsupport::EstimateFrequency(held, 44100.0), 440.0, 440.0 * 0.005);
    EXPECT_NEAR(testsupport::Peak(held), 0.5f, 0.01f);
    EXPECT_EQ(testsupport::FindEnd(out, 0.01f), 30000u);
    EXPECT_EQ(RecordOf(*sine).notesOn, 1);
}

TEST(SineThroughHost, AProcessorThatRefusesTheHostRateStillPlaysInTune)
{
    struct Case
    {
        int32_t onlyRate;
        float internalRate;
    };
    // Half the host rate by integer ratio, and 44100 by cubic interpolation.
    for (Case c : {Case{24000, 24000.0f}, Case{44100, 44100.0f}, Case{96000, 96000.0f}})
    {
        HostSettings settings;
        settings.sampleRate = 48000.0;
        auto sine = LoadSine(settings);
        ASSERT_TRUE(sine);
        // Has to be set before Configure, since that is where the plug-in settles on its internal
        // rate; the next check reads the outcome.
        RecordOf(*sine).onlyRate = c.onlyRate;
        ASSERT_TRUE(sine->Configure(48000.0, 512));
        EXPECT_EQ(RecordOf(*sine).internalRate, c.internalRate);
        const std::vector<float> out = Render(*sine, B_FLAT_AT_1000, 48000);
        EXPECT_NEAR(static_cast<double>(testsupport::FindOnset(out, 0.01f)), 1000.0, 6.0) << c.onlyRate;
        std::span<const float> held(out.data() + 2000, 20000);
        // Samples made at 24000 and played unconverted at 48000 would sound an octave up, at 932
        // Hz, and those made at 44100 would give about 507 Hz. Both are far outside the one
        // percent allowed.
        EXPECT_NEAR(testsupport::EstimateFrequency(held, 48000.0), B_FLAT_HZ, B_FLAT_HZ * 0.01) << c.onlyRate;
        // A sine with a peak of 0.5 has an RMS of about 0.354, so this catches a conversion that
        // loses or adds level.
        EXPECT_NEAR(testsupport::Rms(held), 0.5 / std::sqrt(2.0), 0.03) << c.onlyRate;
    }
}

TEST(SineThroughHost, TheAccumulatingCallSoundsTheSameAsTheReplacingOne)
{
    HostSettings settings;
    // The note at 1000 falls 100 frames into the fourth block of 300, and 20000 is no multiple of
    // 300, so the last block is a short one.
    settings.blockSize = 300;
    auto replacing = LoadSine(settings, true);
    auto accumulating = LoadSine(settings, false);
    ASSERT_TRUE(replacing && accumulating);
    EXPECT_EQ(accumulating->QueryInfo().flags & vst::effFlagsCanReplacing, 0);
    const std::vector<float> a = Render(*replacing, A4_AT_1000, 20000, 1);
    const std::vector<float> b = Render(*accumulating, A4_AT_1000, 20000, 1);
    // Exact equality also needs the accumulating call to start from zeroed buffers: it adds to
    // what they hold, so leftovers of an earlier block would be heard.
    EXPECT_EQ(a, b);
    // Two silent or empty renders would be equal as well; this rules them out.
    EXPECT_GT(testsupport::Peak(b), 0.4f);
}

TEST(SineThroughHost, OfflineRenderingReachesTheProcessorOnce)
{
    HostSettings settings;
    settings.offline = true;
    auto sine = LoadSine(settings);
    ASSERT_TRUE(sine);
    Render(*sine, {}, 5000);
    // Counts how often the processor was told, so 1 means the mode is passed on when it changes
    // and not again with every block.
    EXPECT_EQ(RecordOf(*sine).offlineOn, 1);
    sine->SetOffline(false);
    Render(*sine, {}, 5000);
    EXPECT_EQ(RecordOf(*sine).offlineOff, 1);
}

TEST(SineThroughHost, MidiClockReachesTheHostOnItsFrames)
{
    struct Case
    {
        double rate;
        int32_t onlyRate;
    };
    // In the second case the processor runs at half the host rate: a clock comes every 500 of its
    // own samples, which must reach the host 1000 frames apart. At 44100 the spacing is 918.75
    // frames.
    for (Case c : {Case{44100.0, 0}, Case{48000.0, 24000}})
    {
        HostSettings settings;
        settings.sampleRate = c.rate;
        settings.blockSize = 500;
        auto sine = LoadSine(settings);
        ASSERT_TRUE(sine);
        RecordOf(*sine).onlyRate = c.onlyRate;
        RecordOf(*sine).sendClock = true;
        ASSERT_TRUE(sine->Configure(c.rate, 500));
        // Drops what was logged while loading and configuring, so that only clocks from the two
        // seconds rendered next are counted.
        sine->ClearLogs();
        Render(*sine, {}, static_cast<int64_t>(c.rate) * 2);
        const std::vector<host::PluginMidiRecord> clocks = sine->PluginMidiLog();
        // 120 beats per minute: 48 clocks a second.
        ASSERT_NEAR(static_cast<double>(clocks.size()), 96.0, 1.0) << c.rate;
        const double spacing = c.rate / 48.0;
        for (size_t i = 0; i < clocks.size(); ++i)
        {
            // Each offset must lie inside the host's block of 500 frames, even where the processor
            // counts in its own, slower samples.
            EXPECT_EQ(clocks[i].bytes[0], 0xF8);
            EXPECT_GE(clocks[i].deltaFrames, 0);
            EXPECT_LT(clocks[i].deltaFrames, 500);
            if (i > 0)
                ASSERT_NEAR(static_cast<double>(clocks[i].frame - clocks[i - 1].frame), spacing, 2.5)
                    << c.rate << " clock " << i;
        }
    }
}
