// The slice machine: fades, bodies and tails of slices on the stretched
// timeline at speeds 1, 1/2 and 2, slice ranges that repeat a set number of
// times or until the key is released, a start inside a later slice, the end
// of the last slice, and slice data that would keep a pass from ever ending
// (AddressSanitizer watches the channel's exact-size block).

#include "GrainFixture.h"

#include "engine/model/Zone.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/Voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace grainfixture;

namespace
{
// A zone with the given slice boundaries; ranges and start and end slices
// are set by the tests.
struct SlicedZone
{
    // Each boundary becomes an entry whose second value is 0. A list that Assign turns down is
    // reported as a failure of the test that built it.
    explicit SlicedZone(const std::vector<int32_t>& boundaries)
    {
        std::vector<SliceList::Entry> entries;
        for (int32_t p : boundaries)
            entries.push_back({p, 0});
        EXPECT_TRUE(zone.slices.Assign(entries));
    }
    // First and count are slice indices, not frames. Repeats counts the passes after the first
    // one: first 1, count 2 and repeats 1 play slices 1, 2, 1, 2. Zero repeats without end, or
    // until the release in that mode.
    void Range(int32_t index, int32_t first, int32_t count, int32_t repeats, LoopMode mode)
    {
        ZoneLoop& r = zone.sliceRanges[index];
        r.loopStart = first;
        r.loopLength = count;
        r.loopCount = repeats;
        r.mode = static_cast<uint8_t>(mode);
    }
    Zone zone;
};

// The last boundary is included when step divides it: step 1000 and last 4000 give five
// boundaries, hence four slices.
std::vector<int32_t> Boundaries(int32_t step, int32_t last)
{
    std::vector<int32_t> b;
    for (int32_t p = 0; p <= last; p += step)
        b.push_back(p);
    return b;
}

// Makes a source that is ready to render. The speed is set before StartSliceSource, so the start
// already finds the stretch in place. The caller owns the result and must keep it alive while it
// uses references to it.
std::unique_ptr<SliceMachineSource> Started(const Zone& zone, double speed, double position = 0.0)
{
    auto source = std::make_unique<SliceMachineSource>();
    source->identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 4, 0);
    source->SetRateFactor(speed);
    StartSliceSource(*source, zone, position);
    return source;
}

// The vector is shared by all callers and refilled on each call, so a later call also changes what
// an earlier reference shows. It holds 1024 values, and a modulated call must not ask for more
// outputs than that.
const std::vector<float>& Pitch(float value)
{
    static std::vector<float> pitch;
    pitch.assign(1024, value);
    return pitch;
}

// One driver call of up to `count` outputs; returns the outputs produced.
int32_t Call(SliceMachineSource& source, const Channel& channel, Kind kind, float ratio, float* out,
             int32_t count)
{
    // The render calls count this down by what they produce. If 4096 outputs are asked for and the
    // source ends after 3000, 1096 remain and 3000 is returned. The unity reader takes no ratio,
    // so that argument has no effect there.
    int32_t remaining = count;
    if (kind == Kind::UNITY)
        source.RenderSliceMachineUnity<SampleFloat32>(0, channel.record, out, remaining);
    else if (kind == Kind::CONSTANT)
        source.RenderSliceMachineConstant<SampleFloat32>(0, channel.record, out, ratio, remaining);
    else
        source.RenderSliceMachineModulated<SampleFloat32>(0, channel.record, out, Pitch(1.0f).data(), ratio,
                                                          remaining);
    return count - remaining;
}

// `total` unity outputs in blocks of `block`; `each` sees the source before
// every block.
template <class Each>
std::vector<float> Play(SliceMachineSource& source, const Channel& channel, int32_t block, int32_t total,
                        Each&& each)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(block));
    // Each pass must either add outputs or see the source finish, or the loop would not end. The
    // last block is shortened to hit the total: 1100 outputs in blocks of 256 are four full blocks
    // and one of 76.
    while (static_cast<int32_t>(out.size()) < total && !source.state.finished)
    {
        each(source);
        const int32_t n = Call(source, channel, Kind::UNITY, 1.0f, buffer.data(),
                               std::min(block, total - static_cast<int32_t>(out.size())));
        // Only the outputs really produced are kept. The rest of the buffer may still hold values
        // of the previous block.
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

std::vector<float> Play(SliceMachineSource& source, const Channel& channel, int32_t block, int32_t total)
{
    return Play(source, channel, block, total, [](SliceMachineSource&) {});
}

// The slices played in blocks of 100 outputs (slices here take whole
// blocks), read in the middle of each block, with repeats of one slice
// folded. atBlock sees the source before every block.
std::vector<int32_t> SliceOrder(SliceMachineSource& source, const Channel& channel, int32_t total,
                                const std::function<void(SliceMachineSource&, int32_t)>& atBlock = {})
{
    // Each block is rendered in two halves of 50 and the slice index is read between them. At a
    // block's end the source may already have moved on to the next slice, so an index read there
    // could name the wrong one.
    std::vector<int32_t> order;
    std::vector<float> buffer(50);
    for (int32_t block = 0; block * 100 < total && !source.state.finished; ++block)
    {
        if (atBlock)
            atBlock(source, block);
        Call(source, channel, Kind::UNITY, 1.0f, buffer.data(), 50);
        // Only a change of index is recorded, so a slice lasting ten blocks gives one entry. A
        // slice that follows itself directly would not show as a repeat.
        if (order.empty() || order.back() != source.state.sliceIndex)
            order.push_back(source.state.sliceIndex);
        Call(source, channel, Kind::UNITY, 1.0f, buffer.data(), 50);
    }
    return order;
}

// The channel's 8000 frames reach past the highest boundary these tests use, 6000, so no slice is
// cut short by the end of the data.
struct SliceMachine : testing::Test
{
    Channel channel{8000, Noise};
};
} // namespace

TEST(SliceMachineSettings, ANewSourceFadesOver32And600FramesAndStretchesByTheInverseSpeed)
{
    SliceMachineSource source;
    EXPECT_EQ(source.fadeInLength, 32);
    EXPECT_EQ(source.fadeOutLength, 600);
    EXPECT_EQ(source.sampleRate, 44100.0f);
    source.SetRateFactor(2.0);
    EXPECT_EQ(source.requestedStretchFactor, 0.5);
    source.SetRateFactor(0.5);
    EXPECT_EQ(source.requestedStretchFactor, 2.0);
    EXPECT_EQ(source.TimeFactor(), 2.0);

    // The times are in milliseconds and are turned into frames at the source's rate: 10 ms at
    // 44100 Hz are 441 frames.
    source.SetFadeTimes(10.0f, 20.0f);
    EXPECT_EQ(source.fadeInLength, 441);
    EXPECT_EQ(source.fadeOutLength, 882);
    SliceMachineSource voice;
    // The copy takes over the fade lengths already converted to frames, and the stretch factor
    // with them.
    voice.CopySettings(source);
    EXPECT_EQ(voice.fadeInLength, 441);
    EXPECT_EQ(voice.fadeOutLength, 882);
    EXPECT_EQ(voice.requestedStretchFactor, 2.0);
}

TEST_F(SliceMachine, AtSpeedOneASliceFadesInPlaysAndFadesOutInItsOwnTime)
{
    SlicedZone sliced(Boundaries(1000, 4000));
    auto started = Started(sliced.zone, 1.0);
    SliceMachineSource& source = *started;
    const std::vector<float> out = Play(source, channel, 256, 1100);
    ASSERT_EQ(out.size(), 1100u);
    // The fade-in gain is k / 32, which a float holds exactly, so equality can be asked for. The
    // first output is therefore exactly 0.
    for (int32_t k = 0; k < 32; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], static_cast<float>(k) / 32.0f * channel.At(k)) << k;
    for (int32_t k = 32; k < 400; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], channel.At(k)) << k;
    // The fade-out takes the slice's last 600 frames and so starts at 1000 - 600 = 400. Its gain
    // misses the ideal line by a tiny amount, hence the tolerance.
    for (int32_t k = 400; k < 1000; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(k)], (1.0 - (k - 400) / 600.0) * channel.At(k), 2e-6) << k;
    // The fade-out ends just above 0; the next slice starts at 1000 from
    // silence, with nothing of the slice before.
    EXPECT_NEAR(source.state.tailGain, 9.19e-7, 1e-8);
    EXPECT_EQ(out[1000], 0.0f);
    EXPECT_EQ(out[1001], channel.At(1001) / 32.0f);
    // At speed 1 the timeline advances by one for each output.
    EXPECT_EQ(source.GetPosition(), 1100.0);
}

TEST_F(SliceMachine, ASliceShorterThanTheFadeOutFadesOutWhole)
{
    // Slices of 100 frames can't hold the 600-frame fade-out, so it shrinks to the slice's length
    // and starts at its first frame: the gain is 1 - k / 100, a half at k = 50. That leaves no
    // room for a fade-in, and the first output has full gain.
    SlicedZone sliced({0, 100, 200, 300});
    auto started = Started(sliced.zone, 1.0);
    SliceMachineSource& source = *started;
    const std::vector<float> out = Play(source, channel, 64, 100);
    for (int32_t k = 0; k < 100; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(k)], (1.0 - k / 100.0) * channel.At(k), 1e-6) << k;
    EXPECT_EQ(out[0], channel.At(0)) << "no fade-in";
}

TEST_F(SliceMachine, AtHalfSpeedEverySliceIsFollowedByAsManyZeros)
{
    SlicedZone sliced(Boundaries(1000, 4000));
    auto started = Started(sliced.zone, 0.5);
    SliceMachineSource& source = *started;
    const std::vector<float> out = Play(source, channel, 300, 4100);
    ASSERT_EQ(out.size(), 4100u);
    // Frames are still read one per output, so slice 0 is used up after 1000 outputs. Its place on
    // the stretched timeline is 2000 long, and the rest must be exact silence.
    for (size_t k = 1000; k < 2000; ++k)
        ASSERT_EQ(out[k], 0.0f) << k;
    EXPECT_EQ(out[2000], 0.0f); // slice 1 fades in
    // Slice 1 starts at output 2000 from frame 1000, so its fade-in is over at output 2032, which
    // is frame 1032.
    EXPECT_EQ(out[2032], channel.At(1032));
    for (size_t k = 3000; k < 4000; ++k)
        ASSERT_EQ(out[k], 0.0f) << k;
    // The position counts stretched time, silence included, and not the frames read.
    EXPECT_EQ(source.GetPosition(), 4100.0);
}

TEST_F(SliceMachine, AtDoubleSpeedASliceIsCutAndGoesOnAsATail)
{
    SlicedZone sliced(Boundaries(1000, 6000));
    auto started = Started(sliced.zone, 2.0);
    SliceMachineSource& source = *started;
    // At speed 2 a slice of 1000 frames has 500 outputs. Stopping exactly there shows the state at
    // the moment slice 0 is cut and handed over to the tail.
    std::vector<float> out = Play(source, channel, 500, 500);
    ASSERT_EQ(out.size(), 500u);
    // 32 outputs of fade-in, 368 unchanged, 100 of fade-out.
    EXPECT_EQ(out[31], 31.0f / 32.0f * channel.At(31));
    for (int32_t k = 32; k < 400; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], channel.At(k)) << k;
    // The fade-out still starts at frame 400 and falls by 1 / 600 per output, so only 100 of its
    // steps fit before the cut.
    EXPECT_NEAR(out[499], (1.0 - 99 / 600.0) * channel.At(499), 2e-6);
    // The unplayed 500 frames go on under slice 1 from the gain reached.
    EXPECT_EQ(source.state.sliceIndex, 1);
    EXPECT_NEAR(source.state.tailGain, 1.0 - 100 / 600.0, 1e-5);
    EXPECT_EQ(source.state.tailPosition, 500);

    // In blocks that end before slice 1's fade-out the tail is heard.
    const float tail = source.state.tailGain;
    std::vector<float> next = Play(source, channel, 64, 64);
    for (int32_t k = 0; k < 32; ++k)
    {
        // Two voices are summed: slice 1 from frame 1000 fading in, and the tail of slice 0 from
        // frame 500 going on with its fall. At k = 16 the gains are 0.5 and about 0.807.
        const double expected = k / 32.0 * channel.At(1000 + k) + (tail - k / 600.0) * channel.At(500 + k);
        ASSERT_NEAR(next[static_cast<size_t>(k)], expected, 2e-5) << k;
    }
}

TEST_F(SliceMachine, ARangePlaysItsSlicesAgainAndTheTimelineFallsBack)
{
    SlicedZone sliced(Boundaries(1000, 6000));
    // One repeat makes the range of slices 1 and 2 play twice. That adds 2000 frames to the 6000
    // of the list, which is why 8000 / speed outputs cover the whole run.
    sliced.Range(0, 1, 2, 1, LoopMode::UNTIL_END);
    for (const double speed : {1.0, 2.0})
    {
        auto started = Started(sliced.zone, speed);
        SliceMachineSource& source = *started;
        std::vector<double> positions;
        const std::vector<int32_t> order = SliceOrder(source, channel, static_cast<int32_t>(8000 / speed),
                                                      [&](SliceMachineSource& s, int32_t)
                                                      { positions.push_back(s.GetPosition()); });
        EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 1, 2, 3, 4, 5})) << speed;
        // The timeline falls back once, from the range's end to its start.
        int32_t falls = 0;
        // Positions are taken before each block. The one before the fall still reads the range's
        // end, and the next is the range's start plus the 100 outputs played since: at speed 2,
        // 1500 and then 600.
        for (size_t k = 1; k < positions.size(); ++k)
        {
            if (positions[k] < positions[k - 1])
            {
                ++falls;
                EXPECT_EQ(positions[k - 1], 3000.0 / speed);
                EXPECT_EQ(positions[k], 1000.0 / speed + 100.0);
            }
        }
        EXPECT_EQ(falls, 1) << speed;
    }
}

TEST_F(SliceMachine, AnUntilReleaseRangeRepeatsUntilTheKeyGoesUpThenPlaysOnceMore)
{
    SlicedZone sliced(Boundaries(1000, 6000));
    sliced.Range(0, 1, 2, 0, LoopMode::UNTIL_RELEASE);
    auto started = Started(sliced.zone, 1.0);
    SliceMachineSource& source = *started;
    // Released during the third pass's slice 1 (blocks of 100: pass 3
    // starts at output 5000).
    const std::vector<int32_t> order = SliceOrder(source, channel, 12000,
                                                  [](SliceMachineSource& s, int32_t block)
                                                  {
                                                      // Block 55 starts at output 5500, inside slice 1 of
                                                      // the third pass. That pass is finished and one more
                                                      // follows, which makes four passes before slice 3.
                                                      if (block == 55)
                                                          s.OnKeyRelease();
                                                  });
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 1, 2, 1, 2, 1, 2, 3, 4, 5}));

    // Without a release the range never ends.
    auto heldSource = Started(sliced.zone, 1.0);
    SliceMachineSource& held = *heldSource;
    // 20000 outputs are 20 slices of 1000: slice 0, then 19 that alternate between 1 and 2,
    // starting and ending with 1.
    const std::vector<int32_t> endless = SliceOrder(held, channel, 20000);
    EXPECT_EQ(endless.size(), 20u);
    EXPECT_EQ(endless.back(), 1);
}

TEST_F(SliceMachine, TheVoicesKeyReleaseReachesItsSource)
{
    // Only an active "until_release" range takes the release.
    for (const LoopMode mode : {LoopMode::UNTIL_RELEASE, LoopMode::UNTIL_END})
    {
        SlicedZone sliced(Boundaries(1000, 6000));
        sliced.Range(0, 1, 2, 0, mode);
        auto started = Started(sliced.zone, 1.0);
        Voice voice;
        // The voice gets a plain pointer, while the unique_ptr keeps the ownership.
        voice.playbackSource = started.get();
        voice.OnKeyRelease();
        // The release comes before any output, with slice 0 still current, and the range is
        // already active. Both modes start from ENDLESS because repeats is 0. In the until-release
        // mode the release brings that down to one more pass, in the other it changes nothing.
        EXPECT_EQ(started->state.rangeRepeatsLeft,
                  mode == LoopMode::UNTIL_RELEASE ? 1 : SliceMachineSource::ENDLESS);
    }
}

TEST_F(SliceMachine, AStartInsideALaterSliceSoundsTheFramesBeforeItAsATail)
{
    SlicedZone sliced({0, 2000, 4000, 6000});
    // 4500 lies in slice 2, which runs from 4000 to 6000, so reading starts 500 frames into that
    // slice.
    auto started = Started(sliced.zone, 1.0, 4500.0);
    SliceMachineSource& source = *started;
    EXPECT_EQ(source.state.sliceIndex, 2);
    EXPECT_EQ(source.state.readPosition, 4500);
    EXPECT_EQ(source.GetPosition(), 4500.0);
    EXPECT_EQ(source.state.tailPosition, 0);
    const std::vector<float> out = Play(source, channel, 64, 64);
    // At the first output the fade-in gain is 0 and the tail has full gain, so only the tail's
    // frame 0 is heard. One output later the gains are 1 / 32 and 599 / 600.
    EXPECT_EQ(out[0], channel.At(0));
    EXPECT_NEAR(out[1], channel.At(4501) / 32.0 + (1.0 - 1.0 / 600.0) * channel.At(1), 1e-6);
}

TEST_F(SliceMachine, TheLastSliceEndsTheSource)
{
    struct Case
    {
        const char* what;
        int32_t endSlice;
        int32_t played; // outputs before the source finishes
    };
    // Without an end slice the list's last slice ends it; with one, the
    // slice before that boundary (silence follows up to the next boundary's
    // time).
    for (const Case c : {Case{"the list's end", -1, 3000}, Case{"an end slice", 2, 3000}})
    {
        SlicedZone sliced({0, 1000, 2000, 3000});
        sliced.zone.endSlice = c.endSlice;
        auto started = Started(sliced.zone, 1.0);
        SliceMachineSource& source = *started;
        std::vector<float> out(4096);
        // More is asked for than the source has, so the end falls inside one call and the
        // shortfall shows where.
        const int32_t produced = Call(source, channel, Kind::UNITY, 1.0f, out.data(), 4096);
        EXPECT_EQ(produced, c.played) << c.what;
        EXPECT_EQ(source.state.finished, 1) << c.what;
        // A finished source produces nothing more, however much is asked for.
        EXPECT_EQ(Call(source, channel, Kind::UNITY, 1.0f, out.data(), 64), 0) << c.what;
    }
}

TEST(SliceMachineData, SliceDataThatWouldNeverEndEndsWithinOneBlock)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> boundaries;
        int32_t endSlice;
        double speed;
        int32_t first, count, repeats; // range 0 (mode 3 unless repeats < -1)
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry would let a pass go round without getting anywhere, or feeds the timeline an
    // unusable range, boundary or speed. In the range too short to take time, slices of one frame
    // last a quarter of an output at speed 4, so a pass over two of them takes only half an
    // output.
    const Case cases[] = {
        {"one boundary", {0}, -1, 1.0, 0, 0, -2},
        {"an endless range without slices", Boundaries(1000, 6000), -1, 1.0, 1, 0, 0},
        {"a range past the end slice", Boundaries(1000, 6000), 3, 1.0, 4, 2, 1},
        {"an endless range too short to take time", Boundaries(1, 50), -1, 4.0, 5, 2, 0},
        {"a range of negative slices", Boundaries(1000, 6000), -1, 1.0, -5, 3, 0},
        {"a range beyond every slice", Boundaries(1000, 6000), -1, 1.0, 2000000000, 2000000000, 7},
        {"boundaries past the channel", {0, 3000, 9000, 50000, 2000000000}, -1, 1.0, 0, 0, -2},
        {"speed zero", Boundaries(1000, 6000), -1, 0.0, 1, 2, 0},
        {"infinite speed", Boundaries(1000, 6000), -1, inf, 1, 2, 0},
        {"negative speed", Boundaries(1000, 6000), -1, -1.0, 1, 2, 0},
        {"speed not a number", Boundaries(1000, 6000), -1, std::nan(""), 1, 2, 0},
    };
    // With 6000 frames, the boundaries at 9000 and above lie outside the channel's memory and must
    // not be read.
    const Channel channel(6000, Noise);
    for (const Case& c : cases)
    {
        for (const Kind kind : {Kind::UNITY, Kind::CONSTANT, Kind::MODULATED})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", kind " << static_cast<int>(kind));
            SlicedZone sliced(c.boundaries);
            sliced.zone.endSlice = c.endSlice;
            // A repeats value of -2 marks a case without a range and leaves the zone's own
            // settings alone. Zero is a real value here and means endless.
            if (c.repeats >= -1)
                sliced.Range(0, c.first, c.count, c.repeats, LoopMode::UNTIL_END);
            auto started = Started(sliced.zone, c.speed);
            SliceMachineSource& source = *started;
            std::vector<float> out(1024);
            // Some cases may rightly go on for ever, such as an endless range with a usable
            // length, so the number of blocks is limited instead of waiting for the end.
            for (int32_t block = 0; block < 40 && !source.state.finished; ++block)
            {
                const int32_t produced = Call(source, channel, kind, 1.37f, out.data(), 1024);
                // A block may come back short only if the source has finished. A short block from
                // a source that claims to go on would mean it stopped making progress.
                ASSERT_TRUE(produced == 1024 || source.state.finished) << "block " << block;
                for (int32_t k = 0; k < produced; ++k)
                    ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(k)])) << k;
            }
        }
    }
}

TEST(SliceMachineData, FadesOfNoFramesAndSlicesOfNoLengthGiveFiniteOutput)
{
    // Boundaries beyond the channel's frames read as its end: the slices
    // there have no length.
    SlicedZone sliced({0, 500, 1000, 7000, 8000, 9000});
    sliced.Range(0, 2, 3, 2, LoopMode::UNTIL_END);
    const Channel channel(3000, Noise);
    for (const Kind kind : {Kind::UNITY, Kind::CONSTANT, Kind::MODULATED})
    {
        auto started = Started(sliced.zone, 0.7);
        SliceMachineSource& source = *started;
        // The lengths are set directly, after the start, to exactly 0. A gain step computed by
        // dividing by such a length would put infinities or NaNs into the output, which the loop
        // below looks for.
        source.fadeInLength = 0;
        source.fadeOutLength = 0;
        std::vector<float> out(1024);
        int32_t played = 0;
        for (int32_t block = 0; block < 20 && !source.state.finished; ++block)
        {
            const int32_t produced = Call(source, channel, kind, 0.8f, out.data(), 1024);
            played += produced;
            for (int32_t k = 0; k < produced; ++k)
                ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(k)])) << k;
        }
        // Two repeats are finite, so the source has to end by itself within the 20 blocks.
        EXPECT_EQ(source.state.finished, 1) << static_cast<int>(kind);
        // Guards against passing by finishing at once: slice 0 alone takes 500 / 0.7, about 714
        // outputs, on the timeline.
        EXPECT_GT(played, 600) << static_cast<int>(kind);
    }
}
