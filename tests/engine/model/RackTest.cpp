/*
 * Exercises Rack, which holds a fixed set of slots, each with a container of programs, and the
 * outputs that slots and groups play into. Things are named by number, so the tests pin how slot,
 * channel, program and output numbers map to one another and what happens outside their ranges.
 * Mute and solo are requests; SLOT_EFFECTIVE_MUTE is the outcome, worked out over the used slots.
 * For sound, the services set each output's latency, the rack sizes its delay ring from that, and
 * a block is written channel by channel before the ring moves on.
 */
#include "engine/model/Rack.h"

#include "engine/model/ModelServices.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Rack, ResetGivesEverySlotItsChannelAndClearsMuteAndSolo)
{
    Rack rack;
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        // 0x100 lies outside the three mute and solo bits, and channel 0 differs from the values
        // Reset assigns, so the checks below can tell a reset slot from one left alone.
        rack.slotFlags[s] = SLOT_MUTE | SLOT_SOLO | SLOT_EFFECTIVE_MUTE | 0x100;
        rack.slotMidiChannel[s] = 0;
    }
    rack.PrepareEmptyProgram(MakeGlobalProgramIndex(5, 3));
    rack.name = String("Multi");
    rack.engineVoiceGroup.maxNumVoices = 7;
    rack.Reset();
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        EXPECT_EQ(rack.slotMidiChannel[s], s + 1);
        EXPECT_EQ(rack.slotFlags[s], 0x100u) << "only bits 0 to 2 are cleared";
        EXPECT_FALSE(rack.GetContainer(s)->IsUsed());
    }
    EXPECT_EQ(rack.GetProgram(MakeGlobalProgramIndex(5, 3)), nullptr);
    EXPECT_TRUE(rack.name.IsEmpty());
    const VoiceGroup& all = rack.engineVoiceGroup;
    EXPECT_EQ(all.maxNumVoices, 1000000);
    EXPECT_EQ(all.mode, 1);
    EXPECT_STREQ(GetKillModeWord(all.mode), "kill_oldest");
    EXPECT_EQ(all.preferReleased, 1);
    EXPECT_EQ(all.msFadeTime, 10);
    EXPECT_EQ(all.exclusionGroup, -1);
}

// With no solo among the used slots, a slot is silent when it is muted. With one or more, a slot
// is silent exactly when it has no solo, whatever its own mute says.
struct MuteCase
{
    uint32_t flags[4]; // slots 0..3, all used
    bool want[4];      // effective mute
};

class RackMute : public testing::TestWithParam<MuteCase>
{
};

TEST_P(RackMute, EffectiveMuteFollowsMuteAndSolo)
{
    Rack rack;
    // The slots are filled first because solo on an empty slot does not count.
    for (int32_t s = 0; s < 5; ++s)
        rack.PrepareEmptyProgram(MakeGlobalProgramIndex(s, 0));
    for (int32_t s = 0; s < 4; ++s)
        rack.slotFlags[s] = GetParam().flags[s];
    rack.UpdateEffectiveMute();
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_EQ((rack.slotFlags[s] & SLOT_EFFECTIVE_MUTE) != 0, GetParam().want[s]) << "slot " << s;
    // Slot 4 is used, neither muted nor soloed: muted exactly while any slot solos.
    bool anySolo = false;
    for (uint32_t f : GetParam().flags)
        anySolo = anySolo || (f & SLOT_SOLO) != 0;
    EXPECT_EQ((rack.slotFlags[4] & SLOT_EFFECTIVE_MUTE) != 0, anySolo);
}

constexpr uint32_t M = SLOT_MUTE;
constexpr uint32_t S = SLOT_SOLO;
constexpr uint32_t E = SLOT_EFFECTIVE_MUTE;
// First case: no solo, so only the muted slot is silent, and a stale effective flag on slot 3 goes
// away. Second: a solo on slot 0 silences the rest. Third: solo beats the slot's own mute. Fourth:
// two solos sound together, and the stale flag on slot 0 is cleared.
INSTANTIATE_TEST_SUITE_P(Cases, RackMute,
                         testing::Values(MuteCase{{0, M, 0, E}, {false, true, false, false}},
                                         MuteCase{{S, 0, M, 0}, {false, true, true, true}},
                                         MuteCase{{S | M, 0, 0, S}, {false, true, true, false}},
                                         MuteCase{{S | E, S, 0, 0}, {false, false, true, true}}));

TEST(Rack, UnusedSlotsDoNotSolo)
{
    Rack rack;
    rack.PrepareEmptyProgram(MakeGlobalProgramIndex(1, 0));
    rack.slotFlags[0] = SLOT_SOLO; // slot 0 holds nothing
    // If the empty slot's solo counted, slot 1 would fall silent with nothing left to hear.
    rack.UpdateEffectiveMute();
    EXPECT_EQ(rack.slotFlags[1] & SLOT_EFFECTIVE_MUTE, 0u);
}

TEST(Rack, SoloClearsOtherSolosUnlessAdditive)
{
    Rack rack;
    for (int32_t s = 0; s < 3; ++s)
        rack.PrepareEmptyProgram(MakeGlobalProgramIndex(s, 0));
    rack.SetSlotSolo(0, true);
    // With soloMode at its starting value a new solo replaces the old one. The effective flags are
    // expected to be right without a call to UpdateEffectiveMute, so SetSlotSolo has to refresh
    // them itself.
    rack.SetSlotSolo(1, true);
    EXPECT_EQ(rack.slotFlags[0] & SLOT_SOLO, 0u);
    EXPECT_NE(rack.slotFlags[1] & SLOT_SOLO, 0u);
    EXPECT_NE(rack.slotFlags[0] & SLOT_EFFECTIVE_MUTE, 0u);
    EXPECT_EQ(rack.slotFlags[1] & SLOT_EFFECTIVE_MUTE, 0u);
    rack.soloMode = 1;
    rack.SetSlotSolo(2, true);
    EXPECT_NE(rack.slotFlags[1] & SLOT_SOLO, 0u);
    EXPECT_NE(rack.slotFlags[2] & SLOT_SOLO, 0u);
    rack.SetSlotSolo(99, true); // outside: ignored
}

TEST(Rack, ProgramChangeSwitchesOnlyListeningSlots)
{
    Rack rack;
    rack.SetSlotMidiChannel(0, 0);  // omni
    rack.SetSlotMidiChannel(1, 3);  // engine channel 2
    rack.SetSlotMidiChannel(2, 4);  // engine channel 3
    rack.SetSlotMidiChannel(3, 3);
    // Slots store channels from 1, with 0 for omni, while ProgramChange counts from 0. Channel 2
    // therefore reaches the slots set to 3 and the omni slot, and slot 2, set to 4, stays at
    // program 0.
    rack.ProgramChange(2, 17);
    EXPECT_EQ(rack.GetContainer(0)->currentProgram, 17);
    EXPECT_EQ(rack.GetContainer(1)->currentProgram, 17);
    EXPECT_EQ(rack.GetContainer(2)->currentProgram, 0);
    EXPECT_EQ(rack.GetContainer(3)->currentProgram, 17);
    // Both bad values are the first past their range, 0 to 127 for programs and 0 to 63 for
    // channels, so a limit that is off by one would show.
    rack.ProgramChange(2, 128); // not a program number
    rack.ProgramChange(64, 5);  // not an engine channel
    EXPECT_EQ(rack.GetContainer(1)->currentProgram, 17);
    EXPECT_EQ(rack.GetContainer(0)->currentProgram, 17);
}

TEST(Rack, SlotChannelIsClamped)
{
    Rack rack;
    // Channels are held to 0 to 64, so 70 becomes 64 and -2 becomes 0, which is omni. A slot
    // number out of range is ignored when setting and reads as 0.
    rack.SetSlotMidiChannel(3, 70);
    EXPECT_EQ(rack.GetSlotMidiChannel(3), 64);
    rack.SetSlotMidiChannel(3, -2);
    EXPECT_EQ(rack.GetSlotMidiChannel(3), 0);
    rack.SetSlotMidiChannel(64, 5);
    EXPECT_EQ(rack.GetSlotMidiChannel(64), 0);
}

TEST(Rack, ProgramsByGlobalIndex)
{
    Rack rack;
    Program* a = rack.PrepareEmptyProgram(MakeGlobalProgramIndex(2, 0));
    Program* b = rack.PrepareEmptyProgram(MakeGlobalProgramIndex(2, 5));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->globalIndex, 2 * 128 + 5);
    EXPECT_EQ(rack.GetContainer(2)->state, static_cast<int32_t>(SlotState::BANK));
    EXPECT_EQ(rack.GetContainer(2)->GetProgramNumbers(), (std::vector<int16_t>{0, 5}));
    b->AddGroup(-1);
    // The same object comes back, so a pointer to the program stays good while its groups are
    // gone.
    EXPECT_EQ(rack.PrepareEmptyProgram(2 * 128 + 5), b); // cleared in place
    EXPECT_EQ(b->GetGroupCount(), 0);
    // Negative numbers need a check of their own: in C++ -1 / 128 is 0, which would pass for slot
    // 0. 8192 is 64 * 128, the first index past the last slot.
    for (int32_t bad : {-1, -128, 8192, INT32_MAX})
    {
        EXPECT_EQ(rack.GetProgram(bad), nullptr);
        EXPECT_FALSE(rack.HasProgram(bad));
        EXPECT_EQ(rack.PrepareEmptyProgram(bad), nullptr);
        EXPECT_FALSE(rack.RemoveProgram(bad));
    }
    EXPECT_TRUE(rack.RemoveProgram(2 * 128 + 0));
    EXPECT_EQ(rack.GetContainer(2)->GetProgramNumbers(), (std::vector<int16_t>{5}));
    rack.ClearContainer(2);
    EXPECT_FALSE(rack.GetContainer(2)->IsUsed());
    EXPECT_EQ(rack.GetContainer(2)->GetProgramCount(), 0);
    rack.ClearContainer(64); // outside: nothing
    EXPECT_EQ(rack.GetContainer(64), nullptr);
}

TEST(Rack, ActivateSlotMarksAnEmptySlotInUse)
{
    Rack rack;
    rack.SetDefaultOutputs();
    // Set before ActivateSlot, which gives the slot's bus as many channels as its output has;
    // output 2 is the 5.1 one with 6.
    rack.GetContainer(4)->outputIndex = 2;
    rack.ActivateSlot(4);
    EXPECT_TRUE(rack.changed);
    EXPECT_EQ(rack.GetContainer(4)->state, static_cast<int32_t>(SlotState::BANK));
    EXPECT_EQ(rack.GetContainer(4)->bus.shares[0].ChannelCount(), 6);
}

TEST(Rack, DefaultOutputs)
{
    Rack rack;
    rack.SetDefaultOutputs();
    const char* names[] = {"st. 1", "st. 2", "surr. 5.1", "aux 1", "aux 2", "aux 3", "aux 4"};
    const int16_t channels[] = {2, 2, 6, 2, 2, 2, 2};
    for (int32_t o = 0; o < 7; ++o)
    {
        EXPECT_STREQ(rack.GetOutput(o)->name.CStr(), names[o]);
        EXPECT_EQ(rack.GetOutput(o)->channelCount, channels[o]);
    }
    EXPECT_FALSE(rack.GetOutput(7)->IsUsed());
    EXPECT_EQ(rack.GetUsedOutputCount(), 7);
    // The aux outputs have ids counting from 0, so id 2 is the third of them, at index 5. An id is
    // not an index.
    EXPECT_EQ(rack.FindOutputById(2), rack.GetOutput(5));
    // Outputs take consecutive channels: the two stereo outputs use 0 to 3, so this one starts at
    // 4.
    EXPECT_EQ(rack.GetOutput(2)->firstChannel, 4);
    // Has room for the widest bus. The call returns the output's channel count, and 0 for an
    // output that is unused or does not exist.
    float* buffers[MAX_BUS_CHANNELS] = {};
    EXPECT_EQ(rack.GetOutputChannelBuffers(2, buffers), 6);
    EXPECT_EQ(rack.GetOutputChannelBuffers(7, buffers), 0);
    EXPECT_EQ(rack.GetOutputChannelBuffers(-1, buffers), 0);
}

struct RouteCase
{
    int32_t routing;
    int32_t want;
};

class RackGroupOutput : public testing::TestWithParam<RouteCase>
{
};

TEST_P(RackGroupOutput, ResolvesByIdThenIndex)
{
    Rack rack;
    rack.SetDefaultOutputs(); // aux outputs 3..6 have ids 0..3
    EXPECT_EQ(rack.ResolveGroupOutput(GetParam().routing), GetParam().want);
}

// Below 64 the routing is an output index. From 64 on, 64 is taken off and the rest is tried as an
// id, then as an index: 65 gives id 1, which is output 4, although output 1 exists too. An index
// not in use falls back to 0, as with 40, and -1 passes through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, RackGroupOutput,
                         testing::Values(RouteCase{-1, -1}, RouteCase{0, 0}, RouteCase{2, 2},
                                         RouteCase{64 + 1, 4},  // id 1 is aux 2
                                         RouteCase{64 + 6, 6},  // no output has id 6: index 6
                                         RouteCase{64 + 9, 0},  // index 9 is not used: 0
                                         RouteCase{40, 0}));

TEST(Rack, OutputLatencyDelaysTheHostCopy)
{
    class LatencyServices : public ModelServices
    {
    public:
        void RebuildOutputInsertEffects(Output& output, bool, bool, bool) override
        {
            output.latency = output.name == "st. 2" ? 0 : 3;
        }
    } services;
    Rack rack;
    rack.SetEngine(nullptr, &services);
    rack.SetDefaultOutputs();
    // Must follow SetEngine, which supplies the services that fill in the latencies, and
    // SetDefaultOutputs, because the latency is chosen by output name.
    rack.UpdateOutputEffects(false, false);
    // The largest latency sizes the ring. An output's delay is the ring length less its own
    // latency, so that all outputs reach the host in step.
    ASSERT_EQ(rack.GetDelayRingFrames(), 3);
    // Output 0 has the largest latency (no delay); output 1 none (delayed by 3).
    float* out0[MAX_BUS_CHANNELS];
    float* out1[MAX_BUS_CHANNELS];
    rack.GetOutputChannelBuffers(0, out0);
    rack.GetOutputChannelBuffers(1, out1);
    std::vector<float> hostA(8), hostB(8), gotA, gotB;
    for (int32_t block = 0; block < 2; ++block)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            // The values run from 1 to 16 over the two blocks, so each frame can be recognised in
            // the result; the constant 100 marks the second channel within a sum.
            out0[0][i] = float(block * 8 + i + 1);
            out1[0][i] = float(block * 8 + i + 1);
            out1[1][i] = 100.0f;
        }
        {
            // The scope takes in only the rack's audio calls; growing the result vectors, which
            // may allocate, happens after it ends.
            platform::RealtimeScope audio;
            // The first argument counts channels across all outputs, so 2 is the first channel of
            // output 1. With true as the last argument the host buffer is overwritten, so that
            // call must come before the one that adds.
            rack.WriteChannelToHost(0, hostA.data(), 8, true);  // output 0: latency = ring, no delay
            rack.WriteChannelToHost(2, hostB.data(), 8, true);  // output 1: delayed by 3
            rack.WriteChannelToHost(3, hostB.data(), 8, false); // a second channel into the same host buffer adds
            // Done once per block after the last channel: the position is common to all channels,
            // and moving it between them would give them different delays.
            rack.AdvanceDelayRing(8);
        }
        gotA.insert(gotA.end(), hostA.begin(), hostA.end());
        gotB.insert(gotB.end(), hostB.begin(), hostB.end());
    }
    for (int32_t t = 0; t < 16; ++t)
    {
        EXPECT_EQ(gotA[static_cast<size_t>(t)], float(t + 1)) << t;
        // Frame 3 carries frame 0: 1 + 100 = 101. Frame 8 opens the second block but expects 6 +
        // 100, written at frame 5 of the first, so the ring must carry sound across the block
        // boundary.
        float want = t >= 3 ? float(t - 3 + 1) + 100.0f : 0.0f;
        EXPECT_EQ(gotB[static_cast<size_t>(t)], want) << t;
    }
}

TEST(Rack, EngineResourcesAreReleasedBeforeTheRackGoes)
{
    // Counts the calls and never looks at the arguments, which is what allows the made-up Sample
    // pointer below.
    struct CountingServices : public ModelServices
    {
        void ReleaseOutputEffects(Output&) override { ++outputs; }
        void ReleaseSample(Sample*) override { ++samples; }
        void ReleaseGroupModules(Group&) override { ++groups; }
        int32_t outputs = 0, samples = 0, groups = 0;
    } services;
    {
        Rack rack;
        rack.SetEngine(nullptr, &services);
        Program* program = rack.PrepareEmptyProgram(MakeGlobalProgramIndex(9, 1));
        program->AddGroup(-1);
        program->GetZone(program->AddZone(0))->sample = reinterpret_cast<Sample*>(&services); // any non-null pointer
        rack.ReleaseEngineResources();
        // All outputs are released, although SetDefaultOutputs was not called here.
        EXPECT_EQ(services.outputs, OUTPUT_COUNT);
        EXPECT_EQ(services.samples, 1);
        EXPECT_EQ(services.groups, 1);
        EXPECT_EQ(rack.GetProgram(MakeGlobalProgramIndex(9, 1)), nullptr);
        // Leaves the destructor a group it could release; the count of groups would become 2 if it
        // did.
        rack.PrepareEmptyProgram(MakeGlobalProgramIndex(9, 2))->AddGroup(-1);
    }
    // The destructor asks the engine for nothing: it may be half gone.
    EXPECT_EQ(services.groups, 1);
    EXPECT_EQ(services.outputs, OUTPUT_COUNT);
}
