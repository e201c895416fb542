// The graph's block step and transport, driven as the player drives it: a
// song clock, an engine host, and a listener on the track that follows tempo
// events and stops and rewinds at the end of the song.
#include "seq/src/SeqGraph.h"

#include "gp/src/Common/GP_Path.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqTrack.h"
#include "tests/support/TempDir.h"

#include "tests/seq/SeqTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using seqtest::FakeClock;
using seqtest::FakeHost;
using seqtest::Hex;
using seqtest::RecordingListener;
using seqtest::SmfBuilder;
using seqtest::Vlq;

namespace
{
// Listens to the track as the player does: records what it hears with the
// block it heard it in, follows tempo events and stops and rewinds once the
// song has passed its end (unless looping).
class PlayerLike : public SeqListener
{
public:
    struct Heard
    {
        SeqMessage message;
        int block;
    };

    explicit PlayerLike(SeqGraph& graph) : graph(graph) { heard.reserve(8192); }

    void OnEvent(const SeqMessage& message) noexcept override
    {
        if (heard.size() < heard.capacity())
            heard.push_back({message, block});
        if (message.kind == SeqMessageKind::TEMPO)
            graph.SetTempo(message.tempo);
    }
    void OnNotify(int32_t code) noexcept override
    {
        if (code == NOTIFY_PASSED_END && !graph.IsLooping())
        {
            ++autoStops;
            graph.StartStop(false, true);
        }
    }

    SeqGraph& graph;
    std::vector<Heard> heard;
    int block = 0;
    int autoStops = 0;
};

struct GraphRig
{
    explicit GraphRig(double samplesPerClock = 1024.0) : clock(samplesPerClock), graph(&host), player(graph)
    {
        clock.running = false;
        graph.Init();
        graph.SetClock(&clock);
        track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
        track->AddListener(&player);
    }
    ~GraphRig()
    {
        track->RemoveListener(&player);
        graph.Shutdown();
    }

    SeqEvent* Add(double time, uint8_t status, uint8_t key, uint8_t velocity, int32_t part = 0)
    {
        while (track->PartCount() <= part)
            track->AddPart();
        SeqEvent* event = track->NewEvent(part);
        event->message = MakeMidiMessage(status, key, velocity);
        event->time = time;
        return event;
    }
    SeqEvent* AddTempo(double time, float bpm, int32_t part = 0)
    {
        SeqEvent* event = Add(time, 0, 0, 0, part);
        event->message.kind = SeqMessageKind::TEMPO;
        event->message.tempo = bpm;
        return event;
    }

    void Run(int blocks, uint32_t n)
    {
        for (int b = 0; b < blocks; ++b)
        {
            graph.ProcessBlock(n);
            ++player.block;
        }
    }

    // What the render command does before it renders: stop and rewind, then start.
    void StopRewindStart()
    {
        graph.StartStop(false, true);
        graph.StartStop(true, false);
    }

    FakeHost host;
    FakeClock clock;
    SeqGraph graph;
    PlayerLike player;
    SeqTrack* track = nullptr;
};

// Tempo meta event bytes for a tempo in beats per minute.
std::string TempoEvent(uint32_t delta, uint32_t microsecondsPerBeat)
{
    std::string out = Vlq(delta);
    out += Hex("FF 51 03");
    out += static_cast<char>((microsecondsPerBeat >> 16) & 0xFF);
    out += static_cast<char>((microsecondsPerBeat >> 8) & 0xFF);
    out += static_cast<char>(microsecondsPerBeat & 0xFF);
    return out;
}
} // namespace

TEST(SeqGraph, NoteOnAndOffArriveInTheirBlocksAndTheSongStopsOnce)
{
    GraphRig rig; // 1024 samples per clock
    rig.Add(0.0, 0x90, 60, 64);
    rig.Add(24.0, 0x80, 60, 64);
    rig.track->SetLength(24.0);
    rig.StopRewindStart();
    rig.Run(200, 512);

    ASSERT_EQ(rig.player.heard.size(), 2u);
    const auto& on = rig.player.heard[0];
    const auto& off = rig.player.heard[1];
    EXPECT_EQ(on.block, 0);
    EXPECT_EQ(on.message.status, 0x90);
    EXPECT_EQ(on.message.data1, 60);
    EXPECT_EQ(on.message.data2, 64);
    EXPECT_EQ(on.message.sampleOffset, 0u);
    EXPECT_EQ(off.block, 48); // 24 clocks × 1024 samples / 512 per block
    EXPECT_EQ(off.message.status, 0x80);
    EXPECT_EQ(off.message.sampleOffset, 0u);

    // Past the end the song stops and rewinds, once.
    EXPECT_EQ(rig.player.autoStops, 1);
    EXPECT_FALSE(rig.clock.running);
    EXPECT_EQ(rig.clock.position, 0.0);
    EXPECT_FALSE(rig.graph.IsPlaying());
}

TEST(SeqGraph, PendingNotesOffComesBeforeTheEventsOfTheNewPosition)
{
    GraphRig rig;
    rig.Add(0.0, 0x90, 60, 100);
    rig.Add(500.0, 0x80, 60, 0);
    rig.track->SetLength(600.0);
    rig.StopRewindStart();
    rig.Run(10, 512);
    ASSERT_EQ(rig.player.heard.size(), 1u);
    ASSERT_EQ(rig.track->NoteCount(0, 60), 1);

    // Rewind and start again while the note is held: the held note is
    // switched off before the note at song time 0 sounds again, so it is
    // not cut.
    rig.StopRewindStart();
    rig.Run(1, 512);
    ASSERT_EQ(rig.player.heard.size(), 3u);
    EXPECT_EQ(rig.player.heard[1].message.Type(), 0x80);
    EXPECT_EQ(rig.player.heard[1].message.data1, 60);
    EXPECT_EQ(rig.player.heard[2].message.status, 0x90);
    EXPECT_EQ(rig.player.heard[2].block, 10);
    EXPECT_EQ(rig.track->NoteCount(0, 60), 1);
}

TEST(SeqGraph, TransportRequestsTakeEffectAtTheNextBlock)
{
    struct Case
    {
        const char* name;
        bool start;
        bool rewind;
        bool notesOff; // note-offs for the held note in the next block
        double position;
    };
    const Case cases[] = {
        {"stop keeps the position and switches notes off", false, false, true, 8.0},
        {"stop with rewind returns to 0", false, true, true, 0.0},
        {"start without rewind plays on", true, false, false, 8.5},
        {"start with rewind switches notes off too", true, true, true, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphRig rig;
        rig.Add(0.0, 0x90, 60, 100);
        rig.track->SetLength(1000.0);
        rig.graph.StartStop(true, true);
        rig.Run(16, 512); // 8 clocks
        ASSERT_EQ(rig.track->NoteCount(0, 60), 1);
        const size_t before = rig.player.heard.size();

        ASSERT_TRUE(rig.graph.StartStop(c.start, c.rewind));
        // Requested, not yet carried out: the clock is untouched until the
        // audio thread's next block, while the request shows at once.
        EXPECT_TRUE(rig.clock.running);
        EXPECT_EQ(rig.graph.IsPlaying(), c.start);
        rig.Run(1, 512);
        EXPECT_EQ(rig.clock.running, c.start);
        EXPECT_EQ(rig.graph.IsPlaying(), c.start);
        EXPECT_DOUBLE_EQ(rig.clock.position, c.position);
        bool heardOff = false;
        for (size_t i = before; i < rig.player.heard.size(); ++i)
            heardOff = heardOff || rig.player.heard[i].message.Type() == 0x80;
        EXPECT_EQ(heardOff, c.notesOff);
    }
}

TEST(SeqGraph, StopSendsNoteOffsEvenInABlockWhereTheClockStands)
{
    GraphRig rig;
    rig.Add(0.0, 0x91, 40, 90);
    rig.track->SetLength(1000.0);
    rig.graph.StartStop(true, true);
    rig.Run(2, 256);
    rig.graph.StartStop(false, false);
    rig.Run(1, 256);
    ASSERT_EQ(rig.player.heard.size(), 2u);
    EXPECT_EQ(rig.player.heard[1].message.status, 0x81);
    EXPECT_EQ(rig.player.heard[1].message.data1, 40);
    EXPECT_EQ(rig.player.heard[1].block, 2);
    rig.Run(3, 256);
    EXPECT_EQ(rig.player.heard.size(), 2u);
}

TEST(SeqGraph, TempoRequestsShowAtOnceAndReachTheClockAtTheNextBlock)
{
    GraphRig rig;
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 120.0f);
    ASSERT_TRUE(rig.graph.SetTempo(100.0f));
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 100.0f);
    EXPECT_FLOAT_EQ(rig.graph.GetStartTempo(), 100.0f); // set at the song's start
    EXPECT_FLOAT_EQ(rig.clock.tempo, 120.0f);
    rig.Run(1, 64);
    EXPECT_FLOAT_EQ(rig.clock.tempo, 100.0f);

    for (float bad : {0.0f, -5.0f, std::nanf(""), INFINITY})
        EXPECT_FALSE(rig.graph.SetTempo(bad)) << bad;
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 100.0f);

    // Set during playback, away from the start, the start tempo stays.
    rig.track->SetLength(1000.0);
    rig.graph.StartStop(true, true);
    rig.Run(4, 512);
    rig.graph.SetTempo(90.0f);
    EXPECT_FLOAT_EQ(rig.graph.GetStartTempo(), 100.0f);
}

// A tempo set from the control thread while the audio thread steps the graph
// decides whether it is also the start tempo from what the block step
// published, never from the clock's position, which only the block step
// may read.
TEST(SeqGraph, TempoFromTheControlThreadLeavesTheClockToTheAudioThread)
{
    GraphRig rig;
    rig.track->SetLength(1e6);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            rig.graph.ProcessBlock(64);
            blocks.fetch_add(1);
        }
    });
    auto settle = [&] {
        const int target = blocks.load() + 3;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    struct Step
    {
        const char* name;
        void (*transport)(SeqGraph&);
        bool carriedOut; // the transport request reaches the clock before the tempo is set
        float bpm;
        float startTempo;
    };
    const Step steps[] = {
        {"stopped at the start", [](SeqGraph&) {}, true, 100.0f, 100.0f},
        {"playing", [](SeqGraph& g) { g.StartStop(true, false); }, true, 90.0f, 100.0f},
        {"stopped away from the start", [](SeqGraph& g) { g.StartStop(false, false); }, true, 80.0f, 100.0f},
        {"rewind on its way", [](SeqGraph& g) { g.StartStop(false, true); }, false, 70.0f, 70.0f},
        {"rewound", [](SeqGraph&) {}, true, 60.0f, 60.0f},
    };
    settle();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.transport(rig.graph);
        if (step.carriedOut)
            settle();
        ASSERT_TRUE(rig.graph.SetTempo(step.bpm));
        EXPECT_FLOAT_EQ(rig.graph.GetStartTempo(), step.startTempo);
        settle();
        EXPECT_FLOAT_EQ(rig.graph.GetTempo(), step.bpm);
    }
    stop.store(true);
    audio.join();
    EXPECT_FLOAT_EQ(rig.clock.tempo, 60.0f);
    EXPECT_EQ(rig.clock.foreignCalls.load(), 0);
}

// Loop of 2 clocks (2048 samples), blocks of 512: the fourth block ends on
// the loop's end, the clock folds the next block's start to 0, and the
// event on the loop's end is still to come.
TEST(SeqGraph, AfterABlockThatEndsOnTheLoopsEnd)
{
    struct Case
    {
        const char* name;
        void (*between)(GraphRig&);
        std::vector<int> keys; // note-ons heard in the next block, all at its first sample
    };
    const Case cases[] = {
        {"playing on: the loop's end, then its start", [](GraphRig&) {}, {62, 60}},
        {"stopped and started again: the same",
         [](GraphRig& rig) {
             rig.graph.StartStop(false, false);
             rig.Run(1, 512);
             rig.graph.StartStop(true, false);
         },
         {62, 60}},
        {"started again with a rewind: the song's start only",
         [](GraphRig& rig) { rig.graph.StartStop(true, true); }, {60}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphRig rig;
        rig.track->SetLength(1000.0);
        rig.Add(0.0, 0x90, 60, 100);
        rig.Add(1.0, 0x90, 61, 100);
        rig.Add(2.0, 0x90, 62, 100);
        rig.Add(3.0, 0x90, 63, 100); // beyond the loop: never heard
        rig.graph.SetLoop(true, 2.0);
        rig.graph.StartStop(true, true);
        rig.Run(4, 512);
        ASSERT_EQ(rig.player.heard.size(), 2u);
        EXPECT_EQ(rig.player.heard[1].message.data1, 61);
        EXPECT_EQ(rig.player.heard[1].message.sampleOffset, 0u);
        EXPECT_EQ(rig.player.heard[1].block, 2);
        c.between(rig);
        const size_t before = rig.player.heard.size();
        const int block = rig.player.block;
        rig.Run(1, 512);
        std::vector<int> keys;
        for (size_t i = before; i < rig.player.heard.size(); ++i)
        {
            const PlayerLike::Heard& heard = rig.player.heard[i];
            if (heard.message.Type() != 0x90)
                continue;
            keys.push_back(heard.message.data1);
            EXPECT_EQ(heard.message.sampleOffset, 0u);
            EXPECT_EQ(heard.block, block);
        }
        EXPECT_EQ(keys, c.keys);
        // On through the next pass: 61 once, and 63 never.
        rig.Run(4, 512);
        keys.clear();
        for (size_t i = before; i < rig.player.heard.size(); ++i)
            if (rig.player.heard[i].message.Type() == 0x90)
                keys.push_back(rig.player.heard[i].message.data1);
        std::vector<int> expected = c.keys;
        expected.insert(expected.end(), {61, 62, 60});
        EXPECT_EQ(keys, expected);
    }
}

TEST(SeqGraph, LoopRequestReachesTheClock)
{
    GraphRig rig;
    ASSERT_TRUE(rig.graph.SetLoop(true, 192.0));
    EXPECT_TRUE(rig.graph.IsLooping());
    EXPECT_FALSE(rig.clock.looping);
    rig.Run(1, 64);
    EXPECT_TRUE(rig.clock.looping);
    EXPECT_EQ(rig.clock.loopLength, 192.0);
}

TEST(SeqGraph, ClockFollowsAChangeOfTheProcessingRate)
{
    GraphRig rig;
    rig.clock.host = &rig.host;
    rig.clock.SetTempo(120.0f); // 44100 / 48 samples per clock
    rig.graph.SetClock(&rig.clock);
    const int32_t sets = rig.clock.tempoSets;
    rig.Run(2, 64);
    EXPECT_EQ(rig.clock.tempoSets, sets);
    EXPECT_DOUBLE_EQ(rig.clock.samplesPerClock, 918.75);

    rig.host.rate = 48000;
    rig.Run(1, 64);
    EXPECT_EQ(rig.clock.tempoSets, sets + 1);
    EXPECT_DOUBLE_EQ(rig.clock.samplesPerClock, 1000.0);
    EXPECT_FLOAT_EQ(rig.clock.tempo, 120.0f);
}

TEST(SeqGraph, FullRequestRingRefusesAndCounts)
{
    GraphRig rig;
    int accepted = 0;
    for (uint32_t i = 0; i < SeqTransportQueue::CAPACITY + 10; ++i)
        accepted += rig.graph.StartStop(i % 2 == 0, false) ? 1 : 0;
    EXPECT_EQ(accepted, static_cast<int>(SeqTransportQueue::CAPACITY));
    EXPECT_EQ(rig.graph.DroppedRequests(), 10u);
    rig.Run(1, 64);
    EXPECT_TRUE(rig.graph.StartStop(true, false));
}

TEST(SeqGraph, SongLengthIsTheLastBarPlusOne)
{
    struct Case
    {
        std::vector<double> times;
        double clocks;
    };
    const Case cases[] = {{{}, 96.0}, {{95.0}, 96.0}, {{96.0}, 192.0}, {{10.0, 300.0, 20.0}, 384.0}};
    for (const Case& c : cases)
    {
        GraphRig rig;
        for (double time : c.times)
            rig.Add(time, 0x90, 60, 100);
        SeqPosition length = SeqPosition::Clocks(0.0);
        rig.graph.GetSongLength(length);
        EXPECT_EQ(length.clocks, c.clocks) << c.times.size();
    }

    GraphRig rig; // 1024 samples per clock
    rig.Add(95.0, 0x90, 60, 100);
    SeqPosition samples = SeqPosition::Samples(0);
    rig.graph.GetSongLength(samples);
    EXPECT_EQ(samples.samples, 98304);
}

TEST(SeqGraph, SongLengthInSamplesFollowsTheTempoChanges)
{
    struct Mark
    {
        double time;
        float bpm;
        int32_t part;
    };
    struct Case
    {
        const char* name;
        std::vector<Mark> marks;
        double lastEvent;
        int64_t samples; // at 1024 samples per clock at 120 bpm
    };
    const Case cases[] = {
        {"no tempo event", {}, 100.0, 192 * 1024},
        {"half speed from bar 2", {{96.0, 60.0f, 0}}, 100.0, 96 * 1024 + 96 * 2048},
        {"tempo map across parts, taken in time order",
         {{144.0, 240.0f, 1}, {96.0, 60.0f, 0}},
         100.0,
         96 * 1024 + 48 * 2048 + 48 * 512},
        {"a tempo at time 0 rules from the start", {{0.0, 240.0f, 0}}, 50.0, 96 * 512},
        {"a tempo event counts as an event of the song", {{500.0, 60.0f, 0}}, 50.0, 500 * 1024 + 76 * 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GraphRig rig;
        for (const Mark& mark : c.marks)
            rig.AddTempo(mark.time, mark.bpm, mark.part);
        rig.Add(c.lastEvent, 0x90, 60, 100);
        SeqPosition samples = SeqPosition::Samples(0);
        rig.graph.GetSongLength(samples);
        EXPECT_EQ(samples.samples, c.samples);
        // The clock's present tempo does not change the answer.
        rig.clock.SetTempo(77.0f);
        rig.graph.GetSongLength(samples);
        EXPECT_EQ(samples.samples, c.samples);
    }
}

TEST(SeqGraph, SongLengthMatchesTheSamplesPlaybackTakes)
{
    GraphRig rig(256.0);
    rig.AddTempo(0.0, 120.0f);
    rig.AddTempo(48.0, 90.0f);
    rig.AddTempo(200.0, 200.0f, 1);
    rig.Add(250.0, 0x90, 64, 100, 1);
    SeqPosition length = SeqPosition::Clocks(0.0);
    rig.graph.GetSongLength(length);
    SeqPosition predicted = SeqPosition::Samples(0);
    rig.graph.GetSongLength(predicted);

    constexpr uint32_t BLOCK = 64;
    rig.track->SetLength(length.clocks);
    rig.StopRewindStart();
    int64_t played = 0;
    for (int b = 0; b < 100000 && rig.clock.position < length.clocks; ++b)
    {
        rig.Run(1, BLOCK);
        played += BLOCK;
    }
    // A tempo event takes effect from the block after it, so each may be a
    // block off; the start block runs before the clock moves.
    EXPECT_NEAR(static_cast<double>(played), static_cast<double>(predicted.samples), 4.0 * BLOCK);
}

TEST(SeqGraph, RewindRestoresTheFilesFirstTempo)
{
    testsupport::TempDir dir;
    std::string body = TempoEvent(0, 500000);               // 120 bpm
    body += Vlq(0) + Hex("90 3C 40");
    body += TempoEvent(48, 1000000);                        // 60 bpm at clock 48
    body += Vlq(48) + Hex("80 3C 40") + Vlq(0) + Hex("FF 2F 00");
    const auto file = dir.WriteFile("tempo.mid", SmfBuilder().Header(0, 1, 24).Track(body).Bytes());

    GraphRig rig;
    rig.graph.SetTempo(145.0f);
    rig.Run(1, 64);
    ASSERT_TRUE(rig.graph.LoadMidiFile(GP_Path(file.string()), rig.track, true));
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 120.0f);
    EXPECT_FLOAT_EQ(rig.graph.GetStartTempo(), 120.0f);

    rig.StopRewindStart();
    rig.Run(200, 512);
    ASSERT_FLOAT_EQ(rig.clock.tempo, 60.0f);
    rig.graph.StartStop(false, true);
    rig.Run(1, 512);
    EXPECT_FLOAT_EQ(rig.clock.tempo, 120.0f);
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 120.0f);
}

TEST(SeqGraph, LoadingAFileWithoutTempoKeepsTheTempoAndAFailureLeavesTheTrackEmpty)
{
    testsupport::TempDir dir;
    const std::string notes = Vlq(0) + Hex("90 3C 40") + Vlq(24) + Hex("80 3C 40") + Vlq(0) + Hex("FF 2F 00");
    const auto plain = dir.WriteFile("plain.mid", SmfBuilder().Header(0, 1, 24).Track(notes).Bytes());
    const auto broken = dir.WriteFile("broken.mid", SmfBuilder().Header(0, 2, 24).Track(notes).Bytes());

    GraphRig rig;
    rig.graph.SetTempo(100.0f);
    ASSERT_TRUE(rig.graph.LoadMidiFile(GP_Path(plain.string()), rig.track, true));
    EXPECT_FLOAT_EQ(rig.graph.GetTempo(), 100.0f);
    EXPECT_FLOAT_EQ(rig.graph.GetStartTempo(), 100.0f);
    EXPECT_EQ(rig.track->EventCount(0), 2);

    SeqMidiFileError error;
    EXPECT_FALSE(rig.graph.LoadMidiFile(GP_Path(broken.string()), rig.track, true, &error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(rig.track->PartCount(), 0);
    EXPECT_FALSE(rig.graph.LoadMidiFile(GP_Path((dir / "missing.mid").string()), rig.track, true));
    EXPECT_FALSE(rig.graph.LoadMidiFile(GP_Path(plain.string()), nullptr, true));
}

TEST(SeqGraph, TracksDeliverTheSameSampleInCreationOrder)
{
    GraphRig rig;
    auto* second = static_cast<SeqTrack*>(rig.graph.CreateObject(SeqType::TRACK));
    second->AddListener(&rig.player);
    second->SetLength(1000.0);
    rig.track->SetLength(1000.0);
    second->AddPart();
    SeqEvent* late = second->NewEvent(0);
    late->message = MakeMidiMessage(0x92, 50, 1);
    late->time = 1.0;
    rig.Add(1.0, 0x91, 40, 1);
    rig.graph.StartStop(true, true);
    rig.Run(4, 512);
    ASSERT_EQ(rig.player.heard.size(), 2u);
    EXPECT_EQ(rig.player.heard[0].message.status, 0x91);
    EXPECT_EQ(rig.player.heard[1].message.status, 0x92);
    EXPECT_EQ(rig.player.heard[0].message.sampleOffset, rig.player.heard[1].message.sampleOffset);
    second->RemoveListener(&rig.player);
}

TEST(SeqGraph, HostMidiReachesEveryMidiInput)
{
    GraphRig rig;
    auto* in = static_cast<SeqMidiIn*>(rig.graph.CreateObject(SeqType::MIDI_IN));
    RecordingListener heard;
    in->AddListener(&heard);
    SeqMessage tempo;
    tempo.kind = SeqMessageKind::TEMPO;
    tempo.sampleOffset = 20;
    rig.host.blockEvents = {MakeMidiMessage(0x90, 60, 1, 0, 0), MakeMidiMessage(0xB0, 7, 100, 0, 10), tempo};
    rig.Run(1, 64);
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0].status, 0x90);
    EXPECT_EQ(heard.events[1].status, 0xB0);
    EXPECT_EQ(rig.host.cursor, 0u); // left at the start for the engine
    in->RemoveListener(&heard);
}

TEST(SeqGraph, InitRegistersWithThePoolAndShutdownEmptiesTheTracks)
{
    const int64_t before = SeqEventPoolLiveNodes();
    {
        SeqGraph first;
        SeqGraph second;
        first.Init();
        EXPECT_EQ(second.Init(), 0);
        EXPECT_EQ(second.Init(), 0);
        auto* track = static_cast<SeqTrack*>(first.CreateObject(SeqType::TRACK));
        track->AddPart();
        for (int i = 0; i < 50; ++i)
            track->NewEvent(0);
        EXPECT_EQ(SeqEventPoolLiveNodes(), before + 50);
        first.Shutdown();
        EXPECT_EQ(track->PartCount(), 0);
        EXPECT_EQ(SeqEventPoolLiveNodes(), before);
        EXPECT_TRUE(SeqEventPoolIsSetUp());
        second.Shutdown();
    }
    if (before == 0)
        EXPECT_FALSE(SeqEventPoolIsSetUp());
}

// The audio thread steps the graph without pause while the control thread
// loads files and sends transport requests: loading waits for the running
// block and the block step skips while the track is rebuilt, so nothing is
// read after it was freed (AddressSanitizer would report it) and nothing on
// the audio path allocates.
TEST(SeqGraph, LoadingAndTransportWhileTheAudioThreadRuns)
{
    testsupport::TempDir dir;
    std::string body;
    for (int i = 0; i < 64; ++i)
        body += Vlq(i == 0 ? 0 : 3) + Hex("90 3C 40") + Vlq(3) + Hex("80 3C 40");
    body += Vlq(0) + Hex("FF 2F 00");
    const auto file = dir.WriteFile("song.mid", SmfBuilder().Header(0, 1, 24).Track(body).Bytes());

    GraphRig rig(8.0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            rig.graph.ProcessBlock(64);
            blocks.fetch_add(1);
        }
    });
    int loads = 0;
    for (int round = 0; round < 60; ++round)
    {
        rig.graph.StartStop(false, true);
        loads += rig.graph.LoadMidiFile(GP_Path(file.string()), rig.track, true) ? 1 : 0;
        rig.graph.StartStop(true, false);
        rig.graph.SetTempo(100.0f + static_cast<float>(round));
        const int target = blocks.load() + 20;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(loads, 60);
    EXPECT_GT(rig.player.heard.size(), 0u);
}
