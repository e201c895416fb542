// Group and zone queries: reference zones and sample lengths from real
// files, group places and names, slices and loops of a slice-machine group,
// program names, the status line and the preview gain.

#include "tests/engine/core/EngineApiFixture.h"

#include "engine/content/Settings.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/TimeMachine2Source.h"

#include <string>

using namespace enginetest;

// Asks the engine about the programs, groups and zones a test has put in its rack, and checks the
// answers as well as the fallbacks for indices that name nothing. A program is addressed by one
// flat index, slot times 128 plus its place in the slot, so 128 is the first program of slot 1.
// EngineSlices builds on the same fixture with two sliced zones and a reader that answers for the
// group's live source. Slice starts come from sample positions, while slice lengths also depend on
// what that source reports. The last tests cover the status text and the gain derived from the
// preview volume setting.
class EngineQueries : public EngineApiFixture
{
};

// ---------------------------------------------------------------------------
// Reference zones and sample lengths.

TEST_F(EngineQueries, SampleLengthOfTheReferenceZoneOrTheOnlyZone)
{
    Program* program = MakeProgram();
    Zone* zone = ZoneWithFile(*program, "a.wav", 44100);
    // The negative end counts back from the file's end: 44100 - 1000 - 1000 leaves 42100 frames,
    // about 954.6 ms.
    zone->sampleStart = 1000;
    zone->sampleEnd = -1000;
    // One zone, not marked: it stands for the group.
    EXPECT_NEAR(engine->GetGroupSampleLengthMs(0, 0), 42100.0 / 44100.0 * 1000.0, 0.01);
    // Standing in as the only zone matters for the length alone; the search still reports that no
    // zone is marked.
    EXPECT_EQ(engine->FindReferenceZone(0, 0), -1);

    // Two unmarked zones: no length.
    Zone* other = ZoneWithFile(*program, "b.wav", 22050);
    // 1.0 is the answer whenever no length can be given, so callers never receive zero here.
    EXPECT_EQ(engine->GetGroupSampleLengthMs(0, 0), 1.0f);
    // The marked one stands for the group.
    other->isReferenceZone = 1;
    EXPECT_EQ(engine->FindReferenceZone(0, 0), 1);
    // 22050 frames at 44100 Hz.
    EXPECT_NEAR(engine->GetGroupSampleLengthMs(0, 0), 500.0, 0.01);

    // A sample without a rate has no length (and is not divided by).
    other->sample->sampleRate = 0;
    EXPECT_EQ(engine->GetGroupSampleLengthMs(0, 0), 1.0f);

    // In turn: a group past the last, a negative group, an index without a program and a negative
    // index.
    for (auto [index, group] : {std::pair{0, 1}, std::pair{0, -1}, std::pair{128, 0}, std::pair{-1, 0}})
    {
        EXPECT_EQ(engine->GetGroupSampleLengthMs(index, group), 1.0f) << index << " " << group;
        EXPECT_EQ(engine->FindReferenceZone(index, group), -1) << index << " " << group;
    }
}

// ---------------------------------------------------------------------------
// Group places and names.

TEST_F(EngineQueries, AGroupIsFoundInItsSlotAndProgram)
{
    // Both programs of the slot own a group, so the search has to tell program 5 from program 0
    // and not stop at the slot.
    Container& slot = *engine->rack.GetContainer(2);
    slot.CreateProgram(0)->EnsureGroup();
    Program* program = slot.CreateProgram(5);
    program->EnsureGroup();
    program->AddGroup(-1);
    // -7 is neither a valid place nor the -1 used for "not found", so it shows whether the outputs
    // were written.
    int32_t index = -7, group = -7;
    EXPECT_TRUE(engine->FindGroupLocation(program->GetGroup(1), index, group));
    EXPECT_EQ(index, 2 * 128 + 5);
    EXPECT_EQ(group, 1);

    Group stranger;
    // Set back because the successful search overwrote both; a failed search must leave them as
    // they are.
    index = -7;
    group = -7;
    EXPECT_FALSE(engine->FindGroupLocation(&stranger, index, group));
    EXPECT_FALSE(engine->FindGroupLocation(nullptr, index, group));
    EXPECT_EQ(index, -7);
    EXPECT_EQ(group, -7);
}

TEST_F(EngineQueries, GroupsByNameAndNamesOfGroups)
{
    Program* program = MakeProgram();
    program->AddGroup(-1);
    program->AddGroup(-1);
    program->AddGroup(-1);
    // Group 3 keeps no name on purpose: a null name below finds exactly that one.
    program->GetGroup(0)->name = "Pad";
    program->GetGroup(1)->name = "Bass";
    program->GetGroup(2)->name = "Pad"; // the first of a name wins
    struct Case
    {
        const char* name;
        int32_t group;
    };
    // Matching is case sensitive, so "pad" misses "Pad".
    for (const Case& c :
         {Case{"Pad", 0}, Case{"Bass", 1}, Case{"pad", -1}, Case{nullptr, 3}, Case{"", -1}, Case{"Lead", -1}})
        EXPECT_EQ(engine->FindGroupByName(0, c.name), c.group) << (c.name != nullptr ? c.name : "(none)");
    EXPECT_EQ(engine->FindGroupByName(128, "Pad"), -1);

    EXPECT_STREQ(engine->GetGroupName(0, 1).CStr(), "Bass");
    EXPECT_STREQ(engine->GetGroupName(0, 3).CStr(), "");
    // A group that exists without a name gives empty text, as group 3 did above; only a place with
    // no group gives the placeholder.
    for (auto [index, group] : {std::pair{0, 4}, std::pair{0, -1}, std::pair{128, 0}, std::pair{-5, 0}})
        EXPECT_STREQ(engine->GetGroupName(index, group).CStr(), "<non-existing group>")
            << index << " " << group;
}

TEST_F(EngineQueries, ProgramNames)
{
    Program* named = MakeProgram(0);
    named->name = "Grand Piano";
    MakeProgram(1); // without a name
    // The same string is passed for every case, so each call must replace what the previous one
    // left, also when there is no program.
    String name("stale");
    struct Case
    {
        int32_t index;
        const char* expected;
    };
    for (const Case& c :
         {Case{0, "Grand Piano"}, Case{128, "Empty Instrument"}, Case{256, "Empty Instrument"},
          Case{-1, "Empty Instrument"}, Case{9000, "Empty Instrument"}})
    {
        engine->GetProgramName(name, c.index);
        EXPECT_STREQ(name.CStr(), c.expected) << c.index;
    }
}

// ---------------------------------------------------------------------------
// Slices and loops of a slice-machine group.

class EngineSlices : public EngineQueries
{
protected:
    void SetUp() override
    {
        // Has to run first: the program and its zones are made in what the base fixture sets up.
        EngineQueries::SetUp();
        program = MakeProgram();
        Zone* first = ZoneWithFile(*program, "a.wav", 20000);
        sliced = ZoneWithFile(*program, "b.wav", 20000);
        sliced->isReferenceZone = 1;
        // The last position only closes the fourth slice. Steps of 4410 frames make each slice 100
        // ms of sample time.
        ASSERT_TRUE(sliced->slices.Assign({{0, 0}, {4410, 0}, {8820, 0}, {13230, 0}, {17640, 0}}));
        // A single slice in zone 0 makes a mix-up of zones visible: it would give a count of 1
        // instead of 4.
        ASSERT_TRUE(first->slices.Assign({{0, 0}, {100, 0}}));
        Group* group = program->GetGroup(0);
        group->playback.mode = 4; // slice machine
        group->playback.variant = 1;
        // Only the address counts, to make the slot look occupied. token is no DspObject, so the
        // reader below must answer for this slot as long as it is in place.
        group->sourceSlot.object = reinterpret_cast<DspObject*>(&token);
        group->sourceSlot.valid = 1;
        Modules().reader = [this](const ModuleSlot& slot, LiveModuleReading& reading)
        {
            if (&slot != &program->GetGroup(0)->sourceSlot)
                return false;
            // Read at each call, so a test that changes sourceIdentity affects the very next
            // query.
            reading.identity = sourceIdentity;
            reading.timeFactor = 2.0;
            return true;
        };
    }
    void TearDown() override
    {
        // The slot points at token or at a source local to the test body, which is already gone
        // here; neither belongs to the group, so the pointer is dropped before the base class
        // tears down.
        program->GetGroup(0)->sourceSlot.Clear();
        EngineQueries::TearDown();
    }

    Program* program = nullptr;
    Zone* sliced = nullptr;
    int token = 0;
    ModuleIdentity sourceIdentity = 0x30401; // slice machine, variant 1
};

TEST_F(EngineSlices, CountStartAndPlayingLength)
{
    EXPECT_EQ(engine->GetSliceCount(0, 0, -1), 4); // 5 positions: 4 slices
    EXPECT_EQ(engine->GetSliceCount(0, 0, 0), 1);  // a zone named by index
    // Slice 1 starts at 4410 / 44100 s = 100000 us and lasts 100000 us times the reader's factor
    // of 2.0. Index 4 is the closing position: it has a start, 17640 / 44100 s = 400000 us, but no
    // length. Index 5 has neither.
    struct Case
    {
        int32_t slice;
        int32_t startUs, lengthUs;
    };
    // 4410 frames at 44100 Hz are 100 ms; the source plays slices twice as long.
    for (const Case& c : {Case{0, 0, 200000}, Case{1, 100000, 200000}, Case{3, 300000, 200000},
                          Case{4, 400000, 0}, Case{5, 0, 0}, Case{-1, 0, 0}})
    {
        EXPECT_EQ(engine->GetSliceStartUs(0, 0, c.slice), c.startUs) << c.slice;
        EXPECT_EQ(engine->GetSliceLengthUs(0, 0, c.slice), c.lengthUs) << c.slice;
    }
}

TEST_F(EngineSlices, SlicesNeedTheSliceMachineInPlace)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // Each entry breaks one condition only, so every single one is shown to be enough to turn
    // start and length into 0.
    const Case cases[] = {
        {"playback mode 0", [&] { program->GetGroup(0)->playback.mode = 0; }},
        {"another variant's source", [&] { sourceIdentity = 0x30400; }},
        {"no live source", [&] { program->GetGroup(0)->sourceSlot.valid = 0; }},
        {"no engine rate", [&] { engine->sampleRate = 0.0f; }},
    };
    for (const Case& c : cases)
    {
        const auto savedMode = program->GetGroup(0)->playback.mode;
        const auto savedIdentity = sourceIdentity;
        const float savedRate = engine->sampleRate;
        c.change();
        EXPECT_EQ(engine->GetSliceStartUs(0, 0, 1), 0) << c.what;
        EXPECT_EQ(engine->GetSliceLengthUs(0, 0, 1), 0) << c.what;
        EXPECT_EQ(engine->GetSliceCount(0, 0, -1), 4) << c.what; // the count needs none of it
        // Undoes whichever change was made, or the next case would fail for the previous reason.
        // The checks above are EXPECTs, so a failure still gets here.
        program->GetGroup(0)->playback.mode = savedMode;
        program->GetGroup(0)->sourceSlot.valid = 1;
        sourceIdentity = savedIdentity;
        engine->sampleRate = savedRate;
    }
}

TEST_F(EngineSlices, TheSliceMachineSourceInPlaceGivesThePlayingLength)
{
    // The group's real source, read by the engine itself: slice lengths in
    // playing time follow its speed; starts stay sample positions.
    SliceMachineSource source;
    source.identity = sourceIdentity;
    Group* group = program->GetGroup(0);
    group->sourceSlot.object = &source;
    // Without the reader the engine examines the slot's object itself, which is why token had to
    // be replaced by a real source.
    Modules().reader = nullptr;
    // The length is divided by the speed: 100000 us at 0.5 gives 200000, at 4.0 gives 25000.
    for (auto [speed, lengthUs] : {std::pair{0.5, 200000}, std::pair{1.0, 100000}, std::pair{4.0, 25000}})
    {
        source.SetRateFactor(speed);
        EXPECT_EQ(engine->GetSliceLengthUs(0, 0, 1), lengthUs) << speed;
        EXPECT_EQ(engine->GetSliceStartUs(0, 0, 1), 100000) << speed;
    }
    // A source of another playback mode is no slice machine.
    TimeMachine2Source other;
    // The identity matches on purpose, so only the kind of object can make the engine refuse it.
    other.identity = sourceIdentity;
    group->sourceSlot.object = &other;
    EXPECT_EQ(engine->GetSliceLengthUs(0, 0, 1), 0);
}

TEST_F(EngineSlices, WithoutSlicesOrAReferenceZone)
{
    EXPECT_EQ(engine->GetSliceCount(0, 1, -1), 0); // no such group
    EXPECT_EQ(engine->GetSliceCount(0, 0, 7), 0);  // no such zone
    // The record comes from the group's reference zone, here zone 1; valid loop numbers end at 7.
    EXPECT_EQ(engine->GetZoneLoopRecord(0, 0, 3), &sliced->loops[3]);
    EXPECT_EQ(engine->GetZoneLoopRecord(0, 0, 8), nullptr);
    EXPECT_EQ(engine->GetZoneLoopRecord(0, 0, -1), nullptr);
    sliced->slices.Clear();
    EXPECT_EQ(engine->GetSliceCount(0, 0, -1), 0);
    // The loops themselves are untouched, but without slices no record is handed out.
    EXPECT_EQ(engine->GetZoneLoopRecord(0, 0, 3), nullptr);
    EXPECT_EQ(engine->GetSliceStartUs(0, 0, 1), 0);
    sliced->isReferenceZone = 0;
    // Zone 0 still has its one slice, so 0 shows that an unmarked zone does not step in.
    EXPECT_EQ(engine->GetSliceCount(0, 0, -1), 0);
}

// ---------------------------------------------------------------------------
// Status line and preview gain.

TEST_F(EngineQueries, TheStatusLineHoldsAtMost255Characters)
{
    const std::string longText(300, 'x');
    // Cleared first so that the flag seen below can only come from SetStatusText.
    engine->statusTextChanged = 0;
    engine->SetStatusText(longText.c_str());
    EXPECT_EQ(std::string(engine->statusText), longText.substr(0, 255));
    EXPECT_EQ(engine->statusTextChanged, 1);
    // A shorter text must leave nothing of the 255 characters before it.
    engine->SetStatusText("loading Piano");
    EXPECT_STREQ(engine->statusText, "loading Piano");
    engine->SetStatusText(nullptr);
    EXPECT_STREQ(engine->statusText, "");
}

TEST_F(EngineQueries, ThePreviewGainFollowsTheSetting)
{
    // The settings are shared by the whole process, not rebuilt with the fixture, hence the save
    // here and the restore at the end.
    SettingsValues& settings = Settings::Values();
    const int32_t saved = settings.previewVolume;
    // The setting works as an attenuation: every 600 units halve the gain, so 1200 gives 0.25 and
    // -600 doubles it.
    for (auto [volume, gain] :
         {std::pair{0, 1.0f}, std::pair{600, 0.5f}, std::pair{1200, 0.25f}, std::pair{-600, 2.0f}})
    {
        settings.previewVolume = volume;
        engine->UpdatePreviewGain();
        EXPECT_FLOAT_EQ(engine->previewGain, gain) << volume;
    }
    settings.previewVolume = saved;
}
