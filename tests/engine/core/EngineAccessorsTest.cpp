// Zone values by key with their limits, group output routing by the
// program's channel count, and the voice monitor's reader.

#include "tests/engine/core/EngineFixture.h"

#include "engine/model/Group.h"
#include "engine/params/ParamConversion.h"

#include <gtest/gtest.h>

#include <bit>

namespace
{

using enginetest::EngineFixture;

// Counts the system-script regenerations the engine asks for.
class CountingScripts : public ProgramScriptHost
{
public:
    // Keeps the program index of each request in arrival order, so a test can check both how many
    // requests came and for which program.
    void RegenerateSystemScripts(Program& program) override { regenerated.push_back(program.globalIndex); }
    std::vector<int32_t> regenerated;
};

// One program in slot 2 whose single zone answers key 60 alone, with the script host installed
// before the program and zone are made.
class Accessors : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->SetScriptHost(&scripts);
        program = MakeProgram(2);
        zone = AddZone(*program, MakeSample(1000), 60, 60);
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        // The engine belongs to the base class and outlives scripts, which is destroyed first, so
        // the engine must let go of the host here.
        engine->SetScriptHost(nullptr);
    }

    // The global index of the first program in slot 2, at 128 programs a slot: 256.
    static constexpr int32_t INDEX = 2 * 128;
    CountingScripts scripts;
    Program* program = nullptr;
    Zone* zone = nullptr;
};

TEST_F(Accessors, ZoneValuesAreClampedToTheirLimitsAndRangeChangesRegenerateTheScripts)
{
    zone->lowKey = 10;
    zone->highKey = 60;
    zone->fadeLowKey = 30;
    zone->fadeHighKey = 20;
    engine->SetZoneValue(INDEX, 0, 0, 70, true); // lowKey above highKey
    EXPECT_EQ(zone->lowKey, 60);
    // A range of one key: fadeLowKey first (at most 1 - fadeHighKey, never
    // below 0), then fadeHighKey with the new fadeLowKey.
    EXPECT_EQ(zone->fadeLowKey, 0);
    // With one key left, fadeLowKey may be at most 1 - 20 = -19 and is raised to 0, then
    // fadeHighKey drops from 20 to 1 - 0 = 1. The opposite order would end with 1 and 0, so the
    // two values pin the order down.
    EXPECT_EQ(zone->fadeHighKey, 1);
    // Three fields changed, yet the call asks for one regeneration.
    EXPECT_EQ(scripts.regenerated, (std::vector<int32_t>{INDEX}));

    struct Case
    {
        int32_t key;
        float value;
        float stored;
    };
    const Case cases[] = {
        {2, 0.0f, 1.0f},                        // lowVelocity at least 1
        {3, 200.0f, 127.0f},                    // highVelocity at most 127
        {4, -5.0f, 0.0f},                       // rootKey 0..127
        {10, 1.5f, 1.0f},                       // zonePan -1..1
        {10, -3.0f, -1.0f},  {9, 4.25f, 4.25f}, // zoneVolume and zoneTune unclamped
        {11, 1e6f, 1e6f},
    };
    for (const Case& c : cases)
    {
        engine->SetZoneValue(INDEX, 0, c.key, c.value, false);
        // Keys without a branch here fall through to zoneTune, so a case for a new key needs its
        // own branch.
        const float stored = c.key == 2    ? zone->lowVelocity
                             : c.key == 3  ? zone->highVelocity
                             : c.key == 4  ? zone->rootKey
                             : c.key == 9  ? zone->zoneVolume
                             : c.key == 10 ? zone->zonePan
                                           : zone->zoneTune;
        EXPECT_EQ(stored, c.stored) << "key " << c.key << " value " << c.value;
    }
    // The raw form: floats travel as their 32 bits.
    engine->SetZoneValue(INDEX, 0, 10, std::bit_cast<int32_t>(-0.25f), false);
    EXPECT_EQ(zone->zonePan, -0.25f);

    // The entry from the lowKey change is still in the list and would hide the result of the calls
    // below.
    scripts.regenerated.clear();
    // Has to come before the next call: highKey is still 60 here, and once it is 80 the same value
    // would count as a change.
    engine->SetZoneValue(INDEX, 0, 1, 60, true);  // unchanged
    engine->SetZoneValue(INDEX, 0, 1, 80, false); // not asked
    engine->SetZoneValue(INDEX, 0, 4, 12, true);  // not a range
    EXPECT_TRUE(scripts.regenerated.empty());
    engine->SetZoneValue(INDEX, 0, 12, 5, true); // no such key
    engine->SetZoneValue(INDEX, 9, 0, 5, true);  // no such zone
    engine->SetZoneValue(9000, 0, 0, 5, true);   // no such program
    EXPECT_TRUE(scripts.regenerated.empty());
    EXPECT_EQ(zone->lowKey, 60);
}

TEST_F(Accessors, TheDefaultRoutingOfAStereoGroupInAFourChannelProgramAlternates)
{
    ASSERT_TRUE(program->SetChannelCount(4));
    Group* group = program->GetGroup(0);
    group->sampleChannelCount = 2;
    // Runs after both channel counts are set, since the expected table depends on them: output 3
    // takes source 1 (3 % 2) and gets 0 from source 0.
    group->ResetOutputRouting();
    for (int32_t output = 0; output < 4; ++output)
        for (int32_t source = 0; source < 2; ++source)
            EXPECT_EQ(engine->GetGroupOutRouting(INDEX, 0, source, output), source == output % 2 ? 4 : 0)
                << "source " << source << " output " << output;
    // A failed look-up answers 0, the same as an unconnected pair.
    EXPECT_EQ(engine->GetGroupOutRouting(INDEX, 5, 0, 0), 0) << "no such group";
    EXPECT_EQ(engine->GetGroupOutRouting(INDEX + 1, 0, 0, 0), 0) << "no such program";

    engine->SetGroupOutRouting(INDEX, 0, 1, 0, 9);
    EXPECT_EQ(engine->GetGroupOutRouting(INDEX, 0, 1, 0), 9);
    // Tables are picked by channel count less one, so four channels use index 3.
    EXPECT_EQ(group->outRouting[3].Get(1, 0), 9) << "the table of the program's four channels";
    program->channelCount = 17; // a count without a table: nothing is set
    engine->SetGroupOutRouting(INDEX, 0, 1, 0, 3);
    EXPECT_EQ(group->outRouting[3].Get(1, 0), 9);
}

TEST_F(Accessors, TheMonitorAnswersTheWatchedVoicesValuesOnceWritten)
{
    VoiceMonitor& monitor = engine->rack.monitor;
    // The result is ignored; what matters is that asking did not start a watch.
    engine->GetMonitoredValue(INDEX, 0, 0, 138); // no voice yet
    EXPECT_EQ(monitor.watchedProgram, -1) << "nothing to watch without a voice";
    // A note-on for zero-based channel 2, on the zone's only key.
    Block(64, {{0, 0x92, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);

    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 0, 6), -1.0f) << "tag 6 is not monitored";
    EXPECT_EQ(monitor.watchedProgram, -1);
    // The first valid request only starts the watch; values can be read after something has been
    // written.
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 3, 15), -1.0f) << "nothing written yet";
    EXPECT_EQ(monitor.watchedProgram, INDEX);
    EXPECT_EQ(monitor.watchedGroup, 0);

    monitor.Write(6 + 3, 2000.0f); // cutoff of insert slot 3
    monitor.Write(318 + 15, 2.5f); // speed of modulator 15
    monitor.Write(0, 0.5f);        // volume
    // The monitor holds native values and the reader answers normalised ones, hence the
    // conversion.
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 3, 15),
              ConvertParameterValue(15, ParamForm::NATIVE, ParamForm::NORMALISED, 2000.0f, nullptr, 0));
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 15, 182),
              ConvertParameterValue(182, ParamForm::NATIVE, ParamForm::NORMALISED, 2.5f, nullptr, 0));
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 0, 138),
              ConvertParameterValue(138, ParamForm::NATIVE, ParamForm::NORMALISED, 0.5f, nullptr, 0));
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 8, 15), -1.0f) << "slot index outside the tag's eight";
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, -1, 182), -1.0f);

    // Another pair (whose voice exists) invalidates every value.
    AddZone(*program, MakeSample(1000), 61, 61, program->AddGroup(-1));
    // Group 1 needs a sounding voice of its own, or the request below would not move the watch to
    // it.
    Block(64, {{0, 0x92, 61, 100}});
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 1, 0, 138), -1.0f);
    EXPECT_EQ(monitor.watchedGroup, 1);
    // Going back to group 0 does not bring back the 0.5 volume read earlier.
    EXPECT_EQ(engine->GetMonitoredValue(INDEX, 0, 0, 138), -1.0f) << "the old values went with the old pair";
    EXPECT_EQ(engine->GetMonitoredValue(-1, 0, 0, 138), -1.0f);
}

} // namespace
