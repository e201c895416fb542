#include "engine/model/Rack.h"

#include "engine/model/ModelServices.h"
#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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
