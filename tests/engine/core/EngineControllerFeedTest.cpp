// A MIDI controller reaches the controller modulators of the groups that
// listen on its channel: the group's own module and its copy in each of the
// group's sounding voices, never a voice of a group that does not listen
// nor one of another program, also once the program's groups have moved
// while their voices sound (a voice's group index is then stale).

#include "tests/engine/core/EngineFixture.h"

#include "engine/dsp/ControllerModulator.h"
#include "engine/model/Group.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

using enginetest::EngineFixture;

class ControllerFeed : public EngineFixture
{
protected:
    static constexpr uint8_t WHEEL = 1;

    // A group of program with a zone over every key and the wheel on its
    // volume; midiChannel as the group record takes it (-1: the slot's).
    void Listen(Program& program, Group& group, int32_t midiChannel, Sample* sample)
    {
        group.midiChannel = static_cast<int16_t>(midiChannel);
        group.volume = group.volumeStart = group.volumeEnd = 1.0f;
        ExternalModulator& wheel = *group.EnsureExternalModulator(0);
        wheel.kind = EXTERNAL_MODULATOR_KIND;
        wheel.source = ModSource::MIDI_CC;
        wheel.ccNumber = WHEEL;
        wheel.targets.count = 1;
        wheel.targets.entries[0] = ModTarget{ModTargetId::VOLUME, 0, 0.5f};
        group.RebuildModules(true);
        int32_t index = -1;
        for (int32_t g = 0; g < program.GetGroupCount(); ++g)
            if (program.GetGroup(g) == &group)
                index = g;
        AddZone(program, sample, 0, 127, index);
    }

    // The wheel's value in the voice's copy of its controller modulator
    // (NaN without one).
    static float WheelOf(const Voice& voice)
    {
        for (int32_t m = 0; m < voice.modulatorCount; ++m)
            if (voice.OwnsModule(voice.modulators[m]) &&
                voice.modulators[m]->modulatorClass == ModulatorClass::CONTROLLER)
                return static_cast<const ControllerModulator*>(voice.modulators[m])->target;
        return std::numeric_limits<float>::quiet_NaN();
    }

    // The wheel of every sounding voice of the group.
    std::vector<float> WheelsOf(const Group* group) const
    {
        std::vector<float> wheels;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->group == group && v->sounding)
                wheels.push_back(WheelOf(*v));
        return wheels;
    }
};

TEST_F(ControllerFeed, ReachesTheListeningGroupsVoicesAlsoAfterTheirGroupsMoved)
{
    Sample* sample = MakeSample(4 * RATE);
    Program* program = MakeProgram(0); // the slot listens on channel 1
    ASSERT_EQ(program->AddGroup(-1), 1);
    ASSERT_EQ(program->AddGroup(-1), 2);
    Group* onFirst = program->GetGroup(0);
    Group* onSecond = program->GetGroup(1);
    Group* slotsChannel = program->GetGroup(2);
    Listen(*program, *onFirst, 1, sample);
    Listen(*program, *onSecond, 2, sample);
    Listen(*program, *slotsChannel, -1, sample);
    Program* other = MakeProgram(1); // listens on channel 2
    Group* otherGroup = other->GetGroup(0);
    Listen(*other, *otherGroup, -1, sample);
    program->UpdateGroupChannelMask();
    engine->UpdateVoiceCount();

    // Two notes on channel 1 and one on channel 2: each listening group
    // plays every note it hears.
    Block(256, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x91, 67, 100}});
    ASSERT_EQ(WheelsOf(onFirst).size(), 2u);
    ASSERT_EQ(WheelsOf(slotsChannel).size(), 2u);
    ASSERT_EQ(WheelsOf(onSecond).size(), 1u);
    ASSERT_EQ(WheelsOf(otherGroup).size(), 1u);

    struct Step
    {
        const char* name;
        uint8_t channel; // 0-based
        uint8_t value;
        bool moveGroups; // before the controller
        bool firstChannelHears;
    };
    const Step steps[] = {
        {"the wheel on channel 1", 0, 100, false, true},
        {"the wheel on channel 2", 1, 20, false, false},
        {"channel 1 after the groups moved", 0, 60, true, true},
        {"channel 2 after the groups moved", 1, 90, false, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.moveGroups)
        {
            ASSERT_TRUE(program->MoveGroup(0, 2));
            ASSERT_EQ(program->GetGroup(2), onFirst);
        }
        const std::vector<float> first = WheelsOf(onFirst), second = WheelsOf(onSecond);
        const std::vector<float> slot = WheelsOf(slotsChannel), elsewhere = WheelsOf(otherGroup);
        Block(256, {{0, static_cast<uint8_t>(0xB0 | step.channel), WHEEL, step.value}});
        // Heard: every copy takes the group module's new value; not heard:
        // the copies keep theirs.
        const auto* heard = static_cast<const ControllerModulator*>(
            (step.firstChannelHears ? onFirst : onSecond)->extModSlots[0].object);
        ASSERT_NE(heard, nullptr);
        const float value = heard->target;
        auto expect = [&](const Group* group, const std::vector<float>& before, bool hears, const std::string& what) {
            const std::vector<float> now = WheelsOf(group);
            ASSERT_EQ(now.size(), before.size()) << what;
            for (size_t i = 0; i < now.size(); ++i)
            {
                if (hears)
                    EXPECT_EQ(now[i], value) << what << ", voice " << i;
                else
                    EXPECT_EQ(now[i], before[i]) << what << ", voice " << i;
            }
        };
        expect(onFirst, first, step.firstChannelHears, "the group on channel 1");
        expect(slotsChannel, slot, step.firstChannelHears, "the group on the slot's channel");
        expect(onSecond, second, !step.firstChannelHears, "the group on channel 2");
        expect(otherGroup, elsewhere, !step.firstChannelHears, "the other program's group");
    }
}

} // namespace
