/*
 * Drives a VstHost with a probe plug-in loaded and compares what the plug-in received with what
 * the host returned, logged and counted. The tests feed blocks or whole renders, then read the
 * probe's record through RecordOf. That record is also an input: timeRequest has to be set before
 * the block in which the probe should ask for the time. Relay covers the opposite direction,
 * making the plug-in call the host's callback with a chosen opcode, from a thread of its own when
 * the last argument is true. Position, record, logs and counts build up from block to block, so
 * the order of calls within a test matters, and each test loads its own host.
 */
#include "host/VstHost.h"

#include "platform/rt/PF_Realtime.h"
#include "tests/host/ProbeFixture.h"
#include "tests/support/AllocTrap.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

namespace vst = platform::vst;
using host::HostErrorCode;
using host::HostSettings;
using host::TimedMidi;
using host::VstHost;
using hosttest::LoadProbe;
using hosttest::RecordOf;
using hosttest::Relay;

// Sets just the rate and the block size. Tests rely on the remaining defaults, such as the 120 bpm
// and 4/4 that the time tests expect when they set no tempo.
HostSettings Settings(double rate, int32_t block)
{
    HostSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = block;
    return settings;
}

// ---------------------------------------------------------------------------
// Timing of MIDI and block splitting.

struct SplitCase
{
    int64_t length;
    int32_t block;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SplitCase& split, std::ostream* os)
{
    *os << split.length << " frames in blocks of " << split.block;
}

class BlockSplitting : public testing::TestWithParam<SplitCase>
{
};

TEST_P(BlockSplitting, BlocksCoverTheRenderAndNotesLandOnTheirFrames)
{
    const auto [length, block] = GetParam();
    auto vstHost = LoadProbe(Settings(44100.0, block));
    ASSERT_TRUE(vstHost);

    // Notes on the first frame, around each block edge and on the last frame,
    // with a velocity that identifies each.
    std::set<int64_t> frames = {0, length - 1};
    // For 1025 frames in blocks of 512 the edges are 512 and 1024, which gives the frames 0, 511,
    // 512, 513, 1023 and 1024; 1025 is filtered out as past the end. The set merges duplicates, so
    // a block size of 1 yields each of the 300 frames once, and it hands the frames over in
    // ascending order.
    for (int64_t edge = block; edge < length; edge += block)
        for (int64_t f : {edge - 1, edge, edge + 1})
            if (f >= 0 && f < length)
                frames.insert(f);
    std::vector<TimedMidi> events;
    std::vector<float> expected(static_cast<size_t>(length), 0.0f);
    int velocity = 1;
    for (int64_t f : frames)
    {
        events.push_back(TimedMidi::NoteOn(f, 0, 60, velocity));
        // The probe is expected to write velocity / 127 at the note's frame and zero elsewhere.
        // The buffers are later compared for exact equality, so this has to stay a float division
        // like the one that produces the output.
        expected[static_cast<size_t>(f)] = velocity / 127.0f;
        // Runs 1 to 127 and then starts again at 1. It skips 0, because a note-on of velocity 0
        // counts as a release and would leave no mark in the output. With 300 notes velocities
        // repeat, but neighbouring notes still differ.
        velocity = velocity % 127 + 1;
    }

    std::vector<std::vector<float>> out;
    host::HostError error;
    ASSERT_TRUE(vstHost->RenderToBuffers(events, length, out, error)) << error.message;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], expected);
    EXPECT_EQ(vstHost->Position(), length);

    const probe::ProbeRecord& record = RecordOf(*vstHost);
    // Division rounded up: 1000 frames in blocks of 64 give 1063 / 64 = 16 blocks, the last of
    // which holds 1000 - 960 = 40 frames.
    const int64_t blocks = (length + block - 1) / block;
    ASSERT_EQ(record.blockCount, blocks);
    for (int32_t b = 0; b < record.blockCount; ++b)
    {
        EXPECT_EQ(record.blocks[b].startFrame, int64_t(b) * block);
        EXPECT_EQ(record.blocks[b].frames, std::min<int64_t>(block, length - int64_t(b) * block)) << b;
        EXPECT_TRUE(record.blocks[b].inputsSilent);
        EXPECT_FALSE(record.blocks[b].accumulating);
    }
    // One event per distinct frame: a note lost at a block edge or sent in both adjoining blocks
    // would change this count.
    ASSERT_EQ(record.eventCount, static_cast<int32_t>(frames.size()));
    // The absolute frame has to agree with block and offset. With blocks of 64, frame 65 belongs
    // to block 1 at offset 1, and frame 63 to block 0 at offset 63.
    for (int32_t e = 0; e < record.eventCount; ++e)
    {
        const probe::EventRecord& event = record.events[e];
        EXPECT_EQ(event.block, event.frame / block);
        EXPECT_EQ(event.deltaFrames, event.frame % block);
        EXPECT_EQ(event.type, vst::kVstMidiType);
        EXPECT_EQ(event.byteSize, 24);
    }
}

// The cases are a short last block, an exact fit, a render shorter than the block, a single frame
// left after two full blocks, blocks of one frame, and one large block.
INSTANTIATE_TEST_SUITE_P(Cases, BlockSplitting,
                         testing::Values(SplitCase{1000, 64}, SplitCase{64, 64}, SplitCase{1, 512},
                                         SplitCase{1025, 512}, SplitCase{300, 1}, SplitCase{4096, 4096}));

TEST(VstHostProcess, EventsOfOneFrameComeNoteOnsLastOtherwiseInTheGivenOrder)
{
    auto vstHost = LoadProbe(Settings(44100.0, 64));
    ASSERT_TRUE(vstHost);
    // The list is deliberately out of order: the event for frame 5 comes last, and the note-ons of
    // frame 10 are mixed with other events. Keys and controller numbers are all different, so the
    // second byte alone identifies an event.
    const std::vector<TimedMidi> given = {
        TimedMidi::NoteOn(10, 0, 60, 100), TimedMidi::Control(10, 0, 7, 90), TimedMidi::NoteOff(10, 0, 61),
        TimedMidi::NoteOn(10, 0, 62, 100), TimedMidi{10, 0x90, 63, 0}, // a note-on of velocity 0 releases
        TimedMidi::NoteOff(5, 1, 64),
    };
    ASSERT_TRUE(vstHost->ProcessBlock(given, 64)) << vstHost->LastError().message;
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    std::vector<std::pair<int32_t, int>> delivered; // (frame, key or controller)
    for (int32_t e = 0; e < record.eventCount; ++e)
        delivered.emplace_back(record.events[e].deltaFrames, record.events[e].bytes[1]);
    // Sorted by frame first. Within frame 10 the controller 7 and the releases 61 and 63 keep
    // their given order, then the note-ons 60 and 62 follow in theirs. If a release came after a
    // note-on of the same key and frame, it would end the new note at once.
    const std::vector<std::pair<int32_t, int>> expected = {{5, 64}, {10, 7}, {10, 61}, {10, 63}, {10, 60}, {10, 62}};
    EXPECT_EQ(delivered, expected);
}

TEST(VstHostProcess, RenderSendsEarlyEventsFirstAndDropsThoseAfterTheEnd)
{
    auto vstHost = LoadProbe(Settings(44100.0, 32));
    ASSERT_TRUE(vstHost);
    // With a length of 100 the last valid frame is 99. The event at -20 is moved to frame 0 rather
    // than lost, while the one at 100 lies just past the end and is never delivered.
    const std::vector<TimedMidi> events = {TimedMidi::NoteOn(-20, 0, 60, 127), TimedMidi::NoteOn(99, 0, 61, 127),
                                           TimedMidi::NoteOn(100, 0, 62, 127)};
    std::vector<std::vector<float>> out;
    host::HostError error;
    ASSERT_TRUE(vstHost->RenderToBuffers(events, 100, out, error));
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    ASSERT_EQ(record.eventCount, 2);
    EXPECT_EQ(record.events[0].frame, 0);
    EXPECT_EQ(record.events[1].frame, 99);

    // Nothing to render is not an error; a negative length is, and so is one
    // no memory could hold.
    EXPECT_TRUE(vstHost->RenderToBuffers(events, 0, out, error));
    EXPECT_FALSE(vstHost->RenderToBuffers(events, -1, out, error));
    EXPECT_EQ(error.code, HostErrorCode::BAD_ARGUMENT);
    // 2^62 floats of 4 bytes come to 2^64 bytes per channel, one more than a 64-bit size can
    // express, so the request has to fail with an error instead of wrapping round to a small
    // buffer.
    EXPECT_FALSE(vstHost->RenderToBuffers(events, int64_t(1) << 62, out, error));
    EXPECT_NE(error.message.find("not enough memory"), std::string::npos) << error.message;
    EXPECT_TRUE(out.empty());
}

TEST(VstHostProcess, ARefusingSinkStopsTheRender)
{
    auto vstHost = LoadProbe(Settings(44100.0, 100));
    ASSERT_TRUE(vstHost);
    int calls = 0;
    host::HostError error;
    // The sink accepts two blocks and refuses the third, which begins at frame 200, the frame the
    // error message has to name. The plug-in has already processed that block when the sink sees
    // it, hence three recorded blocks and not two.
    EXPECT_FALSE(vstHost->Render({}, 1000, [&](auto, int32_t) { return ++calls < 3; }, error));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(error.code, HostErrorCode::OUTPUT_FAILED);
    EXPECT_NE(error.message.find("frame 200"), std::string::npos) << error.message;
    EXPECT_EQ(RecordOf(*vstHost).blockCount, 3);
}

TEST(VstHostProcess, BlocksWithArgumentsOutOfRangeAreRefusedBeforeThePluginRuns)
{
    auto vstHost = LoadProbe(Settings(44100.0, 128));
    ASSERT_TRUE(vstHost);
    struct Case
    {
        int32_t frames;
        int64_t eventFrame; // -100: no event
    };
    // The block limit is 128, so 129 is the first size too large. In a block of 64 frames the
    // valid event frames are 0 to 63. Unlike a render, which moves early events to its start, a
    // single block refuses an event at -1.
    for (Case c : {Case{0, -100}, Case{129, -100}, Case{-5, -100}, Case{64, -1}, Case{64, 64}})
    {
        std::vector<TimedMidi> events;
        if (c.eventFrame != -100)
            events.push_back(TimedMidi::NoteOn(c.eventFrame, 0, 60, 100));
        EXPECT_FALSE(vstHost->ProcessBlock(events, c.frames)) << c.frames << " " << c.eventFrame;
        EXPECT_EQ(vstHost->LastError().code, HostErrorCode::BAD_ARGUMENT);
    }
    // A refused block leaves no trace: the plug-in was not called and the position has not moved,
    // so the caller can go on with a corrected block.
    EXPECT_EQ(RecordOf(*vstHost).blockCount, 0);
    EXPECT_EQ(vstHost->Position(), 0);
}

TEST(VstHostProcess, AnAccumulatingOnlyPluginGetsClearedOutputs)
{
    auto vstHost = LoadProbe(Settings(44100.0, 50), "accumulate_only");
    ASSERT_TRUE(vstHost);
    std::vector<std::vector<float>> out;
    host::HostError error;
    for (int pass = 0; pass < 2; ++pass) // a second pass would add onto stale output if buffers were kept
    {
        // The 120 frames split into blocks of 50, 50 and 20, so the note at frame 73 falls on
        // frame 23 of the second block. In both passes it has to appear at index 73 with exactly
        // 1.0, from velocity 127.
        ASSERT_TRUE(vstHost->RenderToBuffers(std::vector{TimedMidi::NoteOn(73, 0, 60, 127)}, 120, out, error));
        std::vector<float> expected(120, 0.0f);
        expected[73] = 1.0f;
        EXPECT_EQ(out[0], expected) << pass;
    }
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    EXPECT_TRUE(record.blocks[0].accumulating);
    // The callback's answer has to match the way the host really calls this plug-in; the callback
    // test below expects the replacing answer from the ordinary probe.
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterWillReplaceOrAccumulate), vst::kVstHostWillAccumulate);
}

// ---------------------------------------------------------------------------
// Time information.

TEST(VstHostTime, FullRequestDescribesTheBlockStartInEveryUnit)
{
    // 4800 frames at 48000 Hz make a block of exactly 0.1 s, which keeps the expected values below
    // easy to work out.
    HostSettings settings = Settings(48000.0, 4800);
    settings.tempoBpm = 90.0;
    settings.timeSigNumerator = 3;
    settings.timeSigDenominator = 4;
    auto vstHost = LoadProbe(settings);
    ASSERT_TRUE(vstHost);
    const int32_t all = vst::kVstNanosValid | vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                        vst::kVstCyclePosValid | vst::kVstTimeSigValid | vst::kVstSmpteValid | vst::kVstClockValid;
    probe::ProbeRecord& record = RecordOf(*vstHost);
    // The probe reads this while it processes, so it has to be set before the render starts.
    record.timeRequest = all;
    host::HostError error;
    // The render has no events, and the empty sink discards the audio. It covers 5 s in 50 blocks,
    // enough to cross the bar lines at blocks 20 and 40.
    ASSERT_TRUE(vstHost->Render({}, 4800 * 50, {}, error));

    // A MIDI clock ticks 24 times per quarter note, so at 90 bpm one clock lasts 2880000 / 2160 =
    // 1333.33 frames, which is not a whole number.
    const double framesPerClock = 48000.0 * 60.0 / (90.0 * 24.0);
    double lastNanos = 0.0;
    for (int32_t k = 0; k < record.blockCount; ++k)
    {
        SCOPED_TRACE(k);
        const probe::BlockRecord& block = record.blocks[k];
        ASSERT_TRUE(block.timeAnswered);
        const vst::VstTimeInfo& t = block.time;
        const double quarters = k * 0.1 * 1.5; // 0.1 s per block, 1.5 quarter notes per second
        EXPECT_EQ(t.samplePos, 4800.0 * k);
        EXPECT_EQ(t.sampleRate, 48000.0);
        EXPECT_NEAR(t.ppqPos, quarters, 1e-9);
        EXPECT_EQ(t.tempo, 90.0);
        EXPECT_EQ(t.barStartPos, 3.0 * std::floor(k / 20.0)); // a 3/4 bar lasts 2 s = 20 blocks
        EXPECT_EQ(t.timeSigNumerator, 3);
        EXPECT_EQ(t.timeSigDenominator, 4);
        EXPECT_EQ(t.smpteFrameRate, vst::kVstSmpte24fps);
        EXPECT_EQ(t.smpteOffset, 192 * k); // 0.1 s of 24 frames of 80 subframes
        // The nearest clock lies within half a clock and on the 24-per-quarter grid.
        EXPECT_LE(std::abs(t.samplesToNextClock), framesPerClock / 2 + 1);
        // Block 1 starts at frame 4800, or 3.6 clocks. The nearest clock is number 4 at 5333.33,
        // so the distance is about 533 frames. Block 2 starts at 7.2 clocks, and its nearest clock
        // lies about 267 frames back, so the distance can be negative. The tolerance of one frame
        // allows for rounding to whole frames.
        const double clockIndex = (t.samplePos + t.samplesToNextClock) / framesPerClock;
        EXPECT_NEAR(clockIndex, std::round(clockIndex), 1.0 / framesPerClock);
        // Elapsed time depends on the machine, so the test can ask no more than that it does not
        // run backwards.
        EXPECT_GE(t.nanoSeconds, lastNanos);
        lastNanos = t.nanoSeconds;
        const int32_t validExpected = all & ~vst::kVstCyclePosValid; // no loop, so no cycle
        int32_t flagsExpected = validExpected | vst::kVstTransportPlaying | (k == 0 ? vst::kVstTransportChanged : 0);
        EXPECT_EQ(t.flags, flagsExpected);
        EXPECT_EQ(t.cycleStartPos, 0.0);
        EXPECT_EQ(t.cycleEndPos, 0.0);
    }
}

TEST(VstHostTime, OnlyRequestedFieldsAreFilledAndFlagged)
{
    auto vstHost = LoadProbe(Settings(44100.0, 441));
    ASSERT_TRUE(vstHost);
    probe::ProbeRecord& record = RecordOf(*vstHost);
    const int32_t requests[] = {0, vst::kVstTempoValid, vst::kVstPpqPosValid | vst::kVstBarsValid,
                                vst::kVstTimeSigValid | vst::kVstClockValid, vst::kVstCyclePosValid};
    // One block is processed per request, so block k of the record answers requests[k]. Changing
    // timeRequest between blocks shows that the fields of an earlier request do not linger.
    for (int32_t request : requests)
    {
        record.timeRequest = request;
        ASSERT_TRUE(vstHost->ProcessBlock({}, 441));
    }
    for (int32_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        const int32_t request = requests[k];
        const vst::VstTimeInfo& t = record.blocks[k].time;
        EXPECT_EQ(t.samplePos, 441.0 * k); // always valid
        EXPECT_EQ(t.sampleRate, 44100.0);
        // The mask keeps the validity bits and drops the transport bits, which are checked
        // separately. The cycle bit stays clear even when requested, because no loop is set.
        EXPECT_EQ(t.flags & 0xFF00, request & ~vst::kVstCyclePosValid);
        EXPECT_EQ(t.flags & vst::kVstTransportPlaying, vst::kVstTransportPlaying);
        // Fields that were not requested have to read zero, not a leftover or a default. 120 is
        // the tempo of a host whose settings name none.
        EXPECT_EQ(t.tempo, (request & vst::kVstTempoValid) ? 120.0 : 0.0);
        // 10 ms per block at 2 quarter notes per second.
        EXPECT_NEAR(t.ppqPos, (request & vst::kVstPpqPosValid) ? k * 0.01 * 2.0 : 0.0, 1e-12);
        EXPECT_EQ(t.timeSigNumerator, (request & vst::kVstTimeSigValid) ? 4 : 0);
        EXPECT_EQ(t.nanoSeconds, 0.0);
    }
}

TEST(VstHostTime, TransportChangesAreFlaggedOnTheNextBlockOnly)
{
    auto vstHost = LoadProbe(Settings(44100.0, 100));
    ASSERT_TRUE(vstHost);
    probe::ProbeRecord& record = RecordOf(*vstHost);
    // Processes one block and returns a copy of the time the probe was given in it, so a later
    // step cannot alter a value already held.
    auto step = [&] {
        EXPECT_TRUE(vstHost->ProcessBlock({}, 100));
        return record.blocks[record.blockCount - 1].time;
    };
    vst::VstTimeInfo t = step(); // first block after switching on
    EXPECT_TRUE(t.flags & vst::kVstTransportChanged);
    t = step();
    EXPECT_FALSE(t.flags & vst::kVstTransportChanged);

    vstHost->SetTransportPlaying(false);
    t = step();
    EXPECT_FALSE(t.flags & vst::kVstTransportPlaying);
    EXPECT_TRUE(t.flags & vst::kVstTransportChanged);

    // The jump is made while the transport is stopped and still has to be flagged as a change.
    vstHost->SetPosition(88200);
    t = step();
    EXPECT_EQ(t.samplePos, 88200.0);
    EXPECT_TRUE(t.flags & vst::kVstTransportChanged);
    t = step();
    // The position advances by the block length although the transport is stopped, and a plain
    // advance does not count as a change.
    EXPECT_EQ(t.samplePos, 88300.0);
    EXPECT_FALSE(t.flags & vst::kVstTransportChanged);

    vstHost->SetTempo(150.0, 6, 8);
    record.timeRequest = vst::kVstTempoValid | vst::kVstTimeSigValid;
    t = step();
    EXPECT_EQ(t.tempo, 150.0);
    EXPECT_EQ(t.timeSigNumerator, 6);
    EXPECT_EQ(t.timeSigDenominator, 8);
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterTempoAt, 0, 0), 1500000); // bpm × 10000
}

// ---------------------------------------------------------------------------
// Callback answers.

TEST(VstHostCallback, AnswersLikeAHost)
{
    auto vstHost = LoadProbe(Settings(48000.0, 256));
    ASSERT_TRUE(vstHost);
    struct Case
    {
        const char* what;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        intptr_t answer;
    };
    // For the pin queries the index is the pin, and a value of 0 means inputs, 1 outputs. The
    // answer is reversed from what one might expect: 0 says connected, 1 says not. The tempo is
    // answered in units of 1/10000 bpm, so 120 bpm gives 1200000, whatever frame is asked about.
    const Case cases[] = {
        {"version", vst::audioMasterVersion, 0, 0, 2400},
        {"current id", vst::audioMasterCurrentId, 0, 0, probe::PROBE_UNIQUE_ID},
        {"sample rate", vst::audioMasterGetSampleRate, 0, 0, 48000},
        {"block size", vst::audioMasterGetBlockSize, 0, 0, 256},
        {"tempo at", vst::audioMasterTempoAt, 0, 12345, 1200000},
        {"size window refused", vst::audioMasterSizeWindow, 640, 480, 0},
        {"update display", vst::audioMasterUpdateDisplay, 0, 0, 1},
        {"begin edit", vst::audioMasterBeginEdit, 1, 0, 1},
        {"end edit", vst::audioMasterEndEdit, 1, 0, 1},
        {"want midi", vst::audioMasterWantMidi, 0, 1, 1},
        {"replacing", vst::audioMasterWillReplaceOrAccumulate, 0, 0, vst::kVstHostWillReplace},
        {"automation off", vst::audioMasterGetAutomationState, 0, 0, vst::kVstAutomationOff},
        {"language", vst::audioMasterGetLanguage, 0, 0, vst::kVstLangEnglish},
        {"vendor version", vst::audioMasterGetVendorVersion, 0, 0, 1000},
        {"input 1 connected", vst::audioMasterPinConnected, 1, 0, 0},
        {"input 2 absent", vst::audioMasterPinConnected, 2, 0, 1},
        {"output 1 connected", vst::audioMasterPinConnected, 1, 1, 0},
        {"output 5 absent", vst::audioMasterPinConnected, 5, 1, 1},
        {"negative pin", vst::audioMasterPinConnected, -1, 1, 1},
        {"level outside process", vst::audioMasterGetCurrentProcessLevel, 0, 0, vst::kVstProcessLevelUser},
        {"no neighbour", vst::audioMasterGetPreviousPlug, 0, 0, 0},
        {"no speaker arrangement", vst::audioMasterGetOutputSpeakerArrangement, 0, 0, 0},
        {"no windows", vst::audioMasterOpenWindow, 0, 0, 0},
        {"no offline interface", vst::audioMasterOfflineStart, 0, 0, 0},
        {"unknown opcode", 9999, 0, 0, 0},
        {"negative opcode", -7, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Relay(*vstHost, c.opcode, c.index, c.value), c.answer) << c.what;

    // The table sends each of these opcodes once, so adding a second row for one of them means
    // changing its count here. The window request is counted although it was refused.
    host::CallbackCounts counts = vstHost->Counts();
    EXPECT_EQ(counts.sizeWindow, 1);
    EXPECT_EQ(counts.updateDisplay, 1);
    EXPECT_EQ(counts.beginEdit, 1);
    EXPECT_EQ(counts.endEdit, 1);
    EXPECT_TRUE(vstHost->WantsMidi());
}

TEST(VstHostCallback, CapabilityWordsMatchExactly)
{
    auto vstHost = LoadProbe();
    ASSERT_TRUE(vstHost);
    struct Case
    {
        const char* word;
        intptr_t answer;
    };
    // A word has to match in full and in case: "sendVstEvent" is merely a prefix of a known word
    // and gets 0, as does the capitalised spelling.
    for (Case c : {Case{"sendVstEvents", 1}, Case{"sendVstMidiEvent", 1}, Case{"sendVstTimeInfo", 1},
                   Case{"receiveVstEvents", 1}, Case{"receiveVstMidiEvent", 1}, Case{"acceptIOChanges", 1},
                   Case{"startStopProcess", 1}, Case{"sizeWindow", 0}, Case{"offline", 0},
                   Case{"openFileSelector", 0}, Case{"supportShell", 0}, Case{"receiveVstTimeInfo", 0},
                   Case{"SENDVSTEVENTS", 0}, Case{"sendVstEvent", 0}, Case{"", 0}})
        EXPECT_EQ(Relay(*vstHost, vst::audioMasterCanDo, 0, 0, const_cast<char*>(c.word)), c.answer) << c.word;
    // A null word has to be answered like an unknown one, without being read.
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterCanDo, 0, 0, nullptr), 0);
}

TEST(VstHostCallback, StringsAreCutToTheirLimitAndTerminated)
{
    HostSettings settings;
    settings.vendorString = std::string(100, 'v');
    settings.productString = "Test Bench";
    auto vstHost = LoadProbe(settings);
    ASSERT_TRUE(vstHost);
    char buffer[128];
    // The filler makes it visible how far the host writes: a byte it leaves alone still reads 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetVendorString, 0, 0, buffer), 1);
    // The limit of 64 bytes includes the terminator, so 63 of the 100 characters remain, the zero
    // goes to index 63, and index 64 is the first byte that must stay untouched.
    EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(buffer[64], 'x'); // nothing written past the 64-byte limit
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetProductString, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Test Bench");
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetVendorString, 0, 0, nullptr), 0);

    // This opcode returns its answer as a pointer to text packed into the integer result, so it
    // has to be cast back before use.
    auto* folder = reinterpret_cast<const char*>(Relay(*vstHost, vst::audioMasterGetDirectory));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::filesystem::path(folder), hosttest::ProbePath("full").parent_path());
}

TEST(VstHostCallback, ProcessLevelFollowsTheCallingThread)
{
    auto vstHost = LoadProbe(Settings(44100.0, 64));
    ASSERT_TRUE(vstHost);
    ASSERT_TRUE(vstHost->ProcessBlock({}, 64));
    // Offline mode is switched between two blocks of the same host, so the recorded levels differ
    // for no other reason.
    vstHost->SetOffline(true);
    ASSERT_TRUE(vstHost->ProcessBlock({}, 64));
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    EXPECT_EQ(record.blocks[0].processLevel, vst::kVstProcessLevelRealtime);
    EXPECT_EQ(record.blocks[1].processLevel, vst::kVstProcessLevelOffline);
    // From the dispatcher and from a thread of the plug-in's own.
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetCurrentProcessLevel), vst::kVstProcessLevelUser);
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f, true),
              vst::kVstProcessLevelUser);
}

TEST(VstHostCallback, CallsFromThePluginsOwnThreadsReachItsHost)
{
    auto first = LoadProbe(Settings(44100.0, 64));
    auto second = LoadProbe(Settings(96000.0, 64));
    ASSERT_TRUE(first && second);
    // The two rates differ, so the answer itself tells which host replied. On a thread the plug-in
    // started, the host cannot be inferred from a call in progress and has to be found from the
    // effect.
    EXPECT_EQ(Relay(*first, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f, true), 44100);
    EXPECT_EQ(Relay(*second, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f, true), 96000);
    Relay(*second, vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f, true);
    EXPECT_EQ(first->Counts().updateDisplay, 0);
    EXPECT_EQ(second->Counts().updateDisplay, 1);

    // An effect no host knows gets the answers of a host without settings.
    vst::AEffect stranger{};
    EXPECT_EQ(VstHost::Callback(&stranger, vst::audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(VstHost::Callback(&stranger, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VstHost::Callback(nullptr, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
}

TEST(VstHostCallback, TwoHostsRenderingAtOnceEachAnswerTheirOwnPlugin)
{
    auto slow = LoadProbe(Settings(22050.0, 100));
    auto fast = LoadProbe(Settings(192000.0, 300));
    ASSERT_TRUE(slow && fast);
    // Both requests are set before the threads start; from then until the joins each record
    // belongs to the thread driving its host.
    RecordOf(*slow).timeRequest = vst::kVstTempoValid;
    RecordOf(*fast).timeRequest = vst::kVstTempoValid;
    fast->SetTempo(60.0, 4, 4);
    auto run = [](VstHost* h, int32_t block) {
        for (int i = 0; i < 400; ++i)
            h->ProcessBlock({}, block);
    };
    std::thread a(run, slow.get(), 100);
    std::thread b(run, fast.get(), 300);
    a.join();
    b.join();
    // The records are read after both threads have ended. Rate, block length and tempo differ
    // between the hosts, so a single answer taken from the wrong one would show up in some block.
    for (auto [h, rate, block, tempo] : {std::tuple{slow.get(), 22050.0, 100, 120.0},
                                        std::tuple{fast.get(), 192000.0, 300, 60.0}})
    {
        const probe::ProbeRecord& record = RecordOf(*h);
        ASSERT_EQ(record.blockCount, 400);
        for (int32_t k = 0; k < record.blockCount; ++k)
        {
            ASSERT_EQ(record.blocks[k].time.sampleRate, rate) << k;
            ASSERT_EQ(record.blocks[k].time.samplePos, double(k) * block) << k;
            ASSERT_EQ(record.blocks[k].time.tempo, tempo) << k;
        }
    }
}

// ---------------------------------------------------------------------------
// What the plug-in sends back.

TEST(VstHostCallback, LogsThePluginsMidiAndAutomationAtTheirFrames)
{
    auto vstHost = LoadProbe(Settings(44100.0, 256));
    ASSERT_TRUE(vstHost);
    // The probe echoes note-ons as MIDI and turns controllers into automation, with the controller
    // number as the index and value / 127 as the value. Two events of each kind therefore fill two
    // separate logs.
    const std::vector<TimedMidi> events = {TimedMidi::NoteOn(10, 2, 64, 99), TimedMidi::Control(300, 0, 7, 127),
                                           TimedMidi::Control(301, 0, 10, 0), TimedMidi::NoteOn(700, 0, 65, 1)};
    std::vector<std::vector<float>> out;
    host::HostError error;
    ASSERT_TRUE(vstHost->RenderToBuffers(events, 1024, out, error));

    std::vector<host::PluginMidiRecord> midi = vstHost->PluginMidiLog();
    ASSERT_EQ(midi.size(), 2u);
    EXPECT_EQ(midi[0].frame, 10);
    EXPECT_EQ(midi[0].deltaFrames, 10);
    // The status byte joins the note-on code 0x90 with the channel, here 2.
    EXPECT_EQ(midi[0].bytes[0], 0x92);
    EXPECT_EQ(midi[0].bytes[1], 64);
    EXPECT_EQ(midi[0].bytes[2], 99);
    EXPECT_EQ(midi[1].frame, 700);
    // Frame 700 lies in the third block, which starts at 512, so its offset there is 188. The log
    // holds both the offset and the absolute frame.
    EXPECT_EQ(midi[1].deltaFrames, 700 - 512);

    std::vector<host::AutomationRecord> automation = vstHost->AutomationLog();
    ASSERT_EQ(automation.size(), 2u);
    EXPECT_EQ(automation[0].index, 7);
    EXPECT_EQ(automation[0].value, 1.0f);
    EXPECT_EQ(automation[1].index, 10);
    EXPECT_EQ(automation[1].value, 0.0f);
    EXPECT_EQ(vstHost->Counts().midiOutLists, 2);
    EXPECT_EQ(vstHost->Counts().automate, 2);

    vstHost->ClearLogs();
    EXPECT_TRUE(vstHost->PluginMidiLog().empty());
    EXPECT_TRUE(vstHost->AutomationLog().empty());
}

TEST(VstHostCallback, LogsStopAtTheirCapacityAndCountTheRest)
{
    auto vstHost = LoadProbe(Settings(44100.0, 512));
    ASSERT_TRUE(vstHost);
    std::vector<TimedMidi> controls; // two per frame: within what the probe takes per block
    // The last control falls on frame (LOG_CAPACITY + 9) / 2, which has to stay below the 4096
    // frames rendered, or the render would drop it before the plug-in could report it. The
    // remainder keeps controller numbers within 0 to 127.
    for (int i = 0; i < VstHost::LOG_CAPACITY + 10; ++i)
        controls.push_back(TimedMidi::Control(i / 2, 0, i % 128, 64));
    std::vector<std::vector<float>> out;
    host::HostError error;
    ASSERT_TRUE(vstHost->RenderToBuffers(controls, 4096, out, error));
    EXPECT_EQ(vstHost->AutomationLog().size(), static_cast<size_t>(VstHost::LOG_CAPACITY));
    // The ten records beyond the capacity are counted, so a full log can be told from a complete
    // one.
    EXPECT_EQ(vstHost->Counts().droppedRecords, 10);
}

TEST(VstHostProcess, SteadyBlocksAllocateNothing)
{
    auto vstHost = LoadProbe(Settings(44100.0, 256));
    ASSERT_TRUE(vstHost);
    RecordOf(*vstHost).timeRequest = 0xFF00;
    const std::vector<TimedMidi> events = {TimedMidi::NoteOn(3, 0, 60, 100), TimedMidi::Control(9, 0, 1, 5),
                                           TimedMidi::NoteOff(200, 0, 60)};
    ASSERT_TRUE(vstHost->ProcessBlock(events, 256)); // the first block may size what it needs
    // Taken after the warm-up block, so buffers sized on first use do not count against the steady
    // blocks.
    const size_t before = testsupport::RealtimeAllocationCount();
    {
        platform::RealtimeScope scope;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(vstHost->ProcessBlock(events, 256));
    }
    EXPECT_EQ(testsupport::RealtimeAllocationCount(), before);
    // One warm-up block and four measured ones with one note-on each make five entries, which
    // shows that the callback and the logging also ran inside the measured scope. The log is
    // fetched after the scope has ended, since it is returned as a vector.
    EXPECT_EQ(vstHost->PluginMidiLog().size(), 5u); // the note-ons echoed through the callback
}

// ---------------------------------------------------------------------------
// Reconfiguration.

TEST(VstHostProcess, IoChangesTakeEffectAtTheNextBlockAndImpossibleOnesAreRefused)
{
    auto vstHost = LoadProbe(Settings(44100.0, 64));
    ASSERT_TRUE(vstHost);
    ASSERT_TRUE(vstHost->ProcessBlock({}, 64));
    // The probe changes its output count and reports this to the host from within the dispatcher
    // call. The result of 1 here and 0 further down is the host's verdict on the change.
    EXPECT_EQ(vstHost->Dispatch(vst::effVendorSpecific, probe::VENDOR_SET_OUTPUTS, 3), 1);
    EXPECT_EQ(vstHost->Counts().ioChanged, 1);
    ASSERT_TRUE(vstHost->ProcessBlock(std::vector{TimedMidi::NoteOn(5, 0, 60, 127)}, 64));
    ASSERT_EQ(vstHost->NumOutputs(), 3);
    EXPECT_EQ(vstHost->Output(0)[5], 1.0f);
    // The third output exists and is silent, as the probe's note sounds in the first. Asking for
    // an index past the last output gives an empty result.
    EXPECT_EQ(testsupport::Peak(vstHost->Output(2)), 0.0f);
    EXPECT_TRUE(vstHost->Output(3).empty());

    // 100000 outputs: the callback refuses, and a block is refused rather
    // than handed too few buffers.
    EXPECT_EQ(vstHost->Dispatch(vst::effVendorSpecific, probe::VENDOR_SET_OUTPUTS, 100000), 0);
    // The effect still claims 100000 outputs after the refusal, so the host has to check the count
    // again at the next block and not rely on its earlier answer.
    EXPECT_FALSE(vstHost->ProcessBlock({}, 64));
    EXPECT_EQ(vstHost->LastError().code, HostErrorCode::BAD_RECORD);
    EXPECT_NE(vstHost->LastError().message.find("100000 outputs"), std::string::npos);
}

TEST(VstHostProcess, ConfigureSwitchesOffAroundTheNewRateAndBlockSize)
{
    auto vstHost = LoadProbe(Settings(44100.0, 512));
    ASSERT_TRUE(vstHost);
    ASSERT_TRUE(vstHost->ProcessBlock({}, 512));
    ASSERT_TRUE(vstHost->Configure(96000.0, 128));
    EXPECT_TRUE(vstHost->IsResumed());
    const probe::ProbeRecord& record = RecordOf(*vstHost);
    // Looks at the last six opcodes, as loading and the first block have already left others in
    // the record. The rate and block size have to arrive between switching off and on again,
    // because a VST 2 plug-in may resize its buffers on these calls and expects not to be
    // processing then.
    std::vector<int32_t> tail(record.opcodes + record.opcodeCount - 6, record.opcodes + record.opcodeCount);
    EXPECT_EQ(tail, (std::vector<int32_t>{vst::effStopProcess, vst::effMainsChanged, vst::effSetSampleRate,
                                          vst::effSetBlockSize, vst::effMainsChanged, vst::effStartProcess}));
    EXPECT_EQ(record.sampleRate, 96000.0f);
    EXPECT_EQ(record.blockSize, 128);
    // The new size replaces the old limit of 512: 128 frames pass and 129 are refused.
    EXPECT_TRUE(vstHost->ProcessBlock({}, 128));
    EXPECT_FALSE(vstHost->ProcessBlock({}, 129));
    EXPECT_EQ(Relay(*vstHost, vst::audioMasterGetSampleRate), 96000);
    // A block size of 0 is refused as a bad setting, a different code from the bad argument
    // reported for a block of 0 frames.
    EXPECT_FALSE(vstHost->Configure(96000.0, 0));
    EXPECT_EQ(vstHost->LastError().code, HostErrorCode::BAD_SETTINGS);
}

} // namespace
