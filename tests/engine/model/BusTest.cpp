#include "engine/model/Rack.h"

#include "engine/model/ModelServices.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include "engine/base/MixKernels.h"
#include "engine/dsp/ProcessingModule.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// A slot on a stereo output with one program whose bus carries a constant.
struct StereoSlot
{
    StereoSlot()
    {
        rack.SetDefaultOutputs();
        program = rack.PrepareEmptyProgram(MakeGlobalProgramIndex(0, 0));
        container = rack.GetContainer(0);
        container->SetOutput(0, true);
    }
    void FillProgramBus(float left, float right, int32_t frames)
    {
        for (int32_t i = 0; i < frames; ++i)
        {
            program->bus.shares[0].Channel(0)[i] = left;
            program->bus.shares[0].Channel(1)[i] = right;
        }
        program->bus.written = 1;
    }
    Rack rack;
    Program* program = nullptr;
    Container* container = nullptr;
};
} // namespace

TEST(SlotBus, ProgramMixesWithVolumeAndBalance)
{
    StereoSlot slot;
    ASSERT_EQ(slot.program->bus.shares[0].ChannelCount(), 2);
    slot.program->volume = 0.5f;
    slot.program->pan = 0.5f; // right: left side at half, right side full
    slot.FillProgramBus(1.0f, 1.0f, 64);
    {
        platform::RealtimeScope audio;
        EXPECT_TRUE(slot.program->ProcessInsertEffects(64));
        slot.container->bus.shares[0].MarkFrames(64); // as the engine's mix pass marks the frames it mixes
        slot.container->MixProgramIntoSlot(*slot.program, 64);
    }
    EXPECT_EQ(slot.container->bus.written, 1);
    EXPECT_FLOAT_EQ(slot.container->bus.shares[0].Channel(0)[10], 0.25f);
    EXPECT_FLOAT_EQ(slot.container->bus.shares[0].Channel(1)[10], 0.5f);
    // The next sub-block clears the program bus once and the slot bus.
    {
        platform::RealtimeScope audio;
        slot.program->ClearProgramBus(64);
        EXPECT_TRUE(slot.container->ClearSlotBus());
        EXPECT_FALSE(slot.container->ClearSlotBus());
    }
    EXPECT_EQ(slot.program->bus.shares[0].Channel(0)[10], 0.0f);
    EXPECT_EQ(slot.container->bus.shares[0].Channel(1)[10], 0.0f);
    EXPECT_EQ(slot.program->bus.activeFrames, 0);
}

TEST(SlotBus, LatencyDelayHoldsTheBusBack)
{
    StereoSlot slot;
    slot.program->sendLatency = 100;
    ASSERT_TRUE(slot.program->ResizeEffectBuffer());
    ASSERT_TRUE(slot.program->bus.HasDelay());
    std::vector<float> heard;
    for (int32_t block = 0; block < 4; ++block)
    {
        std::optional<platform::RealtimeScope> audio(std::in_place);
        slot.program->ClearProgramBus(64);
        slot.container->ClearSlotBus();
        if (block == 0)
        {
            slot.program->bus.shares[0].Channel(0)[5] = 1.0f; // an impulse at frame 5
            slot.program->bus.written = 1;
        }
        slot.program->ProcessInsertEffects(64);
        slot.program->WriteLatencyDelay(64);
        slot.container->bus.shares[0].MarkFrames(64); // as the engine's mix pass marks the frames it mixes
        slot.container->MixProgramIntoSlot(*slot.program, 64);
        audio.reset();
        const float* left = slot.container->bus.shares[0].Channel(0);
        heard.insert(heard.end(), left, left + 64);
    }
    // Pan 0 keeps the left side at full level; the impulse comes out 100 frames late.
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], i == 105 ? 1.0f : 0.0f) << i;
}

TEST(SlotBus, SlotVolumeRampsAfterAChange)
{
    StereoSlot slot;
    slot.program->volume = 1.0f;
    auto fill = [&]() {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 1024; ++i)
                slot.container->bus.shares[0].Channel(c)[i] = 1.0f;
    };
    fill();
    slot.container->ApplySlotVolume(0, 1024); // first sound: starts at the target, 1.0 leaves it alone
    EXPECT_EQ(slot.container->bus.shares[0].Channel(0)[0], 1.0f);
    slot.program->volume = 0.5f;
    fill();
    {
        platform::RealtimeScope audio;
        slot.container->ApplySlotVolume(0, 1024);
    }
    const float* left = slot.container->bus.shares[0].Channel(0);
    // g(n) = 0.5 + 0.5 (1 - 1/1800)^(n + 1): a smooth approach to the target.
    for (int32_t n : {0, 100, 1023})
        EXPECT_NEAR(left[n], 0.5 + 0.5 * std::pow(1.0 - 1.0 / 1800.0, n + 1), 1e-4) << n;
    EXPECT_EQ(slot.container->bus.shares[0].Channel(1)[1023], left[1023]);
    EXPECT_NEAR(slot.container->bus.appliedVolume, left[1023], 1e-6);
}

TEST(SlotBus, MetersSeeTheSlotBus)
{
    StereoSlot slot;
    for (int32_t i = 0; i < 256; ++i)
        slot.container->bus.shares[0].Channel(1)[i] = i == 17 ? -0.5f : 0.0f;
    {
        platform::RealtimeScope audio;
        slot.container->MeterSlotBus(0, 256);
        slot.container->bus.shares[0].Clear(-1);
        slot.container->MeterSlotBus(0, 256); // the display follows one block behind
    }
    slot.container->UpdateMeters();
    EXPECT_EQ(slot.container->bus.levels[0], 0.0f);
    EXPECT_EQ(slot.container->bus.levels[1], PeakMeter::DisplayLevel(0.5f));
}

// The slot bus metered and mixed into its output in one pass gives what the
// meter and MixChannels give one after the other: the same sums, the same
// meter slots and levels; with fewer targets than channels the two steps
// run as they are.
TEST(SlotBus, MeteringAndMixingInOnePassGiveTheTwoStepsResults)
{
    for (const int32_t targets : {2, 1})
    {
        StereoSlot fused, stepped;
        std::vector<float> outputs[2][2] = {{std::vector<float>(300, 0.25f), std::vector<float>(300, -1.0f)},
                                            {std::vector<float>(300, 0.25f), std::vector<float>(300, -1.0f)}};
        for (int32_t block = 0; block < 3; ++block)
        {
            for (StereoSlot* slot : {&fused, &stepped})
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < 300; ++i)
                        slot->container->bus.shares[0].Channel(c)[i] =
                            std::sin(0.01f * static_cast<float>(i * (c + 1) + block)) * (block == 1 ? 0.5f : 1.5f);
            fused.container->bus.shares[0].Channel(1)[7] = std::nanf("");
            stepped.container->bus.shares[0].Channel(1)[7] = std::nanf("");
            float* a[2] = {outputs[0][0].data(), outputs[0][1].data()};
            float* b[2] = {outputs[1][0].data(), outputs[1][1].data()};
            {
                platform::RealtimeScope audio;
                fused.container->MeterAndMixSlotBus(a, targets, 300);
                stepped.container->MeterSlotBus(0, 300);
                const float* source[2] = {stepped.container->bus.shares[0].Channel(0),
                                          stepped.container->bus.shares[0].Channel(1)};
                MixChannels(b, source, targets, 2, 300, 1.0f);
            }
            for (int32_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ(std::memcmp(outputs[0][c].data(), outputs[1][c].data(), 300 * sizeof(float)), 0)
                    << targets << " targets, block " << block << ", channel " << c;
                EXPECT_EQ(std::memcmp(fused.container->bus.meters[c].history, stepped.container->bus.meters[c].history,
                                      sizeof(PeakMeter::history)),
                          0);
            }
        }
        fused.container->UpdateMeters();
        stepped.container->UpdateMeters();
        EXPECT_EQ(fused.container->bus.levels[0], stepped.container->bus.levels[0]);
        EXPECT_EQ(fused.container->bus.levels[1], stepped.container->bus.levels[1]);
        EXPECT_GT(fused.container->bus.levels[1], 0.0f);
    }
}

TEST(SlotBus, ProgramBusUseFollowsTheContainer)
{
    StereoSlot slot;
    EXPECT_FALSE(slot.container->UsesProgramBus(*slot.program));
    slot.program->sendLatency = 10;
    slot.program->ResizeEffectBuffer();
    EXPECT_TRUE(slot.container->UsesProgramBus(*slot.program));
    Program* second = slot.rack.PrepareEmptyProgram(MakeGlobalProgramIndex(0, 1));
    EXPECT_TRUE(slot.container->UsesProgramBus(*second)); // a bank
}

// Share 1 of a slot bus is read once, by the merge into share 0, which leaves
// the frames it took zero (only adds, while trimmed clears are off); the
// next clear zeroes what is left. A share written in one sub-block and
// silent in the next must read zero everywhere, whatever its marks let the
// clear skip.
TEST(SlotBus, MergedShareReadsZeroInTheNextSubBlock)
{
    struct Case
    {
        const char* name;
        int32_t written;  // frames share 1's voice wrote (and marked)
        int32_t merged;   // frames of the sub-block the merge took
        int32_t markLeft; // share 1's mark after the merge
    };
    const Case cases[] = {
        {"whole sub-block", 1024, 1024, 0},
        {"short sub-block", 300, 300, 0},
        {"merge shorter than the mark", 1024, 200, 1024},
    };
    for (const bool trimmed : {true, false})
        for (const Case& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + (trimmed ? ", trimmed clears" : ", whole clears"));
            SetTrimmedChannelClearsEnabled(trimmed);
            StereoSlot slot;
            SlotBus& bus = slot.container->bus;
            ASSERT_TRUE(bus.Allocate(2, true));
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < test.written; ++i)
                {
                    bus.shares[0].Channel(c)[i] = 0.25f * static_cast<float>(c + 1);
                    bus.shares[1].Channel(c)[i] = -0.125f + static_cast<float>(i) * 1e-4f;
                }
            bus.written = 1;
            bus.shares[0].MarkFrames(test.written);
            bus.shares[1].MarkFrames(test.written);
            {
                platform::RealtimeScope audio;
                slot.container->MergeShareBuses(test.merged);
            }
            EXPECT_EQ(bus.shares[1].MarkedFrames(), trimmed ? test.markLeft : test.written);
            for (int32_t c = 0; c < 2; ++c)
            {
                const float* sum = bus.shares[0].Channel(c);
                EXPECT_EQ(sum[0], 0.25f * static_cast<float>(c + 1) - 0.125f);
                const int32_t last = test.merged - 1;
                EXPECT_EQ(sum[last],
                          0.25f * static_cast<float>(c + 1) + (-0.125f + static_cast<float>(last) * 1e-4f));
                if (test.merged < test.written)
                    EXPECT_EQ(sum[test.merged], 0.25f * static_cast<float>(c + 1)) << "past the merge";
                if (trimmed)
                    for (int32_t i = 0; i < test.merged; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(bus.shares[1].Channel(c)[i]), 0u)
                            << "channel " << c << ", frame " << i;
            }
            // The next sub-block: nothing plays.
            {
                platform::RealtimeScope audio;
                EXPECT_TRUE(slot.container->ClearSlotBus());
            }
            for (int32_t s = 0; s < 2; ++s)
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < 1024; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(bus.shares[s].Channel(c)[i]), 0u)
                            << "share " << s << ", channel " << c << ", frame " << i;
        }
    SetTrimmedChannelClearsEnabled(true);
}

// The slot's share merge put off until the first stage that touches share 0,
// or done by the metered mix into the output in the same pass, leaves what
// the merge at once and the stages one after the other leave: the output's
// sums, the meters, both shares' samples and marks, and the next sub-block
// finds both shares zero. Trimmed clears on and off (off, the merge runs at
// once).
TEST(SlotBus, DeferredShareMergeGivesTheMergeAtOnce)
{
    struct Case
    {
        const char* name;
        int32_t frames;       // the sub-block
        int32_t secondFrames; // what share 1's voices wrote and marked
        bool programFirst;    // a program bus mixed into the slot before the output mix
        float slotVolume;
        int32_t targets;
        bool auxReads; // the bus is read after its mix into the output
    };
    const Case cases[] = {
        {"whole sub-block", 1024, 1024, false, 1.0f, 2, false},
        {"share 1 shorter than the sub-block", 1024, 300, false, 1.0f, 2, false},
        {"short sub-block, share 1 marked past it", 300, 1024, false, 1.0f, 2, false},
        {"share 1 silent", 1024, 0, false, 1.0f, 2, false},
        {"a program mixed in first", 1024, 1024, true, 1.0f, 2, false},
        {"slot volume", 1024, 700, false, 0.5f, 2, false},
        {"one target", 1024, 1024, false, 1.0f, 1, false},
        {"read again after the mix", 1024, 1024, false, 1.0f, 2, true},
    };
    for (const bool trimmed : {true, false})
        for (const Case& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + (trimmed ? ", trimmed clears" : ", whole clears"));
            SetTrimmedChannelClearsEnabled(trimmed);
            StereoSlot deferred, atOnce;
            std::vector<float> outputs[2][2];
            for (int32_t k = 0; k < 2; ++k)
            {
                StereoSlot& slot = k == 0 ? deferred : atOnce;
                SlotBus& bus = slot.container->bus;
                ASSERT_TRUE(bus.Allocate(2, true));
                slot.container->volume = test.slotVolume;
                slot.program->volume = test.slotVolume;
                for (int32_t c = 0; c < 2; ++c)
                {
                    float* first = bus.shares[0].Channel(c);
                    float* second = bus.shares[1].Channel(c);
                    for (int32_t i = 0; i < 1024; ++i)
                    {
                        first[i] = std::sin(0.013f * static_cast<float>(i * (c + 1))) * 0.75f;
                        second[i] =
                            i < test.secondFrames ? std::cos(0.007f * static_cast<float>(i + 40 * c)) : 0.0f;
                    }
                    first[5] = -0.0f; // -0 + -0 stays -0 in the sum
                    if (test.secondFrames > 5)
                        second[5] = -0.0f;
                    if (test.secondFrames > 0)
                        second[test.secondFrames - 1] = -3.5f; // the loudest sum, at share 1's last frame
                }
                bus.written = 1;
                bus.shares[0].MarkFrames(1024);
                bus.shares[1].MarkFrames(test.secondFrames);
                if (test.programFirst)
                    slot.FillProgramBus(0.25f, -0.125f, test.frames);
                outputs[k][0].assign(1024, 0.5f);
                outputs[k][1].assign(1024, -0.25f);
            }
            for (int32_t k = 0; k < 2; ++k)
            {
                StereoSlot& slot = k == 0 ? deferred : atOnce;
                float* target[2] = {outputs[k][0].data(), outputs[k][1].data()};
                platform::RealtimeScope audio;
                slot.container->bus.shares[0].MarkFrames(test.frames);
                if (k == 0)
                    slot.container->DeferShareMerge(test.frames);
                else
                    slot.container->MergeShareBuses(test.frames);
                if (test.programFirst)
                {
                    EXPECT_TRUE(slot.program->ProcessInsertEffects(test.frames));
                    slot.container->MixProgramIntoSlot(*slot.program, test.frames);
                }
                slot.container->ApplySlotVolume(0, test.frames);
                slot.container->MeterAndMixSlotBus(target, test.targets, test.frames, !test.auxReads);
                if (test.auxReads)
                    for (int32_t c = 0; c < 2; ++c)
                        MixAdd(target[c], slot.container->bus.shares[0].Channel(c), test.frames);
            }
            for (int32_t c = 0; c < 2; ++c)
            {
                for (int32_t i = 0; i < 1024; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(outputs[0][c][i]),
                              std::bit_cast<uint32_t>(outputs[1][c][i]))
                        << "output channel " << c << ", frame " << i;
                EXPECT_EQ(std::memcmp(deferred.container->bus.meters[c].history,
                                      atOnce.container->bus.meters[c].history, sizeof(PeakMeter::history)),
                          0)
                    << "meter " << c;
                for (int32_t s = 0; s < 2; ++s)
                    for (int32_t i = 0; i < 1024; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(deferred.container->bus.shares[s].Channel(c)[i]),
                                  std::bit_cast<uint32_t>(atOnce.container->bus.shares[s].Channel(c)[i]))
                            << "share " << s << ", channel " << c << ", frame " << i;
            }
            for (int32_t s = 0; s < 2; ++s)
                EXPECT_EQ(deferred.container->bus.shares[s].MarkedFrames(),
                          atOnce.container->bus.shares[s].MarkedFrames())
                    << "share " << s;
            deferred.container->UpdateMeters();
            atOnce.container->UpdateMeters();
            for (int32_t c = 0; c < 2; ++c)
                EXPECT_EQ(deferred.container->bus.levels[c], atOnce.container->bus.levels[c])
                    << "level " << c;
            // The next sub-block: nothing plays.
            {
                platform::RealtimeScope audio;
                EXPECT_TRUE(deferred.container->ClearSlotBus());
            }
            for (int32_t s = 0; s < 2; ++s)
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < 1024; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(deferred.container->bus.shares[s].Channel(c)[i]),
                                  0u)
                            << "share " << s << ", channel " << c << ", frame " << i
                            << " in the next sub-block";
        }
    SetTrimmedChannelClearsEnabled(true);
}

// TakeFrom adds the channels both buses have; the channels only the source
// has are not added, but they are left zero too, so that its dropped mark
// holds for every channel.
TEST(ChannelBus, TakeFromClearsEveryChannelOfTheSource)
{
    ChannelBus target, source;
    ASSERT_TRUE(target.Allocate(2));
    ASSERT_TRUE(source.Allocate(3));
    for (int32_t c = 0; c < 3; ++c)
        std::fill_n(source.Channel(c), 1024, static_cast<float>(c + 1));
    std::fill_n(target.Channel(0), 1024, 0.5f);
    source.MarkFrames(1024);
    {
        platform::RealtimeScope audio;
        target.TakeFrom(source, 1024);
    }
    EXPECT_EQ(target.Channel(0)[1023], 1.5f);
    EXPECT_EQ(target.Channel(1)[0], 2.0f);
    EXPECT_EQ(source.MarkedFrames(), 0);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_TRUE(
            std::all_of(source.Channel(c), source.Channel(c) + 1024, [](float v) { return v == 0.0f; }))
            << "channel " << c;
}

// As the last read of its sub-block the metered mix gives the same sums and
// meters and leaves the bus zero with its mark dropped, so that the next
// clear skips it; with fewer targets than channels it leaves the bus to that
// clear. Either way the next sub-block finds the bus zero.
TEST(SlotBus, LastReadOfTheSlotBusLeavesItClear)
{
    for (const int32_t targets : {2, 1})
    {
        SCOPED_TRACE(testing::Message() << targets << " targets");
        StereoSlot last, kept;
        std::vector<float> outputs[2][2] = {{std::vector<float>(1024, 0.25f), std::vector<float>(1024, -1.0f)},
                                            {std::vector<float>(1024, 0.25f), std::vector<float>(1024, -1.0f)}};
        for (StereoSlot* slot : {&last, &kept})
        {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < 1024; ++i)
                    slot->container->bus.shares[0].Channel(c)[i] =
                        std::sin(0.01f * static_cast<float>(i * (c + 2))) * (c == 0 ? 0.75f : 1.25f);
            slot->container->bus.shares[0].Channel(0)[700] = std::nanf("");
            slot->container->bus.shares[0].MarkFrames(1024);
            slot->container->bus.written = 1;
        }
        float* a[2] = {outputs[0][0].data(), outputs[0][1].data()};
        float* b[2] = {outputs[1][0].data(), outputs[1][1].data()};
        {
            platform::RealtimeScope audio;
            last.container->MeterAndMixSlotBus(a, targets, 1024, true);
            kept.container->MeterAndMixSlotBus(b, targets, 1024, false);
        }
        for (int32_t c = 0; c < targets; ++c)
            EXPECT_EQ(std::memcmp(outputs[0][c].data(), outputs[1][c].data(), 1024 * sizeof(float)), 0)
                << "channel " << c;
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(std::memcmp(last.container->bus.meters[c].history, kept.container->bus.meters[c].history,
                                  sizeof(PeakMeter::history)),
                      0)
                << "channel " << c;
        const ChannelBus& bus = last.container->bus.shares[0];
        EXPECT_EQ(bus.MarkedFrames(), targets == 2 ? 0 : 1024);
        if (targets == 2)
            for (int32_t c = 0; c < 2; ++c)
                EXPECT_TRUE(std::all_of(bus.Channel(c), bus.Channel(c) + 1024,
                                        [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }))
                    << "channel " << c;
        {
            platform::RealtimeScope audio;
            EXPECT_TRUE(last.container->ClearSlotBus());
        }
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_TRUE(std::all_of(bus.Channel(c), bus.Channel(c) + 1024,
                                    [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }))
                << "channel " << c << " in the next sub-block";
    }
}

// The channels of a bus and of a module's channel block start at their own
// offsets within a 4096-byte page, 448 bytes apart, so that a voice's gain
// pass does not load from one stream at the page offset it just stored to in
// another; each channel keeps its whole sub-block to itself.
TEST(ChannelBus, ChannelsLieApartWithinThePageAndDoNotOverlap)
{
    const auto pageOffset = [](const float* p) { return reinterpret_cast<uintptr_t>(p) & 4095u; };
    ChannelBus bus;
    ASSERT_TRUE(bus.Allocate(3));
    EXPECT_EQ(pageOffset(bus.Channel(0)), 512u);
    EXPECT_EQ(pageOffset(bus.Channel(1)), 960u);
    EXPECT_EQ(pageOffset(bus.Channel(2)), 1408u);

    struct Silent : ProcessingModule
    {
        void Process(int32_t, bool) noexcept override {}
    } module;
    ASSERT_TRUE(module.AllocateChannelBuffers(0, 2));
    const MemoryBlock& block = module.channelBlocks[0];
    ASSERT_EQ(ProcessingModule::BlockChannelCount(block), 2);
    const uintptr_t first = pageOffset(ProcessingModule::BlockChannel(block, 0));
    EXPECT_TRUE(first == 1472u || first == 2400u || first == 3328u) << first;
    EXPECT_EQ(pageOffset(ProcessingModule::BlockChannel(block, 1)), first + 448u);
    EXPECT_EQ(ProcessingModule::BlockChannel(block, 2), nullptr);
    EXPECT_EQ(module.inputs[1], ProcessingModule::BlockChannel(block, 1));

    // Every channel written whole, each with its own value, reads back whole.
    std::vector<float*> channels = {bus.Channel(0), bus.Channel(1), bus.Channel(2),
                                    ProcessingModule::BlockChannel(block, 0),
                                    ProcessingModule::BlockChannel(block, 1)};
    for (size_t c = 0; c < channels.size(); ++c)
        std::fill_n(channels[c], BUS_FRAMES, static_cast<float>(c + 1));
    for (size_t c = 0; c < channels.size(); ++c)
        EXPECT_TRUE(std::all_of(channels[c], channels[c] + BUS_FRAMES,
                                [c](float v) { return v == static_cast<float>(c + 1); }))
            << "channel " << c;
}
