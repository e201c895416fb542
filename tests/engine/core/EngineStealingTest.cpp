// Voice groups: their limits and kill modes, released voices first, the fade
// time, exclusion between voice groups, and the slot and engine limits.

#include "tests/engine/core/EngineFixture.h"

namespace
{

using enginetest::EngineFixture;

class Stealing : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        program = MakeProgram(0);
        program->voiceGroups[0].maxNumVoices = 1000;
        engine->rack.SetSlotMidiChannel(0, 0);
        sample = MakeSample(200000);
        AddZone(*program, sample);
        program->GetGroup(0)->voiceGroup = 1;
    }
    VoiceGroup& Group1() { return program->voiceGroups[1]; }
    // Key of each voice fading out, in list order.
    std::vector<int32_t> Fading() const
    {
        std::vector<int32_t> out;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->fade.fadeStage == VoiceFade::STAGE_FADING_OUT)
                out.push_back(v->note);
        return out;
    }
    // Plays the keys one block apart, so that each voice is older than the next.
    void PlayApart(std::initializer_list<uint8_t> keys)
    {
        for (uint8_t key : keys)
            Block(64, {{0, 0x90, key, 100}});
    }

    Program* program = nullptr;
    Sample* sample = nullptr;
};

TEST_F(Stealing, EachKillModeTakesItsVictim)
{
    struct Case
    {
        KillMode mode;
        std::vector<uint8_t> keys; // played in this order; the last one breaks the limit
        int32_t victim;
    };
    const Case cases[] = {
        {KillMode::OLDEST, {60, 50, 70}, 60},  {KillMode::NEWEST, {60, 50, 70}, 50},
        {KillMode::HIGHEST, {60, 72, 65}, 72}, {KillMode::LOWEST, {60, 40, 65}, 40},
        {KillMode::ANY, {60, 50, 70}, 60}, // equal priorities: the first in the list
    };
    for (const Case& c : cases)
    {
        Group1().maxNumVoices = 2;
        Group1().mode = static_cast<uint16_t>(c.mode);
        Group1().preferReleased = 0;
        for (uint8_t key : c.keys)
            Block(64, {{0, 0x90, key, 100}});
        EXPECT_EQ(Fading(), std::vector<int32_t>{c.victim}) << static_cast<int>(c.mode);
        EXPECT_EQ(engine->voices.last->note, c.keys.back()) << "the new voice always starts";
        engine->ReleaseAllVoices();
        Block(1024);
        ASSERT_EQ(engine->voices.count, 0);
    }
}

TEST_F(Stealing, ReleasedVoicesGoFirstAndFadesLastAtLeastOneMillisecond)
{
    Group1().maxNumVoices = 2;
    Group1().mode = static_cast<uint16_t>(KillMode::OLDEST);
    Group1().msFadeTime = 0;
    // A loop keeps the released voice sounding.
    program->GetZone(0)->loops[0].mode = static_cast<uint8_t>(LoopMode::ONESHOT);
    PlayApart({60, 62});
    Block(64, {{0, 0x80, 62, 0}}); // the newer one is released, the older held
    PlayApart({64});
    // The released voice went, over 1 ms: it is gone within the 64 frames
    // of the block, where a 10 ms fade would still run.
    std::vector<int32_t> remaining;
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
        remaining.push_back(v->note);
    EXPECT_EQ(remaining, (std::vector<int32_t>{60, 64}));
}

TEST_F(Stealing, AFadingVoiceStillCountsAndEveryNewVoiceStealsOneMore)
{
    Group1().maxNumVoices = 1;
    Group1().mode = static_cast<uint16_t>(KillMode::OLDEST);
    Group1().msFadeTime = 500; // long enough to overlap
    PlayApart({60, 61, 62});
    EXPECT_EQ(Fading(), (std::vector<int32_t>{60, 61}));
    EXPECT_EQ(Group1().activeCount, 3);
}

TEST_F(Stealing, ExclusionFadesTheOtherVoiceGroupsOfTheProgram)
{
    program->AddGroup(-1);
    program->AddGroup(-1);
    AddZone(*program, sample, 0, 127, 1);
    AddZone(*program, sample, 0, 127, 2);
    program->GetZone(0)->highKey = 59; // group 0: keys 0..59
    program->GetZone(1)->lowKey = 60;  // group 1: keys 60..79
    program->GetZone(1)->highKey = 79;
    program->GetZone(2)->lowKey = 80; // group 2: keys 80..127, its own voice group
    program->MarkZonesChanged();
    program->GetGroup(1)->voiceGroup = 1; // same voice group as group 0
    program->GetGroup(2)->voiceGroup = 2;
    Group1().exclusionGroup = 3;
    program->voiceGroups[2].exclusionGroup = 3;
    program->voiceGroups[2].msFadeTime = 30;
    PlayApart({40, 70});
    EXPECT_TRUE(Fading().empty()) << "one voice group never excludes itself";
    PlayApart({90});
    EXPECT_EQ(Fading(), (std::vector<int32_t>{40, 70}));
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
        if (v->note != 90)
            EXPECT_EQ(v->fade.fadeTime, 30.0f) << "the new voice's voice group sets the fade";
}

TEST_F(Stealing, SlotAndEngineLimitsFadeOneVoiceEach)
{
    program->GetGroup(0)->voiceGroup = -1;
    program->voiceGroups[0].maxNumVoices = 2;
    PlayApart({60, 61, 62});
    EXPECT_EQ(Fading(), std::vector<int32_t>{60});

    engine->ReleaseAllVoices();
    Block(1024);
    program->voiceGroups[0].maxNumVoices = 1000;
    engine->rack.engineVoiceGroup.maxNumVoices = 2;
    engine->rack.engineVoiceGroup.msFadeTime = 500;
    PlayApart({60, 61, 62, 63});
    EXPECT_EQ(Fading(), (std::vector<int32_t>{60, 61}));
    EXPECT_EQ(engine->voices.count, 4) << "with every other voice fading, new voices still start";
}

TEST_F(Stealing, AVoiceOfPriorityZeroIsNeverTakenByKillAny)
{
    Group1().maxNumVoices = 1;
    Group1().mode = static_cast<uint16_t>(KillMode::ANY);
    PlayApart({60});
    engine->voices.first->killPriority = 0;
    PlayApart({61});
    EXPECT_TRUE(Fading().empty());
}

} // namespace
