// The player processor: what reaches the engine's MIDI input and when, the
// transport through the end of a song, rate changes, the leading silence,
// the meters, the channel programs, the play time and the module start.

#include "plugin/PendingServices.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ShellPlugin.h"
#include "gp/src/Common/GP_Path.h"
#include "engine/base/PeakMeter.h"
#include "seq/src/SeqMidiFileReader.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/plugin/RecordingEngine.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using plugintest::MidiCall;
using plugintest::RecordingEngine;
using plugintest::TestHost;
using namespace playertest;

// A rate at which 120 beats per minute is 1024 samples per MIDI clock.
constexpr float RATE_1024 = 49152.0f;

class Player : public testing::Test
{
protected:
    void SetUp() override
    {
        player = std::make_unique<PlayerPlugin>(TestHost::Callback, [this] {
            engine = new RecordingEngine();
            return engine;
        });
        ASSERT_NE(player->GetEffect(), nullptr);
        for (auto& channel : buffers)
            channel.assign(1 << 16, 9.0f);
    }

    // The host's rate, as a host sets it.
    void SetRate(float hz) { player->GetEffect()->SetSampleRate(hz); }

    bool Load(const std::string& bytes, const std::string& name = "song.mid", SeqMidiFileError* error = nullptr)
    {
        return player->LoadMidiFile(GP_Path(dir.WriteFile(name, bytes).string()), error);
    }

    // One block of n frames into `outputs` of the two buffers (prefilled with
    // 9.0); the engine's MIDI calls made during it.
    std::vector<MidiCall> Block(int32_t n, int32_t outputs = 2)
    {
        const size_t before = engine->midi.size();
        for (auto& channel : buffers)
            std::fill(channel.begin(), channel.begin() + n, 9.0f);
        float* table[2] = {buffers[0].data(), buffers[1].data()};
        player->Process(nullptr, table, 0, outputs, n);
        return std::vector<MidiCall>(engine->midi.begin() + static_cast<std::ptrdiff_t>(before), engine->midi.end());
    }

    TestHost host;
    testsupport::TempDir dir;
    RecordingEngine* engine = nullptr;
    std::unique_ptr<PlayerPlugin> player;
    std::vector<float> buffers[2];
};

bool SameCall(const MidiCall& a, const MidiCall& b)
{
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2 && a.port == b.port &&
           a.offset == b.offset;
}

TEST_F(Player, AFreshPlayerStandsAtTheStartAt145)
{
    EXPECT_FLOAT_EQ(player->GetTempo(), 145.0f);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->IsLooping());
    EXPECT_EQ(player->GetMidiFileName(), "");
    EXPECT_EQ(player->GetSilenceCountdown(), 0u);
    int32_t programs[16];
    player->GetChannelPrograms(programs);
    for (int32_t c = 0; c < 16; ++c)
        EXPECT_EQ(programs[c], -1) << c;
    int32_t h = -1, m = -1, s = -1, f = -1;
    player->GetPlayTime(h, m, s, f);
    EXPECT_EQ(h + m + s + f, 0);
    // An empty song is one bar long.
    EXPECT_EQ(player->GetSongLengthSamples(), static_cast<uint32_t>(96 * 44100 / (145.0 * 0.4)));
}

TEST_F(Player, FileEventsReachTheEngineInTheirBlockAtTheirOffset)
{
    SetRate(RATE_1024);
    // The note that starts the song and ends a quarter note later, exactly.
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(24, 60)})})));
    player->Start();
    std::vector<std::vector<MidiCall>> blocks;
    for (int b = 0; b < 60; ++b)
        blocks.push_back(Block(512));
    ASSERT_EQ(blocks[0].size(), 1u);
    EXPECT_TRUE(SameCall(blocks[0][0], {0x90, 60, 64, 0, 0}));
    ASSERT_EQ(blocks[48].size(), 1u);
    EXPECT_TRUE(SameCall(blocks[48][0], {0x80, 60, 64, 0, 0}));
    EXPECT_EQ(engine->midi.size(), 2u);

    // Events between clocks land at their sample: 4 ticks per clock, 256
    // samples per tick at this rate and tempo.
    struct Case
    {
        uint32_t tick;
        uint8_t key;
        size_t block;
        int32_t offset;
    };
    const Case cases[] = {{0, 40, 0, 0},   {1, 41, 0, 256}, {2, 42, 1, 0},
                          {3, 43, 1, 256}, {5, 44, 2, 256}, {96, 45, 48, 0}};
    std::vector<SongEvent> events{Tempo(0, 120)};
    for (const Case& c : cases)
        events.push_back(NoteOn(c.tick, c.key, 100, 2));
    player->StopAndRewind();
    ASSERT_TRUE(Load(SongFile({TrackBody(events)}, 96)));
    player->Start();
    engine->midi.clear();
    blocks.clear();
    for (int b = 0; b < 50; ++b)
        blocks.push_back(Block(512));
    for (const Case& c : cases)
    {
        bool found = false;
        for (const MidiCall& call : blocks[c.block])
            found = found || SameCall(call, {0x92, c.key, 100, 0, c.offset});
        EXPECT_TRUE(found) << "key " << int(c.key);
    }
    EXPECT_EQ(engine->midi.size(), std::size(cases));
}

TEST_F(Player, TheEndOfTheSongStopsAndRewindsUnlessLooping)
{
    SetRate(RATE_1024); // 512-frame blocks are half a clock
    // The song ends with its last event, at clock 48.
    const std::string song = SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(12, 60), NoteOn(48, 61, 0)})});
    ASSERT_TRUE(Load(song));
    player->Start();
    std::vector<size_t> noteOnBlocks;
    for (size_t b = 0; b < 300; ++b)
        for (const MidiCall& call : Block(512))
            if (call.status == 0x90 && call.data2 > 0)
                noteOnBlocks.push_back(b);
    EXPECT_EQ(noteOnBlocks, std::vector<size_t>{0});
    EXPECT_FALSE(player->IsPlaying());
    int32_t h, m, s, f;
    player->GetPlayTime(h, m, s, f);
    EXPECT_EQ(h + m + s + f, 0); // rewound
    // Started again, it plays from the beginning.
    player->Start();
    ASSERT_FALSE(Block(512).empty());
    EXPECT_EQ(engine->midi.back().status, 0x90);

    // Looping: round and round over the song's 48 clocks (96 blocks); the
    // end of the song does not stop it. Each round's first note comes once,
    // on the first frame of the round, and the silent note at the song's end
    // comes at the turn, before it.
    player->StopAndRewind();
    player->SetLoop(true);
    EXPECT_TRUE(player->IsLooping());
    player->Start();
    std::vector<size_t> rounds;
    std::vector<size_t> ends;
    for (size_t b = 0; b < 300; ++b)
        for (const MidiCall& call : Block(512))
            if (call.status == 0x90 && call.data2 > 0)
            {
                EXPECT_EQ(call.offset, 0) << b;
                rounds.push_back(b);
            }
            else if (call.status == 0x90 && call.data1 == 61)
            {
                EXPECT_EQ(call.offset, 0) << b;
                EXPECT_TRUE(rounds.empty() || rounds.back() != b) << b; // before the round's note
                ends.push_back(b);
            }
    EXPECT_EQ(rounds, (std::vector<size_t>{0, 96, 192, 288}));
    EXPECT_EQ(ends, (std::vector<size_t>{96, 192, 288}));
    EXPECT_TRUE(player->IsPlaying());
}

TEST_F(Player, ARateChangeRetimesTheClockAtOnce)
{
    // Last event at clock 95 at 120 beats per minute: 96 clocks, 0.4 × 120
    // clocks a second.
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(95, 60)})})));
    struct Case
    {
        float rate;
        uint32_t samples;
    };
    for (const Case& c : {Case{RATE_1024, 98304}, Case{96000.0f, 192000}, Case{44100.0f, 88200}})
    {
        SetRate(c.rate);
        EXPECT_EQ(player->GetSongLengthSamples(), c.samples) << c.rate;
    }
    // The events follow the new rate: at twice 49152 Hz the quarter-note
    // note-off comes after 96 blocks of 512.
    SetRate(2 * RATE_1024);
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(24, 60)})})));
    player->Start();
    for (int b = 0; b < 100; ++b)
        for (const MidiCall& call : Block(512))
            if (call.status == 0x80)
                EXPECT_EQ(b, 96);
}

TEST_F(Player, TempoFollowsTheFilesAndStaysWithoutOne)
{
    const std::string withoutTempo = SongFile({TrackBody({NoteOn(0, 60), NoteOff(24, 60)})});
    ASSERT_TRUE(Load(withoutTempo));
    EXPECT_FLOAT_EQ(player->GetTempo(), 145.0f);
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 100), NoteOn(0, 60), NoteOff(24, 60)})})));
    EXPECT_FLOAT_EQ(player->GetTempo(), 100.0f);
    Block(64);
    ASSERT_TRUE(Load(withoutTempo));
    EXPECT_FLOAT_EQ(player->GetTempo(), 100.0f);
    player->SetTempo(133.0f);
    EXPECT_FLOAT_EQ(player->GetTempo(), 133.0f);
    player->SetTempo(-1.0f);
    EXPECT_FLOAT_EQ(player->GetTempo(), 133.0f);
}

TEST_F(Player, LeadingSilenceZeroesTheStartOfEveryOutput)
{
    struct Case
    {
        const char* name;
        uint32_t countdown;
        int32_t outputs;
        std::vector<int32_t> zeroedPerBlock; // of 64-frame blocks, in the outputs given
        uint32_t left;
    };
    const Case cases[] = {
        {"counts down over blocks", 100, 2, {64, 36, 0}, 0},
        {"all bits set keeps it silent", PlayerPlugin::SILENCE_UNTIL_SET, 2, {64, 64, 64}, PlayerPlugin::SILENCE_UNTIL_SET},
        {"one output", 100, 1, {64, 36, 0}, 0},
        {"no outputs: nothing zeroed, still counted", 100, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        player->SetSilenceCountdown(c.countdown);
        for (int32_t zeroed : c.zeroedPerBlock)
        {
            Block(64, c.outputs);
            for (int32_t channel = 0; channel < 2; ++channel)
            {
                const bool given = channel < c.outputs;
                for (int32_t i = 0; i < 64; ++i)
                {
                    const float expected = !given ? 9.0f : i < zeroed ? 0.0f : 0.25f;
                    ASSERT_EQ(buffers[channel][static_cast<size_t>(i)], expected) << channel << " " << i;
                }
            }
        }
        EXPECT_EQ(player->GetSilenceCountdown(), c.left);
    }
}

TEST_F(Player, MetersSeeTheOutputsBeforeTheSilence)
{
    player->SetSilenceCountdown(PlayerPlugin::SILENCE_UNTIL_SET);
    Block(64, 1);
    Block(64, 1); // the meter shows a block one ring slot late
    EXPECT_FLOAT_EQ(player->ReadOutputPeak(0), PeakMeter::DisplayLevel(0.25f));
    EXPECT_EQ(player->ReadOutputPeak(1), 0.0f); // only output 0 was given
    EXPECT_EQ(player->ReadOutputPeak(0), 0.0f); // reading resets
    EXPECT_EQ(player->ReadOutputPeak(2), 0.0f);
    EXPECT_EQ(buffers[0][0], 0.0f);
}

TEST_F(Player, ChannelProgramsAreTheEarliestChangePerChannel)
{
    const std::string first = TrackBody({
        ProgramChange(10, 5, 0), ProgramChange(5, 7, 0), NoteOn(0, 60, 100, 0), // earliest wins
        NoteOn(0, 60, 0, 1),                                                    // note-on, velocity 0
        ProgramChange(0, 3, 2),                                                 // ties with the next part
        NoteOn(0, 62, 90, 3),
    });
    const std::string second = TrackBody({ProgramChange(0, 9, 2), ProgramChange(20, 11, 3), NoteOff(30, 50, 0, 4)});
    // A data byte of 0x80 or more is no program: the earliest valid change
    // counts (channel 5), a channel with notes and none plays 0 (channel 6),
    // and one without notes has none (channel 7).
    const std::string third = TrackBody({ProgramChange(0, 0x85, 5), ProgramChange(2, 6, 5), ProgramChange(0, 0xFF, 6),
                                         NoteOn(1, 60, 100, 6), ProgramChange(0, 0x80, 7)});
    ASSERT_TRUE(Load(SongFile({first, second, third}), "Two Parts.mid"));
    EXPECT_EQ(player->GetMidiFileName(), "Two Parts");
    int32_t programs[16];
    player->GetChannelPrograms(programs);
    const int32_t expected[16] = {7, 0, 3, 11, -1, 6, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int32_t c = 0; c < 16; ++c)
        EXPECT_EQ(programs[c], expected[c]) << "channel " << c;
}

TEST_F(Player, AFileThatCannotBeReadLeavesAnEmptyNamedTrack)
{
    SeqMidiFileError error;
    EXPECT_FALSE(Load("MThd but nothing more", "broken.mid", &error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(player->GetMidiFileName(), "broken");
    int32_t programs[16];
    player->GetChannelPrograms(programs);
    EXPECT_EQ(programs[0], -1);
    EXPECT_FALSE(player->LoadMidiFile(GP_Path((dir / "missing.mid").string())));
    // A good file reads after them.
    EXPECT_TRUE(Load(SongFile({TrackBody({ProgramChange(0, 4)})})));
}

TEST_F(Player, PlayTimeCountsFramesAtTwentyFourASecond)
{
    // One long song, played for 1 h 2 min 3.5 s at 44100 Hz.
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(200000, 60)})})));
    player->Start();
    int64_t left = static_cast<int64_t>(3723.5 * 44100);
    while (left > 0)
    {
        const auto n = static_cast<int32_t>(std::min<int64_t>(left, 1 << 20));
        player->Process(nullptr, nullptr, 0, 0, n);
        left -= n;
    }
    int32_t h, m, s, f;
    player->GetPlayTime(h, m, s, f);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(f, 12);
}

TEST_F(Player, TransportFromTheControlThreadWhileTheAudioThreadRuns)
{
    SetRate(RATE_1024);
    ASSERT_TRUE(Load(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(100000, 60)})})));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* table[2] = {left.data(), right.data()};
        while (!stop.load())
            player->Process(nullptr, table, 0, 2, 256);
    });
    auto waitFor = [](auto condition) {
        for (int i = 0; i < 2000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    player->Start();
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(waitFor([&] {
        int32_t h, m, s, f;
        player->GetPlayTime(h, m, s, f);
        return s + f > 0;
    }));
    player->SetTempo(200.0f);
    player->SetLoop(true);
    player->SetSilenceCountdown(1000);
    player->StopAndRewind();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(waitFor([&] {
        int32_t h, m, s, f;
        player->GetPlayTime(h, m, s, f);
        return h + m + s + f == 0;
    }));
    player->ReadOutputPeak(0);
    stop.store(true);
    audio.join();
    EXPECT_FLOAT_EQ(player->GetTempo(), 120.0f); // the rewind restored the song's first tempo
}

TEST(PlayerModule, TheFactoryMakesThePlayer)
{
    TestHost host;
    std::unique_ptr<EnginePlugin> instance(placeholder::CreatePlayerPlugin(TestHost::Callback));
    auto* player = dynamic_cast<PlayerPlugin*>(instance.get());
    ASSERT_NE(player, nullptr);
    EXPECT_FLOAT_EQ(player->GetTempo(), 145.0f);
}

} // namespace
