// The sample analysis of the grain modes, measured on signals whose onsets
// and periods are known: clicks are found where they are and as strong
// transients, a steady tone has none; spectral marks follow a tone's period
// and carry each segment's level; a real sample file gets its marks when its
// group's mode needs them, and its side file keeps them.

#include "engine/samples/SampleAnalysis.h"

#include "AudioFixtures.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SideFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace fixtures;

namespace
{
// Entries valued at this or above count as transients in these tests; lower ones are plain segment
// borders.
constexpr float TRANSIENT = 0.7f;

// The phase is worked out from k in double for each frame rather than summed up, so long signals
// do not drift off their pitch.
std::vector<float> Sine(int32_t frames, double hz, double rate, float level = 0.5f)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int32_t k = 0; k < frames; ++k)
        x[static_cast<size_t>(k)] =
            level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * k / rate));
    return x;
}

// The shape both analyses must give: a first entry at frame 0, strictly rising starts, and a
// closing entry at the signal's end. The empty check comes first because front() and back() need
// an entry. A failed ASSERT here leaves only this helper, and the calling test goes on.
void ExpectWellFormed(const MarkList& list, int32_t frames)
{
    ASSERT_FALSE(list.entries.empty());
    EXPECT_EQ(list.end, frames);
    EXPECT_EQ(list.entries.front().start, 0);
    EXPECT_EQ(list.entries.back().start, frames);
    for (size_t k = 1; k < list.entries.size(); ++k)
        ASSERT_LT(list.entries[k - 1].start, list.entries[k].start) << k;
}

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// Restores the installed analysis when a test ends.
struct InstalledAnalysis
{
    // The member initializer runs before the body, so the previous function is saved before the
    // new one replaces it.
    InstalledAnalysis() : before(GetSampleAnalysis()) { InstallSampleAnalysis(); }
    ~InstalledAnalysis() { SetSampleAnalysis(before); }
    SampleAnalysisFunction before;
};
} // namespace

TEST(TransientMarks, AClickTrainGivesAStrongTransientAtEveryClick)
{
    for (const double rate : {44100.0, 96000.0})
    {
        // At 44100 Hz this gives 55125 frames and a click every 4410. The loop stops below 55125 -
        // 2205 = 52920, so there are 11 clicks, the last at 48510, well away from the end.
        const auto frames = static_cast<int32_t>(1.25 * rate);
        const auto spacing = static_cast<int32_t>(0.1 * rate);
        std::vector<float> x(static_cast<size_t>(frames), 0.0f);
        std::vector<int32_t> clicks;
        for (int32_t at = spacing; at < frames - spacing / 2; at += spacing)
        {
            clicks.push_back(at);
            // Two frames of opposite sign make the click; the loop's limit keeps at + 1 inside the
            // buffer.
            x[static_cast<size_t>(at)] = 0.8f;
            x[static_cast<size_t>(at + 1)] = -0.4f;
        }
        const MarkList list = ComputeTransientMarks(x.data(), frames, rate);
        ExpectWellFormed(list, frames);

        // Five milliseconds either way: 220 frames at 44100 Hz, 480 at 96000 Hz.
        const auto near = static_cast<int32_t>(0.005 * rate);
        for (int32_t click : clicks)
        {
            bool found = false;
            for (const MarkEntry& e : list.entries)
                found = found || (std::abs(e.start - click) <= near && e.value >= TRANSIENT);
            EXPECT_TRUE(found) << "click at " << click << " (rate " << rate << ")";
        }
        // The reverse check: the loop above would also pass if every entry were strong, so each
        // strong entry must in turn lie near a click.
        for (const MarkEntry& e : list.entries)
        {
            ASSERT_GE(e.value, 0.0f);
            ASSERT_LE(e.value, 1.0f);
            if (e.value < TRANSIENT)
                continue;
            bool nearClick = false;
            for (int32_t click : clicks)
                nearClick = nearClick || std::abs(e.start - click) <= near;
            EXPECT_TRUE(nearClick) << "transient at " << e.start << " (rate " << rate << ")";
        }
    }
}

TEST(TransientMarks, SteadyTonesAndNoiseHaveNoTransientsAndEvenSegments)
{
    const int32_t frames = 44100;
    std::vector<float> noise(static_cast<size_t>(frames));
    uint32_t state = 12345;
    for (float& v : noise)
    {
        // The unsigned arithmetic wraps by definition, so the noise is the same on each run. The
        // top 24 bits divided by 2^24 lie in [0, 1), which puts v between -0.15 and 0.15.
        state = state * 1664525u + 1013904223u;
        v = 0.3f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    for (const std::vector<float>& x :
         {Sine(frames, 441.0, 44100.0), Sine(frames, 3000.0, 44100.0, 0.9f), noise})
    {
        const MarkList list = ComputeTransientMarks(x.data(), frames, 44100.0);
        ExpectWellFormed(list, frames);
        for (const MarkEntry& e : list.entries)
            EXPECT_LT(e.value, TRANSIENT) << "at " << e.start;
        // About 25 ms apart.
        for (size_t k = 1; k + 1 < list.entries.size(); ++k)
            EXPECT_NEAR(list.entries[k].start - list.entries[k - 1].start, 1102, 20) << k;
    }

    // Given segment lengths are kept.
    const std::vector<float> x = Sine(frames, 441.0, 44100.0);
    SampleAnalysisOptions options;
    // 44100 / 441 gives 100 segments, and the closing entry makes 101.
    options.segmentFrames = 441;
    const MarkList list = ComputeTransientMarks(x.data(), frames, 44100.0, options);
    EXPECT_EQ(list.entries.size(), 101u);
    EXPECT_EQ(list.entries[1].start, 441);
}

TEST(TransientMarks, AnAttackOutOfQuietIsATransientAndASoftSwellIsNot)
{
    // A quiet tone; at 0.5 s a loud decaying tone starts at once (a plucked
    // note), at 1.0 s a tone swells in over 300 ms.
    const int32_t frames = 66150;
    // The faint tone runs under the whole signal, so the attack rises out of quiet and not out of
    // digital silence.
    std::vector<float> x = Sine(frames, 220.0, 44100.0, 0.01f);
    // The decay brings the note from 0.7 down to about 0.04 by frame 44100, so its end there is a
    // small step beside its start.
    for (int32_t k = 22050; k < 44100; ++k)
        x[static_cast<size_t>(k)] +=
            0.7f * std::exp(-(k - 22050) / 8000.0f) *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * 660.0 * k / 44100.0));
    // 13230 frames are 300 ms; min holds the gain at 1 once the swell is complete.
    for (int32_t k = 44100; k < frames; ++k)
        x[static_cast<size_t>(k)] +=
            0.5f * std::min((k - 44100) / 13230.0f, 1.0f) *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * k / 44100.0));
    const MarkList list = ComputeTransientMarks(x.data(), frames, 44100.0);
    int32_t transients = 0;
    for (const MarkEntry& e : list.entries)
    {
        if (e.value < TRANSIENT)
            continue;
        ++transients;
        // Within 5 ms of the attack. A strong entry anywhere in the swell would fail here as well
        // as in the count.
        EXPECT_NEAR(e.start, 22050, 220);
    }
    EXPECT_EQ(transients, 1);
}

TEST(SpectralMarks, MarksFollowTheTonesPeriodAndCarryEachSegmentsLevel)
{
    // 441 Hz at 44.1 kHz: a period of exactly 100 frames; then silence.
    const int32_t frames = 30000;
    // 20000 frames hold 200 whole periods; the 10000 frames added after them are silent.
    std::vector<float> x = Sine(20000, 441.0, 44100.0);
    x.resize(static_cast<size_t>(frames), 0.0f);
    const MarkList list = ComputeSpectralMarks(x.data(), frames, 44100.0);
    ExpectWellFormed(list, frames);

    int32_t periods = 0;
    for (size_t k = 1; k < list.entries.size(); ++k)
    {
        const int32_t from = list.entries[k - 1].start;
        const int32_t length = list.entries[k].start - from;
        // Segments near the start and near the change to silence are left out, as the period need
        // not be clear there. The 18000 frames between hold about 180 periods, so a count above
        // 170 shows that the loop really checked them.
        if (from >= 1000 && list.entries[k].start <= 19000)
        {
            EXPECT_NEAR(length, 100, 1) << "segment at " << from;
            ++periods;
        }
        // 5 ms at 44100 Hz is 220.5, cut to 220 whole frames. The last segment is exempt, since it
        // ends where the signal does.
        if (from >= 21000 && k + 1 < list.entries.size())
        {
            EXPECT_EQ(length, 220) << "silence is cut every 5 ms, at " << from;
        }
    }
    EXPECT_GT(periods, 170);

    // Every value is its segment's root mean square, the last 0.
    for (size_t k = 0; k + 1 < list.entries.size(); ++k)
    {
        // The level is recomputed in double straight from the signal, so the marks are compared
        // with an independent result.
        double sum = 0.0;
        for (int32_t i = list.entries[k].start; i < list.entries[k + 1].start; ++i)
            sum += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
        const double rms = std::sqrt(sum / (list.entries[k + 1].start - list.entries[k].start));
        ASSERT_NEAR(list.entries[k].value, rms, 1e-5) << k;
    }
    // The closing entry only marks the end; no frames follow it that could have a level.
    EXPECT_EQ(list.entries.back().value, 0.0f);
    // A whole period of a 0.5 sine: 0.5 / sqrt 2.
    EXPECT_NEAR(list.entries[20].value, 0.5 / std::sqrt(2.0), 2e-3);
}

TEST(SpectralMarks, EmptyAndTinySignalsGiveAListThatEndsAtTheirEnd)
{
    // With 0 frames the beginning and the end coincide, so the first and last entries must both
    // start at 0. The transient analysis is also given a rate of 0 here and must still return a
    // complete list.
    for (const int32_t frames : {0, 1, 15, 300})
    {
        const std::vector<float> x(static_cast<size_t>(frames), 0.25f);
        for (const MarkList& list :
             {ComputeSpectralMarks(x.data(), frames, 44100.0), ComputeTransientMarks(x.data(), frames, 0.0)})
        {
            EXPECT_EQ(list.end, frames);
            ASSERT_FALSE(list.entries.empty());
            EXPECT_EQ(list.entries.front().start, 0);
            EXPECT_EQ(list.entries.back().start, frames);
        }
    }
}

TEST(SampleMarks, AGrainModeSampleGetsItsMarksAndItsSideFileKeepsThem)
{
    testsupport::TempDir dir;
    // Stereo, 16-bit: the analysis reads the mean of both channels.
    const Path path = NativePath(dir.WriteFile(
        "tone.wav", Wav(1, 2, 44100, 16, PackInts(SineInts(20000, 2, 441, 44100, 16), 16, false))));
    // The analysis function is shared by the whole process, so the one in place is kept and put
    // back near the end.
    const auto previous = GetSampleAnalysis();
    SetSampleAnalysis(nullptr);
    Sample sample;
    ASSERT_EQ(sample.LoadFile(path, 0, false, 0), 0);
    // The second argument is the mode: 5 and 2 need marks, 0 does not. Without an analysis
    // function and without marks, a mode that needs them must report failure.
    EXPECT_FALSE(PrepareSampleMarks(sample, 5)); // nothing to make them with
    EXPECT_TRUE(PrepareSampleMarks(sample, 0));  // the sampler needs none
    EXPECT_FALSE(sample.transientMarks.IsAllocated());
    {
        // Lives only in this block; on leaving it, the null function set above is in place again.
        InstalledAnalysis analysis;
        EXPECT_TRUE(PrepareSampleMarks(sample, 5));
        EXPECT_TRUE(sample.transientMarks.IsAllocated());
        EXPECT_TRUE(sample.spectralMarks.IsAllocated());
        // The lists made for mode 5 are already there, and mode 2 must be content too.
        EXPECT_TRUE(PrepareSampleMarks(sample, 2));
    }
    // The side file shares the sample's name up to the extension and lies in the same folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "tone.qov"));
    const MarkList spectral = ReadMarkList(&sample.spectralMarks);
    ExpectWellFormed(spectral, 20000);

    // Loaded again without an analysis, the side file gives the same lists.
    SetSampleAnalysis(nullptr);
    Sample again;
    ASSERT_EQ(again.LoadFile(path, 0, false, 0), 0);
    // The comparisons below read only lists the two samples already hold, so the saved function
    // can go back first.
    SetSampleAnalysis(previous);
    EXPECT_EQ(ReadMarkList(&again.spectralMarks).entries, spectral.entries);
    EXPECT_EQ(ReadMarkList(&again.transientMarks).entries, ReadMarkList(&sample.transientMarks).entries);
}
