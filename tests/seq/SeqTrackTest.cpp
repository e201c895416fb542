#include "seq/src/SeqTrack.h"

#include "platform/user/PF_DebugOutput.h"
#include "seq/src/SeqGraph.h"

#include "tests/seq/SeqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using seqtest::FakeClock;
using seqtest::RecordingListener;
using seqtest::RunBlock;

namespace
{
// A graph with one track driven by a fake clock, and a listener on the track.
struct TrackRig
{
    explicit TrackRig(double samplesPerClock = 1024.0, size_t room = 4096)
        : clock(samplesPerClock), listener(room)
    {
        graph.SetClock(&clock);
        track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
        track->AddListener(&listener);
    }

    // A MIDI event in a part, adding parts up to it.
    SeqEvent* Add(int32_t part, double time, uint8_t status, uint8_t key, uint8_t velocity = 100)
    {
        while (track->PartCount() <= part)
            track->AddPart();
        SeqEvent* event = track->NewEvent(part);
        event->message = MakeMidiMessage(status, key, velocity);
        event->time = time;
        return event;
    }

    // Runs blocks of n samples; the block index of every event heard is kept.
    void Run(int blocks, uint32_t n)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const size_t before = listener.events.size();
            RunBlock(*track, clock, n);
            for (size_t i = before; i < listener.events.size(); ++i)
                blockOf.push_back(blockIndex);
            ++blockIndex;
        }
    }

    FakeClock clock;
    SeqGraph graph;
    SeqTrack* track = nullptr;
    RecordingListener listener;
    std::vector<int> blockOf;
    int blockIndex = 0;
};

// Catches the debug output for the lifetime of the object.
struct DebugCapture
{
    DebugCapture()
    {
        previous = platform::SetDebugOutputSink([this](const std::string& text) { lines.push_back(text); });
    }
    ~DebugCapture() { platform::SetDebugOutputSink(previous); }
    std::vector<std::string> lines;
    platform::DebugOutputSink previous;
};
} // namespace

TEST(SeqTrack, EventsArriveInTheirBlockAtTheirSampleOffset)
{
    // 1024 samples per clock, blocks of 512 samples: a block spans half a clock.
    struct Case
    {
        double time;
        int block;
        uint32_t offset;
    };
    const Case cases[] = {
        {0.0, 0, 0},       {0.25, 0, 256}, {0.4999, 0, 511},
        {0.5, 1, 0},       {1.0, 2, 0}, // waits through blocks 0 and 1
        {1.7, 3, 204},                  // 0.2 clocks into block 3, truncated
        {2.99999, 5, 511},
    };
    for (const Case& c : cases)
    {
        TrackRig rig;
        rig.Add(0, c.time, 0x90, 60);
        rig.Run(7, 512);
        ASSERT_EQ(rig.listener.events.size(), 1u) << c.time;
        EXPECT_EQ(rig.blockOf[0], c.block) << c.time;
        EXPECT_EQ(rig.listener.events[0].sampleOffset, c.offset) << c.time;
        EXPECT_EQ(rig.listener.events[0].status, 0x90);
    }
}

TEST(SeqTrack, EventsOfOneSampleComePartByPartAndSamplesInOrder)
{
    TrackRig rig;
    rig.Add(0, 0.5, 0x90, 1);
    rig.Add(1, 0.25, 0x90, 2);
    rig.Add(1, 0.5, 0x90, 3);
    rig.Add(0, 0.75, 0x90, 4);
    rig.Run(1, 1024);
    std::vector<int> keys;
    std::vector<uint32_t> offsets;
    for (const SeqMessage& m : rig.listener.events)
    {
        keys.push_back(m.data1);
        offsets.push_back(m.sampleOffset);
    }
    EXPECT_EQ(keys, (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(offsets, (std::vector<uint32_t>{256, 512, 512, 768}));
}

TEST(SeqTrack, EventsOnOtherPortsReachTheListeners)
{
    TrackRig rig;
    SeqEvent* event = rig.Add(0, 0.0, 0xB0, 7);
    event->portId = 3.7f; // output 3, which the track lacks
    rig.Run(1, 512);
    ASSERT_EQ(rig.listener.events.size(), 1u);
    EXPECT_EQ(rig.listener.events[0].status, 0xB0);
}

TEST(SeqTrack, UndeliveredEventsAreReportedOnce)
{
    DebugCapture capture;
    TrackRig rig;
    rig.Add(0, 0.1, 0x90, 60);
    rig.Add(0, 5.0, 0x90, 61);
    rig.clock.Advance(512);
    rig.track->Locate(0.0);
    rig.track->QueueBlockEvents(512); // queued, never delivered
    EXPECT_EQ(rig.track->LostCount(), 1u);
    EXPECT_TRUE(capture.lines.empty());

    rig.Run(1, 512);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], "warning: lost 1 events");
    EXPECT_TRUE(rig.listener.events.empty()); // the lost event is not delivered late
    rig.Run(1, 512);
    EXPECT_EQ(capture.lines.size(), 1u);
}

TEST(SeqTrack, DeferredEventIsNotSkippedWhenRoundingPutsItBeforeTheBlock)
{
    // An event deferred at the end of one block must come at the start of
    // the next even when the next block's position lands a hair past it.
    TrackRig rig;
    rig.Add(0, 1.0, 0x90, 60);
    rig.track->Locate(0.5);
    rig.track->QueueBlockEvents(512); // offset 512: deferred
    EXPECT_EQ(rig.track->QueuedCount(), 0);
    rig.track->Locate(1.0 + 1e-12);
    rig.track->QueueBlockEvents(512);
    ASSERT_EQ(rig.track->QueuedCount(), 1);
    uint32_t next = 0;
    rig.track->DispatchAt(0, 512, next);
    ASSERT_EQ(rig.listener.events.size(), 1u);
    EXPECT_EQ(rig.listener.events[0].sampleOffset, 0u);

    // An event already delivered is not delivered again in the next block.
    rig.track->Locate(1.0 + 512.0 / 1024.0 - 1e-12);
    rig.track->QueueBlockEvents(512);
    EXPECT_EQ(rig.track->QueuedCount(), 0);
}

TEST(SeqTrack, LongPlaybackDeliversEveryEventOnceAtItsSample)
{
    // 145 beats per minute at 44100 Hz: samples per clock (22050 / 29) is
    // not a round number, and neither the clock's position nor the event
    // times are exact in binary. One run crosses events at every phase with
    // blocks of uneven sizes; the others put every event exactly on a block
    // boundary, where rounding must not decide whether the event falls at
    // the end of one block or a sample early.
    const double samplesPerClock = 44100.0 / (145.0 * 0.4);
    struct Scenario
    {
        std::vector<uint32_t> sizes;
        double spacing; // clocks between events
        int events;
        // Event i lies on sample i × num / den (truncated).
        int64_t num;
        int64_t den;
    };
    const Scenario scenarios[] = {
        {{441, 64, 512, 1000, 7, 333}, 0.5, 600, 11025, 29},
        {{441}, 441.0 / samplesPerClock, 2000, 441, 1},
        {{512}, 512.0 / samplesPerClock, 20000, 512, 1},
    };
    for (const Scenario& scenario : scenarios)
    {
        TrackRig rig(samplesPerClock, static_cast<size_t>(scenario.events));
        const int EVENTS = scenario.events;
        for (int i = 0; i < EVENTS; ++i)
            rig.Add(i % 3, i * scenario.spacing, 0x90, static_cast<uint8_t>(i % 128),
                    static_cast<uint8_t>(1 + i / 128));
        std::map<int, int> seen;
        int64_t blockStart = 0;
        for (size_t b = 0; rig.clock.position < EVENTS * scenario.spacing + 2; ++b)
        {
            const uint32_t n = scenario.sizes[b % scenario.sizes.size()];
            const size_t before = rig.listener.events.size();
            RunBlock(*rig.track, rig.clock, n);
            for (size_t i = before; i < rig.listener.events.size(); ++i)
            {
                const SeqMessage& m = rig.listener.events[i];
                const int index = (m.data2 - 1) * 128 + m.data1;
                ++seen[index];
                EXPECT_EQ(blockStart + m.sampleOffset, index * scenario.num / scenario.den) << index;
            }
            blockStart += n;
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(EVENTS)) << scenario.spacing;
        for (const auto& [index, count] : seen)
            EXPECT_EQ(count, 1) << index;
        EXPECT_FALSE(rig.listener.overflow);
    }
}

TEST(SeqTrack, AnEventWithoutAFiniteTimeIsSkippedAndHoldsNothingUp)
{
    TrackRig rig;
    rig.Add(0, 0.0, 0x90, 60);
    rig.Add(0, std::nan(""), 0x90, 61);
    rig.Add(0, INFINITY, 0x90, 62);
    rig.Add(0, 0.25, 0x90, 63);
    rig.Add(0, 0.75, 0x90, 64);
    rig.Run(2, 512);
    std::vector<int> keys;
    for (const SeqMessage& m : rig.listener.events)
        keys.push_back(m.data1);
    EXPECT_EQ(keys, (std::vector<int>{60, 63, 64}));
}

TEST(SeqTrack, ABlockWithMorePassesThanRoomDropsTheRestAndReportsThem)
{
    // A loop one sample long over ten events at its start: a block of 512
    // samples would play 512 passes of ten. The queue keeps the room it was
    // given (the block allocates nothing) and the rest is reported as lost.
    DebugCapture capture;
    TrackRig rig;
    for (int i = 0; i < 10; ++i)
        rig.Add(0, 0.0, 0x90, static_cast<uint8_t>(60 + i));
    rig.clock.looping = true;
    rig.clock.loopLength = 1.0 / 1024.0;
    rig.Run(1, 512);
    const size_t heard = rig.listener.events.size();
    ASSERT_GE(heard, 20u);
    ASSERT_LT(heard, 5120u);
    for (size_t i = 0; i < heard; ++i)
    {
        EXPECT_EQ(rig.listener.events[i].sampleOffset, i / 10) << i; // one pass a sample
        EXPECT_EQ(rig.listener.events[i].data1, 60 + i % 10) << i;
    }
    rig.Run(1, 512);
    ASSERT_FALSE(capture.lines.empty());
    EXPECT_EQ(capture.lines[0], "warning: lost " + std::to_string(5120 - heard) + " events");
}

TEST(SeqTrack, JumpsSkipForwardAndReplayBackward)
{
    TrackRig rig;
    for (int i = 0; i < 8; ++i)
        rig.Add(0, i, 0x90, static_cast<uint8_t>(60 + i));
    auto block = [&](double position)
    {
        rig.listener.events.clear();
        {
            platform::RealtimeScope realtime;
            rig.clock.lastBlock = 0;
            rig.track->Locate(position);
            rig.track->QueueBlockEvents(1024);
            uint32_t next = 0;
            for (uint32_t s = 0; s < 1024; s = next)
            {
                if (!rig.track->DispatchAt(s, 1024, next))
                    break;
            }
        }
        std::vector<int> keys;
        for (const SeqMessage& m : rig.listener.events)
            keys.push_back(m.data1);
        return keys;
    };
    EXPECT_EQ(block(0.0), (std::vector<int>{60})); // the event at 1.0 falls on sample 1024: next block
    EXPECT_EQ(block(1.0), (std::vector<int>{61}));
    EXPECT_EQ(block(5.0), (std::vector<int>{65})); // 62 to 64 are passed over
    EXPECT_EQ(block(2.0), (std::vector<int>{62})); // backwards: read from the head again
    EXPECT_EQ(block(3.0), (std::vector<int>{63}));
    EXPECT_EQ(block(0.0), (std::vector<int>{60}));
    EXPECT_EQ(block(7.5), (std::vector<int>{}));
    EXPECT_EQ(block(8.0), (std::vector<int>{})); // every part used up
    EXPECT_EQ(block(7.0), (std::vector<int>{67}));
}

TEST(SeqTrack, NotifiesWhenTheSongPassesItsEnd)
{
    TrackRig rig;
    rig.Add(0, 0.0, 0x90, 60);
    rig.track->SetLength(1.0);
    rig.Run(2, 512); // blocks starting at 0 and 0.5
    EXPECT_TRUE(rig.listener.codes.empty());
    rig.Run(1, 512); // starts at 1.0: not beyond the length yet
    EXPECT_TRUE(rig.listener.codes.empty());
    rig.Run(3, 512); // starts at 1.5: beyond; told once
    EXPECT_EQ(rig.listener.codes, (std::vector<int32_t>{3}));
    rig.clock.position = 0.0;
    rig.Run(1, 512);
    EXPECT_EQ(rig.listener.codes, (std::vector<int32_t>{3, 0}));
}

TEST(SeqTrack, SwitchingOffSilencesHeldNotesAndQueuesNothing)
{
    TrackRig rig;
    rig.Add(0, 0.0, 0x91, 60);
    rig.Add(0, 0.1, 0x91, 62);
    rig.Add(0, 0.6, 0x91, 64);
    rig.Run(1, 512);
    ASSERT_EQ(rig.listener.events.size(), 2u);
    rig.listener.events.clear();

    rig.track->SetActive(false);
    ASSERT_EQ(rig.listener.events.size(), 2u);
    EXPECT_EQ(rig.listener.events[0].status, 0x81);
    EXPECT_EQ(rig.listener.events[0].data1, 60);
    EXPECT_EQ(rig.listener.events[1].data1, 62);
    rig.listener.events.clear();
    rig.Run(2, 512);
    EXPECT_TRUE(rig.listener.events.empty());
    EXPECT_EQ(rig.track->QueuedCount(), 0);
    EXPECT_EQ(rig.track->NoteCount(1, 64), 0);

    rig.track->SetActive(true);
    rig.clock.position = 0.0;
    rig.Run(2, 512);
    EXPECT_EQ(rig.listener.events.size(), 3u);
}

TEST(SeqTrack, TrackWithoutClockQueuesNothing)
{
    SeqGraph graph;
    auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    track->NewEvent()->time = 0.0;
    track->Locate(0.0);
    track->QueueBlockEvents(512);
    EXPECT_EQ(track->QueuedCount(), 0);
}

TEST(SeqTrack, PartsAndEvents)
{
    const int64_t before = SeqEventPoolLiveNodes();
    {
        SeqGraph graph;
        auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
        EXPECT_EQ(track->GetName(), "Track");
        EXPECT_EQ(track->GetLength(), 96.0);
        EXPECT_EQ(track->GetPositionClocks(), 0.0);
        EXPECT_EQ(track->CurrentPart(), -1);
        EXPECT_EQ(track->GetPart(-1), nullptr);

        SeqEvent* first = track->NewEvent(); // adds a part first
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(track->PartCount(), 1);
        EXPECT_EQ(first->message.size, 40u);
        SeqPart* p1 = track->AddPart();
        SeqPart* p2 = track->AddPart();
        EXPECT_EQ(track->CurrentPart(), 2);
        EXPECT_EQ(track->GetPart(-1), p2);
        EXPECT_EQ(track->GetPart(3), nullptr);
        track->NewEvent(1);
        track->NewEvent(1);
        track->NewEvent(-1);
        EXPECT_EQ(track->NewEvent(7), nullptr);
        EXPECT_EQ(track->EventCount(0), 1);
        EXPECT_EQ(track->EventCount(1), 2);
        EXPECT_EQ(track->EventCount(2), 1);
        EXPECT_EQ(track->EventCount(9), 0);
        EXPECT_EQ(SeqEventPoolLiveNodes(), before + 4);

        track->RemovePart(0);
        EXPECT_EQ(track->PartCount(), 2);
        EXPECT_EQ(track->GetPart(0), p1);
        EXPECT_EQ(track->CurrentPart(), 2); // unchanged, now beyond the parts
        EXPECT_EQ(track->GetPart(-1), nullptr);
        EXPECT_EQ(track->NewEvent(-1), nullptr);
        track->RemovePart(-1); // names no part: nothing
        track->RemovePart(5);
        EXPECT_EQ(track->PartCount(), 2);
        EXPECT_EQ(SeqEventPoolLiveNodes(), before + 3);

        track->Reset();
        EXPECT_EQ(track->PartCount(), 0);
        EXPECT_EQ(track->GetNumInputs(), 0);
        EXPECT_EQ(SeqEventPoolLiveNodes(), before);

        track->NewEvent();
        track->NewEvent();
        EXPECT_EQ(SeqEventPoolLiveNodes(), before + 2);
    }
    // Deleting the graph deletes the track, which returns its events.
    EXPECT_EQ(SeqEventPoolLiveNodes(), before);
}
