#include "ab/src/MidiClockSync.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The clock's source: a fixed rate and a log of what was sent.
class FakeSource : public SeqHost
{
public:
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

    uint32_t rate;
    std::vector<SeqMessage> sent;
};

double ClocksAt(const MidiClockSync& clock, uint32_t offset)
{
    SeqPosition p = SeqPosition::Clocks(0.0);
    clock.GetPosition(p, offset);
    return p.clocks;
}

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
    std::vector<int64_t> at = {512 + 248};
    const int32_t sizes[] = {64, 1000, 1, 333, 4096};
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
    EXPECT_EQ(SamplesAt(clock, 0), 0);
}

TEST(MidiClockSync, SongPositionMovesOnlyWhileRunning)
{
    FakeSource source(44100);
    MidiClockSync clock(&source, 44100.0f, 145.0f);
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
    clock.SetLoopLength(SeqPosition::Clocks(0.0)); // no loop to fold into
    EXPECT_DOUBLE_EQ(ClocksAt(clock, 0), 400.0);
    EXPECT_DOUBLE_EQ(clock.WrapToLoop(400.0), 400.0);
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
    const Case cases[] = {
        {SeqPosition::Samples(static_cast<int64_t>(3723.5 * 44100)), {1, 2, 3, 12}},
        {SeqPosition::Samples(44100 * 59 + 22050), {0, 0, 59, 12}},
        {SeqPosition::Samples(0), {0, 0, 0, 0}},
        {SeqPosition::Samples(-500), {0, 0, 0, 0}},
        {SeqPosition::Clocks(58.0 * 61), {0, 1, 1, 0}}, // 58 clocks per second at 145 bpm
    };
    for (const Case& c : cases)
    {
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
