/*
 * Drives a MIDI clock by hand, block by block, and checks the realtime messages it sends against
 * the song position it reports. Each test builds a FakeSource, which supplies the rate and logs
 * what is sent, and a clock on top of it; it then sets tempo, flags or loop and calls Advance once
 * per block. ClocksAt and SamplesAt read positions relative to the block advanced last, so they
 * must be called before the next Advance. One test puts a whole sequencer graph on the clock and
 * compares what a listener hears with a computed list.
 */
#include "ab/src/MidiClockSync.h"

#include "seq/src/SeqGraph.h"
#include "seq/src/SeqListener.h"
#include "seq/src/SeqTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// The clock's source: a fixed rate and a log of what was sent.
class FakeSource : public SeqHost
{
public:
    // The log gets its room up front because SendMidiEvent is noexcept: an allocation failing
    // there would end the program. The ten-second run sends about 580 clocks, well inside 4096.
    explicit FakeSource(uint32_t rate) : rate(rate) { sent.reserve(4096); }
    uint32_t GetProcessingRate() const noexcept override { return rate; }
    bool GetNextMidiEvent(int32_t, SeqMessage&, int32_t, int32_t& next) noexcept override
    {
        next = -1;
        return false;
    }
    void RewindMidiEvents() noexcept override {}
    void SendMidiEvent(const SeqMessage& message) noexcept override { sent.push_back(message); }

    std::vector<SeqMessage> OfStatus(uint8_t status) const
    {
        std::vector<SeqMessage> out;
        for (const SeqMessage& m : sent)
            if (m.status == status)
                out.push_back(m);
        return out;
    }

    // Tests may change this after the clock is built. The clock goes on asking its source for the
    // rate, so the source is declared first and outlives it.
    uint32_t rate;
    std::vector<SeqMessage> sent;
};

// The unit of the position passed in selects the unit of the answer. An offset equal to the last
// block's size reads the block's start and 0 reads its end: after 24000 samples from 0 at 1000 per
// clock, 24000 gives 0 and 0 gives 24.
double ClocksAt(const MidiClockSync& clock, uint32_t offset)
{
    SeqPosition p = SeqPosition::Clocks(0.0);
    clock.GetPosition(p, offset);
    return p.clocks;
}

// Here the offset runs forward from the start of the last block, unlike in clocks: after the same
// block of 24000 samples, 0 gives 0 and 6000 gives 6000.
int64_t SamplesAt(const MidiClockSync& clock, uint32_t offset)
{
    SeqPosition p = SeqPosition::Samples(0);
    clock.GetPosition(p, offset);
    return p.samples;
}

} // namespace

TEST(MidiClockSync, TimingClocksFallOnTheirFramesAcrossBlocks)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
    clock.SetOutputFlags(MidiClockSync::OUTPUT_SEND_CLOCK);
    clock.SetPort(3);
    EXPECT_NEAR(clock.GetSamplesPerClock(), 760.3448, 1e-4);
    // The clock ticks without a Start, and its first message comes a full period in, not at frame
    // 0. The period is 760.34 frames, so the first block of 512 holds none and frame 760 is offset
    // 248 of the second.
    clock.Advance(512);
    EXPECT_TRUE(source.sent.empty());
    clock.Advance(512);
    ASSERT_EQ(source.sent.size(), 1u);
    const SeqMessage& tick = source.sent[0];
    EXPECT_EQ(tick.status, 0xF8);
    EXPECT_EQ(tick.sampleOffset, 248u);
    EXPECT_EQ(tick.port, 3u);
    EXPECT_EQ(tick.kind, SeqMessageKind::MIDI);
    EXPECT_EQ(tick.size, 40u);

    // Over ten seconds the clocks keep their spacing across any block size.
    int64_t frame = 1024;
    // Absolute frames of the clocks, beginning with the one just checked. Offsets are relative to
    // their block, so the loop adds the frame at which that block starts.
    std::vector<int64_t> at = {512 + 248};
    const int32_t sizes[] = {64, 1000, 1, 333, 4096};
    // A round of all five sizes is finished before the frame is tested again. The block of one
    // frame can hold a clock only at offset 0, while the block of 4096 holds five or six.
    while (frame < 441000)
        for (int32_t n : sizes)
        {
            const size_t before = source.sent.size();
            clock.Advance(n);
            for (size_t i = before; i < source.sent.size(); ++i)
            {
                ASSERT_LT(source.sent[i].sampleOffset, static_cast<uint32_t>(n));
                at.push_back(frame + source.sent[i].sampleOffset);
            }
            frame += n;
        }
    // Each clock is compared with the first, not with its neighbour, so a small error in the
    // spacing adds up until it shows: 0.01 frame per clock would be almost 6 frames after 580
    // clocks. The one frame allowed covers rounding to whole frames.
    for (size_t i = 1; i < at.size(); ++i)
        ASSERT_NEAR(static_cast<double>(at[i] - at[0]), clock.GetSamplesPerClock() * static_cast<double>(i), 1.0)
            << i;
    EXPECT_EQ(clock.GetTicksSent(), static_cast<int32_t>(at.size()));
    EXPECT_NEAR(static_cast<double>(clock.GetTotalSamples()), static_cast<double>(frame), 2.0 * at.size());
}

TEST(MidiClockSync, NothingIsSentUnlessAskedFor)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
    clock.Start(SeqPosition::Clocks(0.0));
    // These blocks span 51200 frames, about 67 clocks, so an empty log means the messages were
    // held back and not that the run was too short for one.
    for (int32_t i = 0; i < 100; ++i)
        clock.Advance(512);
    clock.Stop(false);
    EXPECT_TRUE(source.sent.empty());
    EXPECT_GT(clock.GetTicksSent(), 0); // the tick position still runs
}

TEST(MidiClockSync, StartGoesOutWithTheNextBlockAndStopAtOnce)
{
    FakeSource source(48000);
    MidiClockSync clock(&source, 48000.0f, 120.0f);
    clock.SetOutputFlags(MidiClockSync::OUTPUT_SEND_CLOCK);
    // Start only marks the message as pending; the next Advance sends it at offset 0 of its block,
    // and the second Advance shows that it isn't repeated. Stop waits for no block.
    clock.Start(SeqPosition::Clocks(48.0));
    EXPECT_TRUE(clock.IsRunning());
    EXPECT_TRUE(source.sent.empty());
    clock.Advance(256);
    ASSERT_FALSE(source.OfStatus(0xFA).empty());
    EXPECT_EQ(source.sent[0].status, 0xFA);
    EXPECT_EQ(source.sent[0].sampleOffset, 0u);
    clock.Advance(256);
    EXPECT_EQ(source.OfStatus(0xFA).size(), 1u);
    clock.Stop(true);
    EXPECT_EQ(source.sent.back().status, 0xFC);
    EXPECT_FALSE(clock.IsRunning());
    // Stop(true) also returns to the song's start. Otherwise this would read 48256: 48 clocks of
    // 1000 samples plus the first block of 256.
    EXPECT_EQ(SamplesAt(clock, 0), 0);
}

TEST(MidiClockSync, SongPositionMovesOnlyWhileRunning)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
    // The clock was built for 44100, and SetTempo fetches the rate anew: 48000 × 60 / (120 × 24) =
    // 1000 samples per clock. With the old rate it would be 918.75.
    source.rate = 48000;
    clock.SetTempo(120.0f);
    EXPECT_EQ(clock.GetSamplesPerClock(), 1000.0); // 24 clocks = one quarter = 24000 samples
    EXPECT_EQ(clock.GetTempo(), 120.0f);
    clock.Advance(24000);
    EXPECT_EQ(ClocksAt(clock, 0), 0.0); // stopped
    clock.Start(SeqPosition::Clocks(0.0));
    clock.Advance(24000);
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 24.0); // the block's end
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 24000), 0.0); // the block's start
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 12000), 12.0);
    EXPECT_EQ(SamplesAt(clock, 0), 0); // samples count from the block's start
    EXPECT_EQ(SamplesAt(clock, 24000), 24000);
    EXPECT_EQ(SamplesAt(clock, 6000), 6000);

    clock.SetPosition(SeqPosition::Samples(48000)); // converted in single precision
    EXPECT_NEAR(ClocksAt(clock, 0), 48.0, 1e-5);
    clock.SetPosition(SeqPosition::Clocks(12.5));
    // The new position is the end of the last block, which was 24000 long, so the block's start
    // lies at sample -11500. Adding the whole offset leads back to 12500, which works only if the
    // start isn't raised to 0 first.
    EXPECT_EQ(SamplesAt(clock, 24000), 12500);

    // Bad tempos keep the factors.
    clock.SetTempo(0.0f);
    clock.SetTempo(-5.0f);
    EXPECT_EQ(clock.GetSamplesPerClock(), 1000.0);
}

TEST(MidiClockSync, LoopingFoldsPositionsWhenTheyAreRead)
{
    FakeSource source(48000);
    MidiClockSync clock(&source, 48000.0f, 120.0f);
    EXPECT_EQ(clock.GetLoopLength(), 384.0);
    // The default loop of 384 clocks, 16 quarters, is set but switched off, so 400 reads as it is.
    // Once looping is on, the same position reads 400 − 384 = 16.
    clock.SetPosition(SeqPosition::Clocks(400.0));
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 400.0);
    clock.SetLoop(true);
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 16.0);
    EXPECT_EQ(SamplesAt(clock, 0), 16000);
    clock.SetLoopLength(SeqPosition::Samples(5)); // only clock lengths count
    EXPECT_EQ(clock.GetLoopLength(), 384.0);
    clock.SetLoopLength(SeqPosition::Clocks(150.0));
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 100.0);
    EXPECT_DOUBLE_EQ(clock.WrapToLoop(50.0), 50.0);
    // Folding left the stored position alone: a length of 150 gave 400 − 300 = 100, and without a
    // length 400 comes back. A zero length has to skip the fold, as it has no remainder.
    clock.SetLoopLength(SeqPosition::Clocks(0.0)); // no loop to fold into
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 400.0);
    EXPECT_DOUBLE_EQ(clock.WrapToLoop(400.0), 400.0);
}

TEST(MidiClockSync, ABlockStartIsFoldedIntoTheLoopOnItsOwn)
{
    // 1000 samples per clock, a loop of 48 clocks, blocks of 500 samples
    // (half a clock).
    struct Case
    {
        const char* name;
        double from; // song position before the block
        double start;
        double middle; // 200 frames in
        double end;
    };
    // The end is half a clock after the position before the block, folded by 48. 47.5 + 0.5 reads
    // 0 because the loop's end belongs to the next pass. From 47.9 the end has wrapped to 0.4
    // while the start has not, so taking half a clock from the folded end would give -0.1 instead
    // of 47.9.
    const Case cases[] = {
        {"inside the loop", 20.0, 20.0, 20.2, 20.5},
        {"ending on the loop's end", 47.5, 47.5, 47.7, 0.0},
        {"crossing the loop's end", 47.9, 47.9, 0.1, 0.4},
        {"starting on the loop's end", 48.0, 0.0, 0.2, 0.5},
        {"two passes on", 100.0, 4.0, 4.2, 4.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSource source(48000);
        MidiClockSync clock(&source, 48000.0f, 120.0f);
        clock.SetLoopLength(SeqPosition::Clocks(48.0));
        clock.SetLoop(true);
        clock.Start(SeqPosition::Clocks(c.from));
        clock.Advance(500);
        EXPECT_NEAR(ClocksAt(clock, 500), c.start, 1e-9);
        EXPECT_NEAR(ClocksAt(clock, 200), c.middle, 1e-9);
        EXPECT_NEAR(ClocksAt(clock, 0), c.end, 1e-9);
        EXPECT_NEAR(static_cast<double>(SamplesAt(clock, 200)), c.middle * 1000.0, 1.0);
        // Primed with values that the checks below reject, so an output GetLoop left unwritten
        // would fail.
        double loopStart = -1.0;
        double loopLength = -1.0;
        ASSERT_TRUE(clock.GetLoop(loopStart, loopLength));
        EXPECT_EQ(loopStart, 0.0);
        EXPECT_EQ(loopLength, 48.0);
    }
}

TEST(MidiClockSync, APositionOnAWholeSampleReadsExactlyAfterHoursOfBlocks)
{
    // 1000 samples per clock: every 250th sample is a quarter clock, which a
    // double holds exactly. Blocks of uneven sizes for two hours, with a
    // tempo change half way, must not let rounding collect.
    FakeSource source(48000);
    MidiClockSync clock(&source, 48000.0f, 120.0f);
    clock.Start(SeqPosition::Clocks(0.0));
    const int32_t sizes[] = {441, 64, 512, 1000, 7, 333, 4096};
    int64_t played = 0;
    // Expected positions are counted in integers from the last tempo change, so the expectation
    // collects no rounding of its own: 500 samples at 1000 per clock are two quarter clocks, 0.5.
    double anchorClocks = 0.0;
    int64_t anchorSamples = 0;
    int64_t perClock = 1000;
    int checked = 0;
    for (size_t b = 0; played < int64_t{48000} * 7200; ++b)
    {
        // The anchor is read between blocks and before the tempo changes: offset 0 is the end of
        // the last block, which is sample `played`. From there on a quarter clock is 200 samples
        // instead of 250.
        if (b == 60000)
        {
            // 150 bpm: 800 samples per clock from here on.
            anchorClocks = ClocksAt(clock, 0);
            anchorSamples = played;
            clock.SetTempo(150.0f);
            perClock = 800;
        }
        const int32_t n = sizes[b % std::size(sizes)];
        clock.Advance(n);
        played += n;
        // The start of a block that lies on a quarter clock.
        const int64_t since = played - n - anchorSamples;
        if (since % (perClock / 4) == 0)
        {
            ASSERT_EQ(ClocksAt(clock, static_cast<uint32_t>(n)),
                      anchorClocks + static_cast<double>(since / (perClock / 4)) * 0.25)
                << played;
            ++checked;
        }
    }
    // Most block starts miss a quarter clock and are skipped, so this makes sure that enough of
    // them were compared.
    EXPECT_GT(checked, 100);
}

TEST(MidiClockSync, SwitchingLoopingOffPlaysOnFromWhereTheSongIsHeard)
{
    FakeSource source(48000);
    MidiClockSync clock(&source, 48000.0f, 120.0f);
    clock.SetLoopLength(SeqPosition::Clocks(48.0));
    clock.SetLoop(true);
    clock.Start(SeqPosition::Clocks(0.0));
    for (int b = 0; b < 200; ++b) // 100 clocks: the third pass, 4 clocks in
        clock.Advance(500);
    EXPECT_NEAR(ClocksAt(clock, 0), 4.0, 1e-9);
    // The blocks have run 100 clocks, heard as 100 − 2 × 48 = 4. Switching off has to take over
    // the folded position, or the song would jump from 4 to 100.
    clock.SetLoop(false);
    EXPECT_NEAR(ClocksAt(clock, 0), 4.0, 1e-9);
    // The last block began at 3.5 clocks, sample 3500, and the offset of 500 is added to that.
    EXPECT_EQ(SamplesAt(clock, 500), 4000);
    clock.Advance(500);
    EXPECT_NEAR(ClocksAt(clock, 500), 4.0, 1e-9);
    EXPECT_NEAR(ClocksAt(clock, 0), 4.5, 1e-9);
    double loopStart = 0.0;
    double loopLength = 0.0;
    EXPECT_FALSE(clock.GetLoop(loopStart, loopLength));
}

namespace
{
// Hears what a track plays, as the sample from the song's start and the
// event's index (key + 128 × (velocity − 1)).
class HeardAt : public SeqListener
{
public:
    struct Heard
    {
        int64_t sample;
        int index;
        bool operator==(const Heard&) const = default;
    };

    // OnEvent is noexcept and records only into this reserved room, so the list never grows during
    // a block. Events beyond it are dropped and show up as a wrong count.
    HeardAt() { heard.reserve(1 << 16); }
    void OnEvent(const SeqMessage& message) noexcept override
    {
        if (heard.size() < heard.capacity())
            heard.push_back({blockStart + message.sampleOffset, (message.data2 - 1) * 128 + message.data1});
    }

    std::vector<Heard> heard;
    // The test adds the block size only after ProcessBlock returns: during the call this must
    // still be the block's first sample, to which sampleOffset is relative.
    int64_t blockStart = 0;
};
} // namespace

// The clock drives a sequencer graph as it does in the player: every event
// plays once per pass of the song, on its exact sample, whether the blocks
// fall on the events, the loop's end lies on a block boundary or inside a
// block, or a block holds several passes.
TEST(MidiClockSync, DrivesTheSequencerToTheExactSample)
{
    struct Case
    {
        const char* name;
        uint32_t rate;
        float bpm;
        double stepClocks;  // events every step from 0
        int64_t stepSamples; // the same step in samples, exactly
        int events;
        double loopClocks; // 0: no loop; with a loop, one more event lies a step beyond its end
        std::vector<int32_t> blocks;
        int64_t play;
    };
    // At 44.1 kHz and 147 bpm a clock is 44100 × 60 / (147 × 24) = 750 samples, so half a clock is
    // 375. A loop of 48 clocks holds 192 steps of 0.25, so the last of 193 events, index 192, lies
    // on the loop's end. The half-clock loop is 500 samples, so a block of 2048 turns it several
    // times.
    const Case cases[] = {
        {"48 kHz at 120 bpm, uneven blocks", 48000, 120.0f, 0.25, 250, 4000, 0.0,
         {441, 64, 512, 1000, 7, 333}, 1001000},
        {"44.1 kHz at 147 bpm", 44100, 147.0f, 0.5, 375, 2000, 0.0, {512}, 751000},
        {"loop ending on a block boundary", 48000, 120.0f, 0.25, 250, 193, 48.0, {500}, 4 * 48000 + 1000},
        {"loop ending inside a block", 48000, 120.0f, 0.25, 250, 193, 48.0, {441, 512}, 4 * 48000 + 1000},
        {"loop shorter than a block", 48000, 120.0f, 0.25, 250, 3, 0.5, {2048}, 10 * 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSource source(c.rate);
        MidiClockSync clock(&source, static_cast<float>(c.rate), c.bpm);
        SeqGraph graph(&source);
        graph.Init();
        graph.SetClock(&clock);
        auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
        HeardAt listener;
        track->AddListener(&listener);
        track->SetLength(1e9);
        // The extra event beyond the loop's end never enters the expected list, so hearing it
        // fails the test.
        const int total = c.events + (c.loopClocks > 0.0 ? 1 : 0);
        // The index is split over key and velocity, and the velocity starts at 1 because a note-on
        // with velocity 0 means note-off in MIDI. Event 300 becomes key 44, velocity 3, which the
        // listener turns back into 2 × 128 + 44.
        for (int i = 0; i < total; ++i)
        {
            SeqEvent* event = track->NewEvent(0);
            event->message =
                MakeMidiMessage(0x90, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(1 + i / 128));
            event->time = i * c.stepClocks;
        }
        if (c.loopClocks > 0.0)
            graph.SetLoop(true, c.loopClocks);
        graph.StartStop(true, true);
        for (size_t b = 0; listener.blockStart < c.play; ++b)
        {
            const int32_t n = c.blocks[b % c.blocks.size()];
            graph.ProcessBlock(static_cast<uint32_t>(n));
            listener.blockStart += n;
        }

        // Pass by pass; the events on the loop's end come at the turn, before
        // those on its start.
        std::vector<HeardAt::Heard> expected;
        const int64_t loopSamples =
            c.loopClocks > 0.0 ? static_cast<int64_t>(c.loopClocks / c.stepClocks) * c.stepSamples : 0;
        // Rounded up to count a pass that the end of play cuts short: 193000 samples over 48000
        // per pass give 5. The comparison with blockStart below then drops the events not reached.
        const int64_t passes = loopSamples > 0 ? (listener.blockStart + loopSamples - 1) / loopSamples : 1;
        for (int64_t pass = 0; pass < passes; ++pass)
            for (int i = 0; i < c.events; ++i)
                if (pass * loopSamples + i * c.stepSamples < listener.blockStart)
                    expected.push_back({pass * loopSamples + i * c.stepSamples, i});
        auto bySample = [](const HeardAt::Heard& a, const HeardAt::Heard& b) { return a.sample < b.sample; };
        // Index 192 of the first pass and index 0 of the second both fall on sample 48000. A
        // stable sort keeps them in the order they were added, the loop's end first.
        std::stable_sort(expected.begin(), expected.end(), bySample);
        // Stops at the shorter list so that a missing event can't lead to a read past the end; the
        // size check afterwards reports missing or extra ones.
        for (size_t i = 0; i < std::min(expected.size(), listener.heard.size()); ++i)
            ASSERT_EQ(listener.heard[i], expected[i])
                << "event " << i << ": heard index " << listener.heard[i].index << " at "
                << listener.heard[i].sample << ", expected index " << expected[i].index << " at "
                << expected[i].sample;
        EXPECT_EQ(listener.heard.size(), expected.size());
        // The listener is local to this case, so the track lets go of it before it is destroyed.
        track->RemoveListener(&listener);
        graph.Shutdown();
    }
}

TEST(MidiClockSync, PositionsNeverReadBeforeTheSongStart)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
    clock.Start(SeqPosition::Clocks(0.0));
    clock.Advance(100);
    EXPECT_EQ(SamplesAt(clock, 0), 0);
    EXPECT_EQ(ClocksAt(clock, 100), 0.0);
    EXPECT_GE(ClocksAt(clock, 1), 0.0);
}

TEST(MidiClockSync, TimecodeSplitsASamplePositionIntoHoursMinutesSecondsFrames)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
    struct Case
    {
        SeqPosition position;
        MidiTimecode expected;
    };
    // 3723.5 seconds are 1 h 2 min 3 s and a half, and half a second reads as 12 whole frames.
    // Positions before the start read as zero. 58 × 61 clocks are 61 seconds, so clock positions
    // are converted to time first.
    const Case cases[] = {
        {SeqPosition::Samples(static_cast<int64_t>(3723.5 * 44100)), {1, 2, 3, 12}},
        {SeqPosition::Samples(44100 * 59 + 22050), {0, 0, 59, 12}},
        {SeqPosition::Samples(0), {0, 0, 0, 0}},
        {SeqPosition::Samples(-500), {0, 0, 0, 0}},
        {SeqPosition::Clocks(58.0 * 61), {0, 1, 1, 0}}, // 58 clocks per second at 145 bpm
    };
    for (const Case& c : cases)
    {
        // Filled with nines so that a field left unwritten can't pass for a zero.
        MidiTimecode t{9, 9, 9, 9};
        clock.ToTimecode(c.position, t);
        EXPECT_EQ(t.hours, c.expected.hours);
        EXPECT_EQ(t.minutes, c.expected.minutes);
        EXPECT_EQ(t.seconds, c.expected.seconds);
        EXPECT_EQ(t.frames, c.expected.frames);
    }
    clock.Start(SeqPosition::Samples(44100 * 90));
    clock.Advance(441);
    MidiTimecode now;
    clock.GetTimecode(now); // the block's start
    EXPECT_EQ(now.minutes, 1);
    EXPECT_EQ(now.seconds, 30);
    EXPECT_EQ(now.frames, 0);
}
