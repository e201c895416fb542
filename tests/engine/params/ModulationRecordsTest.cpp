/*
 * Checks the records that describe modulation: the settings blocks, internal and external
 * modulators, their target lists, and the 128-point tables that shape an external source. Numbers
 * in a record may come from a patch, so counts, step numbers and point indexes are tested far
 * outside their range and must be limited when they are used. A record counts as in use only when
 * its kind and at least one counted target are set, and identity and the static test build on
 * that. External tables pass through a present and a prepared state, which decide whether a ramp
 * may still be written into them.
 */
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"
#include "engine/params/ModuleNames.h"
#include "engine/params/PoolRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>

namespace
{

// Fills only the first target and sets the count to match, which is the smallest record that
// counts as in use. A target of NONE gives a record that has a count but nothing assigned.
InternalModulator WithTarget(ModulatorKind kind, int16_t target)
{
    InternalModulator m;
    m.kind = kind;
    m.targets.entries[0].target = target;
    m.targets.count = 1;
    return m;
}

// Targets are appended from entry 0, with the count serving as the write position. There is no
// limit check here, so a caller must not pass more than the 16 entries a list holds.
ExternalModulator External(ModSource source, std::initializer_list<int16_t> targets)
{
    ExternalModulator m;
    m.kind = EXTERNAL_MODULATOR_KIND;
    m.source = source;
    for (int16_t target : targets)
        m.targets.entries[m.targets.count++].target = target;
    return m;
}

} // namespace

TEST(ModulatorSettings, BlocksHoldTheirDefaults)
{
    const EnvelopeSettings env;
    EXPECT_EQ(env.subtype, EnvelopeSettings::AHDSR);
    EXPECT_EQ(env.ahdsr.sustain, 0.25f);
    EXPECT_EQ(env.ahdsr.attack, 1.0f);
    EXPECT_EQ(env.ahdsr.hold, 0.0f);
    EXPECT_EQ(env.ahdsr.decay, 750.0f);
    EXPECT_EQ(env.ahdsr.release, 1050.0f);
    EXPECT_EQ(env.ahdsr.atkCurving, -0.332f);
    EXPECT_TRUE(env.ahdsr.releaseNote.roundToWhole);
    EXPECT_EQ(env.flex.levels[1], 0.3f);
    EXPECT_EQ(env.flex.times[2], 1250.0f);
    EXPECT_EQ(env.flex.slopes[0], 0.125f);
    EXPECT_EQ(env.flex.releaseEnd, 2);
    EXPECT_EQ(env.flex.loopEnd, 1);
    EXPECT_FALSE(env.flex.gridNote.roundToWhole) << "the grid does not round";
    EXPECT_EQ(env.dbd.breakLevel, -1.0f);
    EXPECT_EQ(env.dbd.decay2, 750.0f);
    EXPECT_EQ(env.version, 0x70);

    const StepModSettings step;
    // The default steps repeat every 8 values, so step 8 is 0.25 again and step 9 is -0.5. All 32
    // steps are filled, although only 16 are in use by default.
    const float pattern[] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    for (int32_t i = 0; i < StepModSettings::MAX_STEPS; ++i)
        EXPECT_EQ(step.steps[i], pattern[i % 8]) << i;
    EXPECT_EQ(step.numSteps, 16);
    EXPECT_EQ(step.version, 0x70);

    const LfoSettings lfo;
    EXPECT_EQ(lfo.levelRectangle, -0.5f);
    EXPECT_EQ(lfo.levelSawtooth, -0.5f);
    EXPECT_EQ(lfo.version, 0x50);
    EXPECT_EQ(EnvFollowSettings{}.adaptionSpeed, 0.25f);
    EXPECT_EQ(GlideSettings{}.coef, 250.0f);
}

// The reset goes through all three envelope shapes, not only the one selected by the subtype. The
// flexible shape has defaults for its first points only, so a caller who needs a fully cleared
// record must build a new one.
TEST(ModulatorSettings, EnvelopeResetKeepsUnusedFlexiblePoints)
{
    EnvelopeSettings env;
    env.subtype = EnvelopeSettings::DBD;
    env.ahdsr.attack = 9.0f;
    env.flex.levels[1] = 0.9f;
    // Point 10 lies well beyond the default release end of 2, so the reset does not write it.
    env.flex.levels[10] = 0.7f;
    env.flex.releaseEnd = 12;
    env.flex.gridNote.synced = true;
    env.dbd.decay1 = 1.0f;
    env.version = 3;
    env.SetDefaults();
    EXPECT_EQ(env.subtype, EnvelopeSettings::AHDSR);
    EXPECT_EQ(env.ahdsr.attack, 1.0f);
    EXPECT_EQ(env.flex.levels[1], 0.3f);
    EXPECT_EQ(env.flex.releaseEnd, 2);
    EXPECT_FALSE(env.flex.gridNote.synced);
    EXPECT_EQ(env.flex.levels[10], 0.7f) << "points beyond the defaults keep their values";
    EXPECT_EQ(env.dbd.decay1, 250.0f);
    EXPECT_EQ(env.version, 0x70);
}

TEST(ModulatorSettings, IndexesFromPatchesAreLimited)
{
    struct StepCase
    {
        int32_t numSteps;
        int32_t inUse;
    };
    // The number of steps in use is held between 1 and 32. Zero and negative counts give 1, so
    // code that divides by the count or wraps a position with it always has at least one step.
    for (const StepCase& c : {StepCase{16, 16}, StepCase{32, 32}, StepCase{33, 32}, StepCase{1000, 32},
                              StepCase{0, 1}, StepCase{-5, 1}, StepCase{INT_MIN, 1}})
    {
        StepModSettings step;
        step.numSteps = c.numSteps;
        EXPECT_EQ(step.StepsInUse(), c.inUse) << c.numSteps;
    }
    StepModSettings step;
    // Steps are checked against the 32 that are stored, not against numSteps: step 31 can be set
    // while only 16 are in use. Writing outside the range is refused, and reading there gives 0.
    EXPECT_FALSE(step.SetStep(32, 1.0f));
    EXPECT_FALSE(step.SetStep(-1, 1.0f));
    EXPECT_TRUE(step.SetStep(31, 0.9f));
    EXPECT_EQ(step.Step(31), 0.9f);
    EXPECT_EQ(step.Step(32), 0.0f);

    struct FlexCase
    {
        int32_t releaseEnd, loopStart, loopEnd;
        int32_t points, start, end;
    };
    // The points in use are releaseEnd + 1, limited to 0..32, so 2 gives 3 points and 500 gives
    // 32. Adding 1 to INT_MAX would overflow, so the limit has to come before the addition. Loop
    // points are then held inside the points in use: with releaseEnd 3 a loop at 9 moves to point
    // 3. Without any points both loop ends are 0, which then names no valid point.
    for (const FlexCase& c :
         {FlexCase{2, 0, 1, 3, 0, 1}, FlexCase{-1, 0, 1, 0, 0, 0}, FlexCase{31, 5, 40, 32, 5, 31},
          FlexCase{500, -3, 7, 32, 0, 7}, FlexCase{INT_MAX, 0, 0, 32, 0, 0}, FlexCase{INT_MIN, 2, 2, 0, 0, 0},
          FlexCase{3, 9, 9, 4, 3, 3}})
    {
        FlexEnvSettings flex;
        flex.releaseEnd = c.releaseEnd;
        flex.loopStart = c.loopStart;
        flex.loopEnd = c.loopEnd;
        EXPECT_EQ(flex.PointsInUse(), c.points) << c.releaseEnd;
        EXPECT_EQ(flex.LoopStartPoint(), c.start) << c.releaseEnd;
        EXPECT_EQ(flex.LoopEndPoint(), c.end) << c.releaseEnd;
    }
}

TEST(InternalModulator, NewAndResetRecords)
{
    InternalModulator m;
    EXPECT_EQ(m.kind, ModulatorKind::NONE);
    EXPECT_EQ(m.classID, -1);
    EXPECT_EQ(m.name, "Internal Mod.");
    EXPECT_EQ(m.version, 0x60);
    EXPECT_EQ(m.frequency, 1.0f);
    EXPECT_EQ(m.pulseWidth, 0.5f);
    EXPECT_TRUE(m.retrigger);
    EXPECT_EQ(m.normalizedFrequency, 0.4506f);
    EXPECT_EQ(m.targets.count, 0);
    // The extra parentheses keep the commas inside the braces from splitting the macro argument.
    // An unused target entry has target 0, index -1 and full intensity 1.
    EXPECT_EQ(m.targets.entries[15], (ModTarget{0, -1, 1.0f}));

    // Assigning a fresh record replaces every field set so far; the changes after it give the
    // reset something to undo.
    m = WithTarget(ModulatorKind::STEP, ModTargetId::PITCH);
    m.classID = 3;
    m.bypass = true;
    m.step.numSteps = 4;
    m.envelope.flex.times[20] = 33.0f;
    m.frequencyNote.synced = true;
    m.name = "mine";
    // Unlike the reset of an external record, this one does not touch the kind, because the record
    // stays the sort of modulator it was made as. Step count, name and targets go back to their
    // defaults, while flexible envelope point 20 keeps 33, as in the reset of the envelope alone.
    m.SetDefaults();
    EXPECT_EQ(m.kind, ModulatorKind::STEP) << "the creator's kind stays";
    EXPECT_EQ(m.classID, -1);
    EXPECT_FALSE(m.bypass);
    EXPECT_EQ(m.targets.count, 0);
    EXPECT_EQ(m.step.numSteps, 16);
    EXPECT_FALSE(m.frequencyNote.synced);
    EXPECT_EQ(m.name, "Internal Mod.");
    EXPECT_EQ(m.envelope.flex.times[20], 33.0f);
}

// A copy must share neither the name nor the targets nor the settings blocks, so that editing a
// duplicated modulator leaves its source unchanged.
TEST(InternalModulator, CopiesAreIndependent)
{
    InternalModulator a = WithTarget(ModulatorKind::LFO, ModTargetId::VOLUME);
    a.name = "wobble";
    InternalModulator b = a;
    b.name = "other";
    b.targets.entries[0].intensity = -1.0f;
    b.lfo.subtype = LfoSettings::MULTI;
    EXPECT_EQ(a.name, "wobble");
    EXPECT_EQ(a.targets.entries[0].intensity, 1.0f);
    EXPECT_EQ(a.lfo.subtype, LfoSettings::SINE);
}

TEST(InternalModulator, InUseOnlyWithKindAndTarget)
{
    EXPECT_TRUE(WithTarget(ModulatorKind::LFO, ModTargetId::VOLUME).HasAssignments());
    EXPECT_FALSE(WithTarget(ModulatorKind::NONE, ModTargetId::VOLUME).HasAssignments());

    InternalModulator noCount = WithTarget(ModulatorKind::LFO, ModTargetId::VOLUME);
    noCount.targets.count = 0;
    EXPECT_FALSE(noCount.HasAssignments());

    // A count of 5 is not enough: each counted entry is looked at, and here all of them have no
    // target. Such a record also has no module identity.
    InternalModulator emptyTargets = WithTarget(ModulatorKind::LFO, ModTargetId::NONE);
    emptyTargets.targets.count = 5;
    EXPECT_FALSE(emptyTargets.HasAssignments());
    EXPECT_EQ(emptyTargets.GetModuleIdentity(), NO_MODULE);

    // A stored count beyond the 16 entries reads only the entries there are.
    InternalModulator huge = WithTarget(ModulatorKind::GLIDE, ModTargetId::NONE);
    huge.targets.count = 100000;
    EXPECT_FALSE(huge.HasAssignments());
    // Entry 15 is the last one that exists, so finding it shows that the inflated count is cut to
    // exactly 16 and not to something smaller.
    huge.targets.entries[15].target = ModTargetId::PITCH;
    EXPECT_TRUE(huge.HasAssignments());
    // A negative count means no entries, even though entry 15 still holds a target.
    huge.targets.count = -3;
    EXPECT_FALSE(huge.HasAssignments());
}

TEST(InternalModulator, IdentityAndNamesFollowKindAndSubtype)
{
    InternalModulator m = WithTarget(ModulatorKind::LFO, ModTargetId::PAN);
    m.lfo.subtype = LfoSettings::MULTI;
    m.envelope.subtype = EnvelopeSettings::DBD; // not the kind in use
    // The identity joins the family 0x10000, the kind LFO as 0x100 and the subtype MULTI as 5. The
    // envelope subtype set above must not appear in it, because only the block of the kind in use
    // counts.
    EXPECT_EQ(m.GetModuleIdentity(), 0x10105);
    EXPECT_STREQ(GetModuleSubtypeName(m.GetModuleIdentity(), true), "multi");

    struct NameCase
    {
        ModulatorKind kind;
        int32_t subtype;
        const char* name;
    };
    // Only LFO and envelope names depend on the subtype; step, follower and glide ignore it. A
    // subtype or kind without a name of its own falls back to "Internal Mod.", as LFO subtype 9
    // and kind 6 do.
    const NameCase cases[] = {
        {ModulatorKind::LFO, 0, "LFO (sine)"},
        {ModulatorKind::LFO, 4, "LFO (random)"},
        {ModulatorKind::LFO, 9, "Internal Mod."},
        {ModulatorKind::ENVELOPE, 1, "envelope (flex.)"},
        {ModulatorKind::ENVELOPE, -1, "Internal Mod."},
        {ModulatorKind::STEP, 0, "step modulator"},
        {ModulatorKind::ENV_FOLLOWER, 1, "envelope follower"},
        {ModulatorKind::GLIDE, 1, "glide"},
        {ModulatorKind::NONE, 0, "Internal Mod."},
        {static_cast<ModulatorKind>(6), 0, "Internal Mod."},
    };
    for (const NameCase& c : cases)
    {
        InternalModulator r;
        // The old name shows that the fallback is really written and the field is not merely left
        // alone.
        r.name = "old";
        r.kind = c.kind;
        r.lfo.subtype = c.subtype;
        r.envelope.subtype = c.subtype;
        r.SetDefaultName();
        EXPECT_EQ(r.name, c.name) << static_cast<int>(c.kind) << "/" << c.subtype;
    }
}

TEST(InternalModulator, AcceptsTargetsOfItsKind)
{
    struct Case
    {
        ModulatorKind kind;
        int32_t subtype; // of the LFO or envelope block
        int32_t target;
        bool expected;
    };
    // Targets 16 and 17 are accepted here even by NONE and GLIDE, while 18 needs an LFO or a step
    // modulator and 19 an LFO of subtype 1 or 5. Envelope targets follow the subtype: 73 and 77 go
    // with 0, 81 and 96 with 1, 78 and 80 with 2. The step modulator takes 97 to 128, one target
    // for each of its 32 steps. A target such as 2, which is no setting of a modulator, is
    // refused.
    const Case cases[] = {
        {ModulatorKind::NONE, 0, 16, true},      {ModulatorKind::GLIDE, 0, 17, true},
        {ModulatorKind::LFO, 0, 18, true},       {ModulatorKind::STEP, 0, 18, true},
        {ModulatorKind::ENVELOPE, 0, 18, false}, {ModulatorKind::LFO, 0, 19, false},
        {ModulatorKind::LFO, 1, 19, true},       {ModulatorKind::LFO, 5, 19, true},
        {ModulatorKind::STEP, 1, 19, false},     {ModulatorKind::ENVELOPE, 0, 73, true},
        {ModulatorKind::ENVELOPE, 0, 77, true},  {ModulatorKind::ENVELOPE, 1, 75, false},
        {ModulatorKind::ENVELOPE, 2, 78, true},  {ModulatorKind::ENVELOPE, 2, 80, true},
        {ModulatorKind::ENVELOPE, 0, 79, false}, {ModulatorKind::ENVELOPE, 1, 81, true},
        {ModulatorKind::ENVELOPE, 1, 96, true},  {ModulatorKind::ENVELOPE, 2, 90, false},
        {ModulatorKind::STEP, 0, 97, true},      {ModulatorKind::STEP, 0, 128, true},
        {ModulatorKind::STEP, 0, 129, false},    {ModulatorKind::LFO, 0, 100, false},
        {ModulatorKind::LFO, 0, 2, false},       {ModulatorKind::ENVELOPE, 0, 23, false},
        {ModulatorKind::LFO, 5, 72, false},
    };
    for (const Case& c : cases)
    {
        InternalModulator m;
        m.kind = c.kind;
        // Both blocks get the same subtype, so a case does not need to know which of them its kind
        // reads.
        m.lfo.subtype = c.subtype;
        m.envelope.subtype = c.subtype;
        EXPECT_EQ(m.AcceptsTarget(c.target), c.expected)
            << "kind " << static_cast<int>(c.kind) << " subtype " << c.subtype << " target " << c.target;
    }
}

TEST(ModTargetList, RemovingAnEntryClosesTheGap)
{
    ModTargetList list;
    for (int16_t i = 0; i < 4; ++i)
        list.entries[i] = ModTarget{static_cast<int16_t>(10 + i), i, 0.5f};
    list.count = 4;
    // Entries after the removed one move down by one: targets 10, 11, 12, 13 become 10, 12, 13.
    // The freed last entry is reset to its defaults, so no stale target is left behind the count.
    EXPECT_TRUE(list.Remove(1));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.entries[0].target, 10);
    EXPECT_EQ(list.entries[1].target, 12);
    EXPECT_EQ(list.entries[2].target, 13);
    EXPECT_EQ(list.entries[3], ModTarget{});
    EXPECT_FALSE(list.Remove(3)) << "not in use";
    EXPECT_FALSE(list.Remove(-1));
    // Removal first limits the count to 16, so index 15 is still in use and the new count is 15,
    // not 98.
    list.count = 99;
    EXPECT_TRUE(list.Remove(15)) << "an inflated count acts as 16";
    EXPECT_EQ(list.count, 15);
    EXPECT_EQ(list.Entry(16), nullptr);
    EXPECT_EQ(list.Entry(-1), nullptr);
}

TEST(ModTargetNames, NamesAndIdsAgree)
{
    int32_t named = 0;
    // The range runs past both ends of the ids, so every name found must lead back to its own id.
    // This also rules out two ids with the same name, since the search could return only one of
    // them.
    for (int32_t id = -1; id < 140; ++id)
    {
        const char* name = GetModTargetName(id);
        if (name == nullptr)
            continue;
        ++named;
        EXPECT_EQ(GetModTargetIdByName(name), id) << name;
    }
    EXPECT_EQ(named, 102);
    EXPECT_STREQ(GetModTargetName(ModTargetId::INTENSITY_UPPER), "intensity_upper");
    EXPECT_STREQ(GetModTargetName(ModTargetId::EQ_GAIN_3), "eqGain3");
    EXPECT_STREQ(GetModTargetName(ModTargetId::FLEX_TIME_1), "rowel_time1");
    EXPECT_STREQ(GetModTargetName(ModTargetId::STEP_32), "arp32step_v32");
    EXPECT_STREQ(GetModTargetName(56), "off_y");
    // Id 0 has no name, which lets the search by name return 0 for no match without any doubt.
    for (int32_t id : {0, 1, 20, 37, 69, 72, 129})
        EXPECT_EQ(GetModTargetName(id), nullptr) << id;
    // The search is exact about upper and lower case, and an empty or null name is treated as no
    // match.
    EXPECT_EQ(GetModTargetIdByName("Volume"), 0);
    EXPECT_EQ(GetModTargetIdByName(""), 0);
    EXPECT_EQ(GetModTargetIdByName(nullptr), 0);
}

TEST(ExternalModulator, NewAndResetRecords)
{
    ExternalModulator m;
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.classID, -1);
    EXPECT_EQ(m.name, "External Mod.");
    EXPECT_EQ(m.version, 0x90);
    for (int32_t i = 0; i < ExternalModulator::TABLE_POINTS; ++i)
        EXPECT_FALSE(m.IsPointMarked(i));

    m = External(ModSource::MIDI_CC, {ModTargetId::VOLUME});
    m.ccNumber = 11;
    m.initialValue = 40;
    // The ramp marks points 0 and 127 and sets tablePrepared, and point 5 is then changed by hand,
    // so the reset below meets a table that is really in use.
    m.InitRampTable(false);
    m.tablePresent = true;
    m.table[5] = 0.77f;
    // The kind is cleared as well, so the record is no longer in use afterwards. Table values and
    // marks remain, but with tablePresent and tablePrepared false they no longer count as a table.
    m.SetDefaults();
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.source, ModSource::NONE);
    EXPECT_EQ(m.ccNumber, 0);
    EXPECT_EQ(m.initialValue, 0);
    EXPECT_EQ(m.targets.count, 0);
    EXPECT_FALSE(m.tablePresent);
    EXPECT_FALSE(m.tablePrepared);
    EXPECT_EQ(m.table[5], 0.77f) << "the reset leaves the table";
    EXPECT_TRUE(m.IsPointMarked(127)) << "and the point mask";
}

TEST(ExternalModulator, RampTables)
{
    ExternalModulator m;
    m.MarkPoint(40, true);
    m.InitRampTable(true);
    // The bipolar ramp is i / 64 - 1, so point 64 is exactly 0 and point 127 is 63 / 64. The upper
    // end never reaches 1.
    EXPECT_EQ(m.table[0], -1.0f);
    EXPECT_EQ(m.table[64], 0.0f);
    EXPECT_EQ(m.table[127], 0.984375f);
    EXPECT_TRUE(m.tablePrepared);
    // The ramp clears earlier marks: point 40 was marked above and must be gone, leaving only the
    // two ends.
    for (int32_t i = 0; i < ExternalModulator::TABLE_POINTS; ++i)
        EXPECT_EQ(m.IsPointMarked(i), i == 0 || i == 127) << i;

    m.InitRampTable(false);
    // The unipolar ramp is i / 128, which gives 64 / 128 = 0.5 and 127 / 128 = 0.9921875. These
    // fractions are exact in a float, so they can be compared for equality.
    EXPECT_EQ(m.table[0], 0.0f);
    EXPECT_EQ(m.table[64], 0.5f);
    EXPECT_EQ(m.table[127], 0.9921875f);

    // A present, unprepared table takes the ramp of its source once.
    ExternalModulator bend = External(ModSource::PITCH_BEND, {ModTargetId::PITCH});
    bend.tablePresent = true;
    // Pitch bend is a bipolar source, so its ramp starts at -1.
    bend.PrepareTable();
    EXPECT_EQ(bend.table[0], -1.0f);
    bend.table[0] = 0.3f;
    bend.PrepareTable();
    EXPECT_EQ(bend.table[0], 0.3f) << "a prepared table is left alone";
    ExternalModulator absent;
    // Without a present table there is nothing to prepare, and the flag must stay false so that a
    // table added later still gets its ramp.
    absent.PrepareTable();
    EXPECT_FALSE(absent.tablePrepared);
}

TEST(ExternalModulator, OlderVelocityTablesWithNegativeIntensityAreMirrored)
{
    // A "velocity" modulator of a 0x5f patch at -0.5 on volume gets the
    // rising ramp turned into a falling one.
    ExternalModulator m = External(ModSource::VELOCITY, {ModTargetId::VOLUME});
    m.version = 0x5F;
    m.targets.entries[0].intensity = -0.5f;
    // The record has no table yet, so it first gets the rising ramp i / 128, and each value v then
    // becomes 1 - v. Point 127 turns from 0.9921875 into 0.0078125.
    m.ConvertLegacyModulatorTable();
    EXPECT_TRUE(m.tablePresent);
    EXPECT_TRUE(m.tablePrepared);
    EXPECT_EQ(m.table[0], 1.0f);
    EXPECT_EQ(m.table[64], 0.5f);
    EXPECT_EQ(m.table[127], 0.0078125f);
    for (int32_t i = 1; i < ExternalModulator::TABLE_POINTS; ++i)
        EXPECT_LT(m.table[i], m.table[i - 1]) << i;
    for (int32_t i = 0; i < ExternalModulator::TABLE_POINTS; ++i)
        EXPECT_EQ(m.IsPointMarked(i), i == 0 || i == 127) << i;
    EXPECT_EQ(m.targets.entries[0].intensity, -0.5f) << "the intensity stays negative";

    // A table of its own keeps its support points; only its values turn.
    ExternalModulator own = External(ModSource::RELEASE_VELOCITY, {ModTargetId::PITCH});
    own.version = 0x50;
    own.targets.entries[0].intensity = -1.0f;
    own.tablePresent = true;
    own.table[3] = 0.25f;
    own.table[90] = 1.0f;
    own.MarkPoint(3, true);
    own.MarkPoint(90, true);
    // A present table is mirrored as it is, without a ramp being written first: 0.25 becomes 0.75,
    // and the untouched 0 at point 4 becomes 1.
    own.ConvertLegacyModulatorTable();
    EXPECT_EQ(own.table[3], 0.75f);
    EXPECT_EQ(own.table[90], 0.0f);
    EXPECT_EQ(own.table[4], 1.0f);
    for (int32_t i = 0; i < ExternalModulator::TABLE_POINTS; ++i)
        EXPECT_EQ(own.IsPointMarked(i), i == 3 || i == 90) << i;
    // The flag matters here, because PrepareTable would otherwise replace the mirrored values with
    // a ramp.
    EXPECT_TRUE(own.tablePrepared);

    // Records that stay as they are.
    struct Case
    {
        const char* name;
        uint16_t version;
        ModSource source;
        int16_t target;
        float intensity;
        int32_t kind;
    };
    // Each row breaks one of the conditions for mirroring: a version below 0x60, a negative
    // intensity, a suitable source, a first target outside the excluded ones, and a record in use.
    // The first row marks the edge, as 0x5F is still converted and 0x60 is not.
    const Case unchanged[] = {
        {"version 0x60", 0x60, ModSource::VELOCITY, ModTargetId::VOLUME, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"intensity 0", 0x5F, ModSource::VELOCITY, ModTargetId::VOLUME, 0.0f, EXTERNAL_MODULATOR_KIND},
        {"key position", 0x5F, ModSource::KEY_POS, ModTargetId::VOLUME, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"controller", 0x5F, ModSource::MIDI_CC, ModTargetId::VOLUME, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"pan first", 0x5F, ModSource::VELOCITY, ModTargetId::PAN, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"loop start first", 0x5F, ModSource::RLS_TRIG_COUNTER, ModTargetId::LOOP_START, -0.5f,
         EXTERNAL_MODULATOR_KIND},
        {"loop length first", 0x5F, ModSource::VELOCITY, ModTargetId::LOOP_LENGTH, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"play position first", 0x5F, ModSource::VELOCITY, ModTargetId::PLAY_POS, -0.5f, EXTERNAL_MODULATOR_KIND},
        {"not in use", 0x5F, ModSource::VELOCITY, ModTargetId::VOLUME, -0.5f, 0},
    };
    for (const Case& c : unchanged)
    {
        ExternalModulator record = External(c.source, {c.target});
        record.kind = c.kind;
        record.version = c.version;
        record.targets.entries[0].intensity = c.intensity;
        // A value that no ramp gives at point 7, so both a mirrored and a refilled table would be
        // noticed.
        record.table[7] = 0.3f;
        record.ConvertLegacyModulatorTable();
        EXPECT_FALSE(record.tablePresent) << c.name;
        EXPECT_FALSE(record.tablePrepared) << c.name;
        EXPECT_EQ(record.table[7], 0.3f) << c.name;
        EXPECT_FALSE(record.IsPointMarked(0)) << c.name;
    }
}

TEST(ExternalModulator, PointIndexesAreChecked)
{
    ExternalModulator m;
    EXPECT_FALSE(m.MarkPoint(128, true));
    EXPECT_FALSE(m.MarkPoint(-1, true));
    EXPECT_FALSE(m.IsPointMarked(128));
    EXPECT_TRUE(m.MarkPoint(33, true));
    EXPECT_TRUE(m.IsPointMarked(33));
    // Point 33 is bit 1 of word 1, and that bit alone has the value 2.
    EXPECT_EQ(m.pointMask[1], 2u) << "point k is bit k % 32 of word k / 32";
    EXPECT_TRUE(m.MarkPoint(33, false));
    EXPECT_FALSE(m.IsPointMarked(33));
    EXPECT_EQ(m.TablePoint(128), 0.0f);
    EXPECT_EQ(m.TablePoint(-5), 0.0f);
}

TEST(ExternalModulator, InUseAndStaticOrContinuous)
{
    // An external record needs a source as well as a kind and a target before it counts as in use.
    EXPECT_FALSE(External(ModSource::NONE, {ModTargetId::VOLUME}).HasAssignments()) << "kind without source";
    ExternalModulator noKind = External(ModSource::VELOCITY, {ModTargetId::VOLUME});
    noKind.kind = 0;
    EXPECT_FALSE(noKind.HasAssignments());
    EXPECT_FALSE(noKind.IsStatic(false)) << "a record not in use is neither";
    EXPECT_EQ(noKind.GetModuleIdentity(), NO_MODULE);
    // The identity is built as for internal modulators, but with the family 0x20000 and the source
    // in the lowest digits; MIDI_CC gives 4.
    EXPECT_EQ(External(ModSource::MIDI_CC, {ModTargetId::VOLUME}).GetModuleIdentity(), 0x20104);

    struct Case
    {
        ModSource source;
        std::initializer_list<int16_t> targets;
        bool continuousIntensity;
        bool expected;
    };
    // Velocity, key position and the release trigger counter are static with every target shown.
    // Controller, pitch bend and aftertouch are static only with a single target of a suitable
    // kind, such as an envelope or step setting: two envelope targets already make the record
    // continuous. For the target INTENSITY the answer depends on the flag, which is passed on from
    // the caller.
    const Case cases[] = {
        {ModSource::VELOCITY, {2, 3, 6}, false, true},
        {ModSource::MIDI_CC, {2, 3, 6}, false, false},
        {ModSource::MIDI_CC, {ModTargetId::AHDSR_ATTACK}, false, true},
        {ModSource::MIDI_CC, {ModTargetId::VOLUME}, false, false},
        {ModSource::PITCH_BEND, {ModTargetId::STEP_1}, false, true},
        {ModSource::MIDI_CC,
         {ModTargetId::AHDSR_ATTACK, static_cast<int16_t>(ModTargetId::AHDSR_ATTACK + 1)},
         false,
         false},
        {ModSource::MONO_AFTERTOUCH, {ModTargetId::INTENSITY}, false, true},
        {ModSource::MONO_AFTERTOUCH, {ModTargetId::INTENSITY}, true, false},
        {ModSource::MIDI_CC, {ModTargetId::FILTER_CUTOFF}, true, false},
        {ModSource::RLS_TRIG_COUNTER, {ModTargetId::PITCH}, true, true},
        {ModSource::KEY_POS, {ModTargetId::PAN}, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(External(c.source, c.targets).IsStatic(c.continuousIntensity), c.expected)
            << "source " << static_cast<int>(c.source) << " first target " << *c.targets.begin();
}

TEST(ExternalModulator, SourceNames)
{
    for (int32_t code = 0; code < 12; ++code)
    {
        const char* name = GetModSourceName(code);
        // Codes 1 to 4 and 6 to 9 have names. Code 5 is a gap inside the range, so a loop over the
        // codes has to expect null there.
        EXPECT_EQ(name == nullptr, code == 0 || code == 5 || code > 9) << code;
        if (name != nullptr)
            EXPECT_EQ(static_cast<int32_t>(GetModSourceByName(name)), code) << name;
    }
    EXPECT_EQ(GetModSourceByName("aftertouch"), ModSource::NONE);
    EXPECT_EQ(GetModSourceByName(nullptr), ModSource::NONE);
    EXPECT_TRUE(IsBipolarSource(ModSource::KEY_POS));
    EXPECT_FALSE(IsBipolarSource(ModSource::VELOCITY));
}

TEST(ModTableReader, FillsBetweenSupportPoints)
{
    ExternalModulator m = External(ModSource::VELOCITY, {ModTargetId::VOLUME});
    // An old mark that the reader must remove, as only the points it is given may be marked at the
    // end.
    m.MarkPoint(50, true);
    {
        // Points are added from low to high, and each one fills the stretch back to the point
        // before it in a straight line. The values are checked only after Finish.
        ModTableReader reader(m);
        reader.AddPoint(0, 0.0f);
        reader.AddPoint(127, 1.0f);
        reader.Finish();
    }
    EXPECT_TRUE(m.tablePresent);
    EXPECT_TRUE(m.tablePrepared);
    for (int32_t j = 0; j < ExternalModulator::TABLE_POINTS; ++j)
    {
        // Interpolation rounds, so a small tolerance is allowed: point j should be close to j /
        // 127.
        EXPECT_NEAR(m.table[j], j / 127.0, 1e-5) << j;
        EXPECT_EQ(m.IsPointMarked(j), j == 0 || j == 127) << j;
    }
}

TEST(ModTableReader, PointsOutOfOrderOrRangeAndNegativeValues)
{
    ExternalModulator m = External(ModSource::VELOCITY, {ModTargetId::VOLUME});
    // The value 9 is not produced by any point below, so it shows which entries the reader left
    // untouched.
    for (float& p : m.table)
        p = 9.0f;
    {
        ModTableReader reader(m);
        reader.AddPoint(10, 0.5f);
        reader.AddPoint(5, 0.25f);  // below the previous point: nothing is filled
        reader.AddPoint(-3, -0.5f); // index limited to 0
        reader.Finish();
    }
    EXPECT_EQ(m.table[10], 0.5f);
    EXPECT_EQ(m.table[5], 0.25f);
    // This also shows that the first point, 10, did not fill the entries below it.
    EXPECT_EQ(m.table[7], 9.0f) << "between 5 and 10 nothing was filled";
    EXPECT_EQ(m.table[0], 0.0f) << "point 0 was set, and a unipolar source has no negative points";
    EXPECT_TRUE(m.IsPointMarked(0));
    EXPECT_FALSE(m.IsPointMarked(7));

    ExternalModulator far = External(ModSource::KEY_POS, {ModTargetId::PAN});
    {
        ModTableReader reader(far);
        reader.AddPoint(0, -1.0f);
        reader.AddPoint(300, 1.0f); // index limited to 127, filled from point 0
        reader.Finish();
    }
    EXPECT_EQ(far.table[127], 1.0f);
    EXPECT_TRUE(far.IsPointMarked(127));
    // From -1 at point 0 to 1 at point 127 the line rises by 2 / 127 per step, so point 64 is -1 +
    // 128 / 127, a little above 0.
    EXPECT_NEAR(far.table[64], -1.0f + 128.0f / 127.0f, 1e-5);
    EXPECT_EQ(far.table[0], -1.0f) << "a bipolar source keeps negative points";
}

TEST(PoolRecord, ModulatorRecordsLiveInAMemoryPool)
{
    MemoryPool pool;
    // Records are built inside the pool's memory and must come out with the same defaults as
    // ordinary ones, which the checks of name, class id and mask confirm.
    InternalModulator* im = CreateRecordInPool<InternalModulator>(pool);
    ExternalModulator* em = CreateRecordInPool<ExternalModulator>(pool);
    ASSERT_NE(im, nullptr);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(im->name, "Internal Mod.");
    EXPECT_EQ(em->classID, -1);
    EXPECT_FALSE(em->IsPointMarked(0));
    // The text is long enough to need storage of its own, so destroying the record has to run its
    // destructor and not just give back the block.
    im->name = "a longer name that the record owns";
    DestroyRecordInPool(pool, im);
    DestroyRecordInPool(pool, em);
    // An empty text means that the pool found nothing to report after both records were returned.
    EXPECT_EQ(pool.Verify(), "");
}
