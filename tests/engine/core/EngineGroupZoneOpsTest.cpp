// Group, zone and effect-slot operations: sample channel counts and the
// surround panners that follow them, zone queries and selection, loading a
// zone's sample from real files, and the readings of live filters and
// limiters.

#include "tests/engine/core/EngineApiFixture.h"

#include "engine/effects/GainerEffect.h"
#include "engine/samples/SampleLoadError.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/Signal.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>

using namespace enginetest;

// Exercises the engine's calls on groups, zones and effect slots, checking both the code each call
// returns and the model it leaves behind. A test builds a program with MakeProgram, adds groups
// and zones directly, then addresses them by number through the engine, so missing targets can be
// tried beside real ones. Sample loads go through real files, with a scoped responder where a
// question may come up. The live readings need no running effect: slots get an address, and a
// callback supplies what the module at that address reports.
class EngineGroupZoneOps : public EngineApiFixture
{
};

// ---------------------------------------------------------------------------
// Sample channel counts.

TEST_F(EngineGroupZoneOps, AGroupsChannelCountIsSetOnceItsZonesAgree)
{
    Program* program = MakeProgram();
    Group* group = program->GetGroup(0);

    // Count 0: 2 is taken and the routing reset to the stereo default.
    group->outRouting[1].Clear();
    EXPECT_EQ(engine->SetGroupSampleChannels(0, 0, 2, false), 0);
    EXPECT_EQ(group->sampleChannelCount, 2);
    // The stereo default sends channel 0 to output 0 and channel 1 to output 1, both with the
    // value 4, and leaves the crossed cell at 0.
    EXPECT_EQ(group->outRouting[1].Get(0, 0), 4);
    EXPECT_EQ(group->outRouting[1].Get(1, 1), 4);
    EXPECT_EQ(group->outRouting[1].Get(0, 1), 0);

    // With zones of two channels, 4 is refused and nothing changes.
    program->AddZone(0);
    // The 7 is a marker in a cell that the stereo default sets to 0. If a call reset the routing,
    // the marker would be gone, so finding it after both calls shows that neither the refusal nor
    // the repeated count touched the matrix.
    group->outRouting[1].Set(0, 1, 7);
    EXPECT_EQ(engine->SetGroupSampleChannels(0, 0, 4, true), -1);
    EXPECT_EQ(group->sampleChannelCount, 2);
    EXPECT_EQ(group->outRouting[1].Get(0, 1), 7);

    // The same count again is accepted and resets nothing.
    EXPECT_EQ(engine->SetGroupSampleChannels(0, 0, 2, false), 0);
    EXPECT_EQ(group->outRouting[1].Get(0, 1), 7);

    // Each row has one thing wrong: a group that does not exist, a program that was not made, a
    // negative index, then a count below and one above what is accepted.
    for (auto [index, g, channels] : {std::tuple{0, 5, 2}, std::tuple{128, 0, 2}, std::tuple{-1, 0, 2},
                                      std::tuple{0, 0, -1}, std::tuple{0, 0, 17}})
        EXPECT_EQ(engine->SetGroupSampleChannels(index, g, channels, false), -1) << index << " " << g;
}

TEST_F(EngineGroupZoneOps, SurroundPannersTakeTheirGroupsChannelCount)
{
    Program* program = MakeProgram();
    ASSERT_EQ(program->AddGroup(-1), 1);
    Group* first = program->GetGroup(0);
    Group* second = program->GetGroup(1);
    // The groups get different counts and each panner below starts at 4, a count neither group
    // has. The number a panner ends with therefore shows which group it followed.
    first->sampleChannelCount = 2;
    second->sampleChannelCount = 1;
    for (EffectSlotParams* record :
         {first->EnsureInsertEffect(3), second->EnsureInsertEffect(0), program->EnsureInsertEffect(1)})
    {
        record->type = EffectType::SURROUND_PANNER;
        record->surroundPanner.sources.count = 4;
    }
    // A filter record in the same group checks that the sync looks at the effect type: its panner
    // fields must stay as they were.
    EffectSlotParams* filter = second->EnsureInsertEffect(1);
    filter->type = EffectType::FILTER;

    EXPECT_EQ(engine->SyncPannerChannelCounts(0), 0);
    EXPECT_EQ(first->GetInsertEffect(3)->surroundPanner.sources.count, 2);
    EXPECT_EQ(second->GetInsertEffect(0)->surroundPanner.sources.count, 1);
    EXPECT_EQ(program->GetInsertEffect(1)->surroundPanner.sources.count, 2); // the first group's
    // Rewriting the count also sets flag to 1. That is how the second pass below can tell a real
    // change from a pass that found nothing to do.
    for (const EffectSlotParams* record :
         {first->GetInsertEffect(3), second->GetInsertEffect(0), program->GetInsertEffect(1)})
        EXPECT_EQ(record->surroundPanner.flag, 1);
    EXPECT_EQ(filter->surroundPanner.sources.count, 0);

    // In line already: nothing is marked again.
    for (EffectSlotParams* record :
         {first->GetInsertEffect(3), second->GetInsertEffect(0), program->GetInsertEffect(1)})
        record->surroundPanner.flag = 0;
    engine->SyncPannerChannelCounts(0);
    EXPECT_EQ(program->GetInsertEffect(1)->surroundPanner.flag, 0);
    EXPECT_EQ(first->GetInsertEffect(3)->surroundPanner.flag, 0);
    // An index without a program is not an error here and gives 0, whereas SetGroupSampleChannels
    // answers -1 for one.
    EXPECT_EQ(engine->SyncPannerChannelCounts(9000), 0);
}

// ---------------------------------------------------------------------------
// Zones of a group.

TEST_F(EngineGroupZoneOps, TheOnlyZoneOfAGroupAndItsData)
{
    Program* program = MakeProgram();
    ASSERT_EQ(program->AddGroup(-1), 1);
    // Zones 3 and 7 go into group 1 and the other six into group 0. Group 1 then has two zones, so
    // there is no only one and the answer is -1. Deleting zone 7, the last, leaves the index of
    // zone 3 unchanged, and 3 becomes the answer.
    for (int32_t z = 0; z < 8; ++z)
        program->AddZone(z == 3 || z == 7 ? 1 : 0);
    EXPECT_EQ(engine->FindOnlyZoneOfGroup(0, 1), -1);
    program->DeleteZone(7);
    EXPECT_EQ(engine->FindOnlyZoneOfGroup(0, 1), 3);
    // A missing group or program gives the same -1 as a group with two zones, so the result alone
    // does not tell a caller which it was.
    EXPECT_EQ(engine->FindOnlyZoneOfGroup(0, 2), -1);
    EXPECT_EQ(engine->FindOnlyZoneOfGroup(128, 0), -1);

    // The result is 2 while a zone of the group lacks data, 1 when none that was looked at lacks
    // it, and 0 when the group or program does not exist. The last argument is a zone to leave
    // out, and -1 leaves out none.
    EXPECT_EQ(engine->CheckGroupZoneData(0, 1, 3), 1); // its only zone skipped
    EXPECT_EQ(engine->CheckGroupZoneData(0, 1, -1), 2);
    ASSERT_EQ(program->GetZone(3)->dataBlock.Allocate(64, true), 0);
    EXPECT_EQ(engine->CheckGroupZoneData(0, 1, -1), 1);
    EXPECT_EQ(engine->CheckGroupZoneData(0, 2, -1), 0);
    EXPECT_EQ(engine->CheckGroupZoneData(9000, 0, -1), 0);
}

TEST_F(EngineGroupZoneOps, ClearingTheSelectionOfOneOrEveryProgram)
{
    // MakeProgram(1) gives the program that engine calls reach as index 128, so clearing 128 must
    // change programs[1] and leave programs[0] alone.
    Program* programs[] = {MakeProgram(0), MakeProgram(1)};
    for (Program* program : programs)
    {
        for (int32_t z = 0; z < 3; ++z)
            program->GetZone(program->AddZone(0))->selected = 1;
        // A selection has two parts, the mark on each zone and the index of the master zone. Both
        // are set here because clearing has to drop both; otherwise the index would still point at
        // a zone that is no longer selected.
        program->masterZoneIdx = 2;
    }
    engine->ClearZoneSelection(128);
    EXPECT_EQ(programs[1]->masterZoneIdx, -1);
    EXPECT_EQ(programs[1]->GetZone(0)->selected, 0);
    EXPECT_EQ(programs[0]->masterZoneIdx, 2);
    EXPECT_EQ(programs[0]->GetZone(0)->selected, 1);
    // Here -1 means every program, unlike in SetGroupSampleChannels, where it is a refused index.
    engine->ClearZoneSelection(-1);
    EXPECT_EQ(programs[0]->masterZoneIdx, -1);
    for (int32_t z = 0; z < 3; ++z)
        EXPECT_EQ(programs[0]->GetZone(z)->selected, 0);
    engine->ClearZoneSelection(9000); // nothing there
}

// ---------------------------------------------------------------------------
// Loading a zone's sample.

TEST_F(EngineGroupZoneOps, TheFirstZoneSampleSetsItsGroupsCountAndRouting)
{
    Program* program = MakeProgram();
    ASSERT_EQ(program->AddGroup(-1), 1);
    // Zones a and b share group 0 while c is in group 1, so each group takes its count from its
    // own first sample.
    const int32_t a = program->AddZone(0);
    const int32_t b = program->AddZone(0);
    const int32_t c = program->AddZone(1);
    Path loadedFrom;
    // The last argument receives the path that was really read. It may be null, as in the loads
    // below.
    EXPECT_EQ(engine->LoadZoneSample(0, a, File("stereo.wav", 1000, 2), &loadedFrom), 0);
    ASSERT_NE(program->GetZone(a)->sample, nullptr);
    EXPECT_TRUE(program->GetZone(a)->sample->IsDataLoaded());
    EXPECT_TRUE(loadedFrom.Equals(File("stereo.wav", 1000, 2)));
    const Group* stereo = program->GetGroup(0);
    EXPECT_EQ(stereo->sampleChannelCount, 2);
    EXPECT_EQ(stereo->outRouting[1].Get(1, 1), 4); // the right channel to the right output
    EXPECT_EQ(stereo->outRouting[1].Get(0, 1), 0);
    EXPECT_EQ(engine->LoadZoneSample(0, b, File("stereo2.wav", 1000, 2), nullptr), 0);

    // A mono sample counts as two channels: its group takes the stereo
    // routing, and mono and stereo samples share the group.
    EXPECT_EQ(engine->LoadZoneSample(0, c, File("mono.wav", 1000), nullptr), 0);
    const Group* mono = program->GetGroup(1);
    EXPECT_EQ(mono->sampleChannelCount, 2);
    EXPECT_EQ(mono->outRouting[1].Get(0, 0), 4);
    EXPECT_EQ(mono->outRouting[1].Get(1, 1), 4);
    const int32_t d = program->AddZone(1);
    EXPECT_EQ(engine->LoadZoneSample(0, d, File("stereo3.wav", 1000, 2), nullptr), 0)
        << "a stereo sample joins a group whose first sample was mono";
    ASSERT_NE(program->GetZone(d)->sample, nullptr);
    EXPECT_EQ(program->GetZone(d)->sample->channelCount, 2);
    // Zone b already holds stereo2.wav, so this load replaces a sample and does not fill an empty
    // zone.
    EXPECT_EQ(engine->LoadZoneSample(0, b, File("mono3.wav", 700), nullptr), 0)
        << "and a mono sample joins a stereo group";

    // Loading another sample into a zone lets the former one go.
    EXPECT_EQ(engine->LoadZoneSample(0, c, File("mono2.wav", 500), nullptr), 0);
    EXPECT_EQ(program->GetZone(c)->sample->frameCount, 500);
    // Six files were loaded into four zones: a kept stereo.wav, b went from stereo2.wav to
    // mono3.wav, c from mono.wav to mono2.wav, and d holds stereo3.wav. Four samples remain; a
    // higher number would mean that a replaced one was still held.
    EXPECT_EQ(engine->samplePool.Samples().size(), 4u);
}

TEST_F(EngineGroupZoneOps, AMonoFirstGroupPlaysLaterStereoSamplesOnBothSides)
{
    // Through the keyboard: the mono zone and the stereo zone of one group
    // both sound, each on both outputs.
    Program* program = MakeProgram();
    const int32_t low = program->AddZone(0);
    const int32_t high = program->AddZone(0);
    // The mono file has to be loaded first, because the first sample sets the group's count and
    // routing that the stereo one must then live with.
    ASSERT_EQ(engine->LoadZoneSample(0, low, File("mono.wav", 20000), nullptr), 0);
    ASSERT_EQ(engine->LoadZoneSample(0, high, File("stereo.wav", 20000, 2), nullptr), 0);
    for (int32_t z : {low, high})
    {
        // Each zone answers to a single key that is also its root key, so a note starts one zone
        // only and plays its sample without transposing it.
        Zone* zone = program->GetZone(z);
        zone->lowKey = zone->highKey = zone->rootKey = static_cast<int16_t>(z == low ? 40 : 80);
    }
    // The key fields were written straight into the zones, so the program is told of the change
    // before a note has to find them.
    program->MarkZonesChanged();
    for (uint8_t key : {40, 80})
    {
        SCOPED_TRACE(testing::Message() << "key " << int(key));
        left.clear();
        right.clear();
        Block(256, {{0, 0x90, key, 127}});
        EXPECT_EQ(ActiveVoices(), 1);
        // The first 128 frames are skipped, so the peak is taken after the note has begun. A zone
        // heard on one side only would fail one of these two checks.
        EXPECT_GT(testsupport::Peak(std::span(left).subspan(128)), 0.1f);
        EXPECT_GT(testsupport::Peak(std::span(right).subspan(128)), 0.1f);
        // The next key expects exactly one active voice. The old voice is released and 1024 frames
        // are rendered to let it end before the loop goes on.
        engine->ReleaseAllVoices();
        Block(1024);
        ASSERT_EQ(ActiveVoices(), 0);
    }
}

TEST_F(EngineGroupZoneOps, AZoneSampleOfAnotherChannelCountIsRefusedWithTheQuestion)
{
    Program* program = MakeProgram();
    const int32_t z = program->AddZone(0);
    // The count is set by hand because a group still at 0 would simply take over the count of the
    // first sample loaded.
    program->GetGroup(0)->sampleChannelCount = 4; // a group of four-channel samples
    std::vector<std::string> asked;
    platform::ScopedMessageBoxResponder answer(
        [&](const platform::MessageBoxRequest& box)
        {
            asked.push_back(box.text);
            return platform::BoxButton::YES;
        });
    // The box is answered with YES, yet the load still fails: agreeing to go on does not make two
    // channels fit a group of four.
    EXPECT_EQ(engine->LoadZoneSample(0, z, File("stereo.wav", 100, 2), nullptr),
              ToCode(SampleError::WRONG_CHANNEL_COUNT));
    EXPECT_EQ(program->GetZone(z)->sample, nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Continue loading?"), std::string::npos);
    EXPECT_TRUE(engine->samplePool.Samples().empty()); // the refused sample is not kept
}

TEST_F(EngineGroupZoneOps, APacked24BitSampleLoadsWithoutAQuestionAndSoundsLikeItsFloatTwin)
{
    // The same frames once as packed 24-bit data and once as floats: the
    // load asks nothing and both voices play the same output.
    std::vector<int32_t> deep;
    std::vector<float> flat;
    for (int32_t i = 0; i < 20000; ++i)
    {
        // The float twin is made from the rounded integer, not from the sine. The integers stay
        // below 0.4 * 2^23, about 3355443, so a float holds them exactly, and dividing by 8388608,
        // which is 2^23, adds no rounding. Both files thus carry identical values, and the outputs
        // can be compared for equality without a tolerance.
        deep.push_back(static_cast<int32_t>(std::lround(0.4 * 8388607.0 * std::sin(0.05 * i))));
        flat.push_back(static_cast<float>(deep.back()) / 8388608.0f);
    }
    auto file = [&](const char* name, const std::string& bytes)
    {
        Path p;
        p.ParseNative(dir.WriteFile(name, bytes).string().c_str());
        return p;
    };
    std::vector<std::string> asked;
    platform::ScopedMessageBoxResponder answer(
        [&](const platform::MessageBoxRequest& box)
        {
            asked.push_back(box.text);
            return platform::BoxButton::NO;
        });
    std::vector<float> outputs[2];
    Program* program = MakeProgram();
    const int32_t z = program->AddZone(0);
    // Both twins are loaded into the same zone in turn, so the sample is the only thing that
    // differs between the two runs.
    for (int32_t twin = 0; twin < 2; ++twin)
    {
        const Path path = twin == 0 ? file("deep.wav", testsupport::WavInt24(1, RATE, deep))
                                    : file("flat.wav", testsupport::WavFloat32(1, RATE, flat));
        ASSERT_EQ(engine->LoadZoneSample(0, z, path, nullptr), 0);
        ASSERT_NE(program->GetZone(z)->sample, nullptr);
        // The packed sample must stay packed after loading. If it were turned into floats, the
        // comparison at the end would play the same format twice and prove nothing about 24-bit
        // playback.
        EXPECT_EQ(program->GetZone(z)->sample->storageFormat,
                  static_cast<int32_t>(twin == 0 ? SampleFormat::INT24 : SampleFormat::FLOAT32));
        program->GetZone(z)->rootKey = 60;
        program->MarkZonesChanged();
        left.clear();
        Block(1024, {{0, 0x90, 60, 100}});
        EXPECT_EQ(ActiveVoices(), 1);
        outputs[twin] = left;
        engine->ReleaseAllVoices();
        Block(1024);
        ASSERT_EQ(ActiveVoices(), 0);
    }
    // The text after the check is evaluated only when the check fails, and then the list has an
    // entry, so front() is never called on an empty vector.
    EXPECT_TRUE(asked.empty()) << asked.front();
    // Without this level check, two silent outputs would pass as equal.
    EXPECT_GT(testsupport::Peak(outputs[0]), 0.05f);
    EXPECT_EQ(outputs[0], outputs[1]);
}

// One row of the failure table: the kind of file, the answer given to the box, and the code and
// number of questions expected. The test compares the code exactly only when result is 0 or more,
// so a negative code cannot be listed as an exact expectation.
struct FailedLoadCase
{
    const char* what;
    bool corrupt; // a damaged file (the question is asked) or a missing one
    platform::BoxButton answer;
    int32_t result; // -1: the importer's own code for the damage
    size_t questions;
};

// Combines the engine fixture with the table, so each row runs as a test of its own with a newly
// built fixture.
class ZoneSampleFailure : public EngineGroupZoneOps, public testing::WithParamInterface<FailedLoadCase>
{
};

TEST_P(ZoneSampleFailure, AnswersTheLoadersCode)
{
    const FailedLoadCase c = GetParam();
    Program* program = MakeProgram();
    const int32_t z = program->AddZone(0);
    Path path;
    // The damaged file exists but its text has no WAV header, while gone.wav is a name in the same
    // folder that is not written.
    if (c.corrupt)
        path.ParseNative(dir.WriteFile("bad.wav", "this is not a sound file at all").string().c_str());
    else
        path.ParseNative((dir.Path() / "gone.wav").string().c_str());
    size_t questions = 0;
    platform::ScopedMessageBoxResponder answer(
        [&](const platform::MessageBoxRequest&)
        {
            ++questions;
            return c.answer;
        });
    const int32_t result = engine->LoadZoneSample(0, z, path, nullptr);
    // For the damaged file answered with YES the exact code is left open. It must only differ from
    // success, from the stop code that NO produces, and from the code for a missing file.
    if (c.result >= 0)
        EXPECT_EQ(result, c.result) << c.what;
    else
        EXPECT_TRUE(result != 0 && result != SAMPLE_LOAD_STOPPED &&
                    result != ToCode(SampleError::FILE_NOT_FOUND))
            << c.what << " " << result;
    EXPECT_EQ(questions, c.questions) << c.what;
    EXPECT_EQ(program->GetZone(z)->sample, nullptr) << c.what;
}

// The missing file raises no question, so the NO in its row is not used.
INSTANTIATE_TEST_SUITE_P(
    Files, ZoneSampleFailure,
    testing::Values(FailedLoadCase{"missing", false, platform::BoxButton::NO,
                                   ToCode(SampleError::FILE_NOT_FOUND), 0},
                    FailedLoadCase{"damaged, go on", true, platform::BoxButton::YES, -1, 1},
                    FailedLoadCase{"damaged, stop", true, platform::BoxButton::NO, SAMPLE_LOAD_STOPPED, 1}));

TEST_F(EngineGroupZoneOps, AMissingZoneSampleIsTakenFromItsSubstitution)
{
    Program* program = MakeProgram();
    const int32_t z = program->AddZone(0);
    Path missing;
    missing.ParseNative((dir.Path() / "elsewhere" / "s.wav").string().c_str());
    const Path replacement = File("s.wav", 500);
    // Each entry pairs a path that cannot be found with the one to read in its place. The load
    // must report the second path through loadedFrom, not the one it was asked for.
    engine->pathSubstitutions.push_back({missing, replacement});
    Path loadedFrom;
    EXPECT_EQ(engine->LoadZoneSample(0, z, missing, &loadedFrom), 0);
    EXPECT_TRUE(loadedFrom.Equals(replacement));
    EXPECT_EQ(program->GetZone(z)->sample->frameCount, 500);
    // The file is a good one that has just been loaded, so only the zone number can cause this
    // failure.
    EXPECT_NE(engine->LoadZoneSample(0, 99, replacement, nullptr), 0); // no such zone
}

// ---------------------------------------------------------------------------
// Effect slots and their live readings.

TEST_F(EngineGroupZoneOps, EffectSlotsAreAddressedByProgramOutputOrGroup)
{
    Program* program = MakeProgram(1);
    struct Case
    {
        int32_t index, group, slot;
        const ModuleSlot* expected;
    };
    // Below 8192 the index is a program: group -1 means the program's own slots, and 0 or more
    // means those of that group. From 8192 on it is an output, so 8192 + 3 is output 3, and the
    // group has to be -1.
    const Case cases[] = {
        {128, -1, 7, &program->insertSlots[7]},
        {128, 0, 2, &program->GetGroup(0)->insertSlots[2]},
        {8192 + 3, -1, 3, &engine->rack.GetOutput(3)->effectSlots[3]},
        {128, -1, 8, nullptr},
        {128, 1, 0, nullptr},
        {128, 0, -1, nullptr},
        {8192 + 3, -1, 4, nullptr},
        {8192 + 3, 0, 0, nullptr},
        {8192 + 64, -1, 0, nullptr},
        {0, -1, 0, nullptr},
        {-1, -1, 0, nullptr},
    };
    // Slot addresses are compared, so a different slot with equal contents would not pass. The
    // null rows include slots just past the end, 8 in a program and 4 in an output, a group given
    // with an output, and program 0, which was not made here.
    for (const Case& c : cases)
        EXPECT_EQ(engine->FindEffectModuleSlot(c.index, c.group, c.slot), c.expected)
            << c.index << " " << c.group << " " << c.slot;
}

TEST_F(EngineGroupZoneOps, EmptyOrForeignEffectSlotsReadAsNothing)
{
    MakeProgram();
    // Filled with 9 so that a failed call that still wrote to the buffer would be noticed.
    double points[4] = {9, 9, 9, 9};
    // No live module anywhere.
    EXPECT_EQ(engine->GetFilterResponse(8192, -1, 0, 4, points), -1);
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 0, 4, points), -1);
    // The calls returning a value have no error code: nothing to read and a true reading of zero
    // both come back as 0.0f.
    EXPECT_EQ(engine->GetFilterCutoff(0, 0, 0), 0.0f);
    EXPECT_EQ(engine->GetLimiterValue(8192, -1, 3), 0.0f);
    for (double p : points)
        EXPECT_EQ(p, 9.0);
    // The plain engine reads effects only: a module of another family, or
    // one whose slot is not valid, reads as nothing.
    Engine plain;
    GainerEffect module;
    ModuleSlot slot;
    // The conditions are put right one after another: first the slot is not valid and the family
    // is wrong, then only the family is wrong, then both are right and the reading succeeds.
    slot.object = &module;
    module.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 2, 0);
    LiveModuleReading reading;
    EXPECT_FALSE(plain.ReadLiveModule(slot, reading));
    slot.valid = 1;
    EXPECT_FALSE(plain.ReadLiveModule(slot, reading));
    module.identity = MakeModuleIdentity(ModuleFamily::EFFECT, static_cast<int32_t>(EffectType::GAINER), 0);
    EXPECT_TRUE(plain.ReadLiveModule(slot, reading));
    EXPECT_EQ(reading.identity, module.identity);
    EXPECT_FALSE(plain.FillModuleResponse(slot, 4, points)); // no filter
}

TEST_F(EngineGroupZoneOps, LiveFilterAndLimiterReadings)
{
    Program* program = MakeProgram();
    // Only the address of this int is used, to make the slots look occupied. It is no DspObject,
    // so nothing may call through the pointer; the readings have to come from the reader below.
    int token = 0;
    auto place = [&](ModuleSlot& slot)
    {
        slot.object = reinterpret_cast<DspObject*>(&token);
        slot.valid = 1;
    };
    ModuleSlot& filterSlot = program->insertSlots[0];
    ModuleSlot& eqSlot = program->GetGroup(0)->insertSlots[1];
    ModuleSlot& limiterSlot = engine->rack.GetOutput(0)->effectSlots[3];
    place(filterSlot);
    place(eqSlot);
    place(limiterSlot);
    bool limiterActive = true;
    // The reader knows the slots by address and returns false for others. It captures
    // limiterActive by reference, so the test can switch the limiter off later without installing
    // a new reader.
    Modules().reader = [&](const ModuleSlot& slot, LiveModuleReading& reading)
    {
        // The low byte of an identity is the model: 0x05 is model 5, and 0x16 is 16 + 6 = 22.
        // Filter and EQ share the part above it, and the limiter differs there.
        if (&slot == &filterSlot)
            reading.identity = 0x40705;
        else if (&slot == &eqSlot)
            reading.identity = 0x40716; // a 1-band EQ: model 22
        else if (&slot == &limiterSlot)
            reading.identity = 0x40300;
        else
            return false;
        // The three slots report the same numbers, so a 0.0f from the wrong kind of effect comes
        // from the check of its identity and not from an empty reading.
        reading.frequencyCoefficient = 0.25f;
        reading.rate = 44100.0f;
        reading.limiterActive = limiterActive;
        reading.limiterGainDb = -3.5f;
        return true;
    };

    double points[3] = {};
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 0, 3, points), 0);
    EXPECT_EQ(points[2], 0.5);
    EXPECT_EQ(engine->GetFilterResponse(0, 0, 1, 3, points), 0);      // an EQ is a filter effect too
    EXPECT_EQ(engine->GetFilterResponse(8192, -1, 3, 3, points), -1); // a limiter is not
    // A good filter is still refused when there are no points to fill or no buffer to fill them
    // in.
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 0, 0, points), -1);
    EXPECT_EQ(engine->GetFilterResponse(0, -1, 0, 3, nullptr), -1);

    // The cutoff is the coefficient times the rate divided by pi: 0.25 * 44100 / pi is about
    // 3509.37 Hz.
    EXPECT_NEAR(engine->GetFilterCutoff(0, -1, 0), 0.25 * 44100.0 / std::numbers::pi, 0.01);
    EXPECT_EQ(engine->GetFilterCutoff(0, 0, 1), 0.0f); // models outside 2..19 have no cutoff
    EXPECT_EQ(engine->GetFilterCutoff(8192, -1, 3), 0.0f);

    EXPECT_EQ(engine->GetLimiterValue(8192, -1, 3), -3.5f);
    EXPECT_EQ(engine->GetLimiterValue(0, -1, 0), 0.0f);
    // The gain still reads -3.5, but an inactive limiter must report 0.
    limiterActive = false;
    EXPECT_EQ(engine->GetLimiterValue(8192, -1, 3), 0.0f);

    limiterSlot.valid = 0; // a slot being rebuilt
    // Active again, so that the cleared valid mark is the only thing that can make the next
    // reading 0.
    limiterActive = true;
    EXPECT_EQ(engine->GetLimiterValue(8192, -1, 3), 0.0f);
    // The slots point at a local int, so they are emptied before the fixture takes the engine down
    // and could treat that address as a module.
    for (ModuleSlot* slot : {&filterSlot, &eqSlot, &limiterSlot})
        slot->Clear();
}
