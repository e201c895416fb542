/*
 * Drives the legacy patch and drum kit loader end to end: builds small documents as text, loads or
 * scans them, then inspects the program, groups and zones left in the rack. The fixture ties a
 * fake sample engine, a temporary folder and a recorder for message boxes to one loader. A test
 * sets the engine's knobs first (missing samples, a stop point, sample specs), then loads, then
 * reads the rack. Tests that loop over rows share a single fixture, so the state of one row lasts
 * into the next unless it is reset or the next load replaces it. The free version and curve
 * functions are tested without the fixture.
 */
#include "engine/patchxml/LegacyPatchLoader.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LegacyTestPatches.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace legacyload;
using loadertest::NativePath;

namespace
{

class LegacyLoaderTest : public ::testing::Test
{
protected:
    // The responder captures this, not the current answer, so a test can change boxAnswer between
    // loads and the next box gets the new value.
    LegacyLoaderTest()
        : boxes(
              [this](const platform::MessageBoxRequest& request)
              {
                  // The request is stored before the answer goes back, so even a cancelled
                  // question can be counted and its text compared.
                  alerts.push_back(request);
                  return boxAnswer;
              })
    {
        loader.SetEngine(&engine);
    }

    // Takes the path without a file: header and text are joined in one string that lives until
    // LoadMemory returns. A target of -1 is used with the multi magic, where the slot index in the
    // document decides the place.
    int32_t LoadBytes(const std::string& body, int32_t target, const HeaderSpec& spec = {})
    {
        const std::string bytes = LegacyBytes(body, spec);
        return loader.LoadMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), target, true);
    }

    // Goes through a real file in the temporary folder, which makes that folder the base for
    // relative sample names. The multi flag is passed on separately from the magic in spec, so a
    // test can make the two disagree on purpose.
    int32_t LoadFile(const std::string& name, const std::string& body, int32_t target, bool multi = false,
                     const HeaderSpec& spec = {})
    {
        WriteLegacyFile(dir / name, body, spec);
        return loader.Load(NativePath(dir / name), multi, target, nullptr, true, false);
    }

    // Writes the kit text with no header before it. The file name matters: tests expect the
    // program to be called "Rock" and its samples to be looked up in "Rock Samples" beside the
    // kit.
    int32_t LoadKit(const std::string& text, int32_t target = 0)
    {
        const std::filesystem::path file = dir.WriteFile("Rock.kit", text);
        return loader.Load(NativePath(file), false, target, nullptr, true, false);
    }

    // Gives null for an empty slot, which several tests use as proof that a program was removed.
    // Check the load result, or assert on the pointer, before reading through it.
    Program* ProgramAt(int32_t index) { return engine.rack.GetProgram(index); }

    testsupport::TempDir dir;
    SampleEngine engine;
    LegacyPatchLoader loader;
    std::vector<platform::MessageBoxRequest> alerts;
    platform::BoxButton boxAnswer = platform::BoxButton::OK;
    // Must stay below alerts and boxAnswer. Members are destroyed in reverse order, so the
    // responder goes first and its callback cannot reach a vector that is already gone.
    platform::ScopedMessageBoxResponder boxes;
};

// ---- Texts, versions and targets --------------------------------------------------------

TEST(LegacyVersionText, ReadsMajorAndMinorAsHexadecimal)
{
    // Major goes into the high byte and minor into the low byte, both read as hexadecimal digits:
    // "1.10" is 1 * 0x100 + 0x10 = 0x110, and "a.0" is 0xa00. A missing minor counts as 0, while
    // text that does not start with a digit of the major gives 0 as a whole.
    const struct
    {
        const char* text;
        uint16_t version;
    } cases[] = {
        {"1.10", 0x110}, {"0.96", 0x96}, {"2", 0x200}, {"0.5F", 0x5f}, {"a.0", 0xa00},
        {"3.2", 0x302},  {"", 0},        {"x.1", 0},   {".5", 0},      {"1.", 0x100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadLegacyVersion(c.text), c.version) << c.text;
    EXPECT_EQ(ReadLegacyVersion(nullptr), 0);
}

TEST_F(LegacyLoaderTest, ProgramsLandAtTheTargetOrTheSlotOfTheirIndex)
{
    // Each slot holds 128 programs, so global index 260 is program 4 of slot 2 and 384 is 3 * 128,
    // program 0 of slot 3. A bank ignores the target it is given: the second row passes 260 and
    // still lands at 384.
    const struct
    {
        bool bank;
        const char* index;
        int32_t target;
        int32_t expected; // -1: nothing loaded
    } cases[] = {
        {false, "3", 260, 260},                         // an instrument goes to its target
        {true, "3", 260, 384},                          // inside a bank, to program 0 of slot 3
        {true, "3", -1, 384},   {true, "64", -1, -1},   // no slot 64
        {true, "-1", -1, -1},   {false, "3", 9000, -1}, // a target outside the rack
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bank << " " << c.index << " " << c.target);
        // All rows share one rack. Without the reset, a program from an earlier row would be found
        // where -1 is expected.
        engine.rack.Reset();
        ProgramText program;
        program.index = c.index;
        program.name = "Piano";
        const std::string body = c.bank ? BankDocument({program}) : InstrumentDocument(program);
        // The magic follows the target, not the document, so the second row also puts a bank text
        // behind an instrument header.
        const HeaderSpec spec{c.target == -1 ? LegacyPatchLoader::MULTI_MAGIC
                                             : LegacyPatchLoader::INSTRUMENT_MAGIC};
        // The result is the same for rows where nothing is loaded. A refused index or target is no
        // error, so the rack has to be searched to tell the cases apart.
        EXPECT_EQ(LoadBytes(body, c.target, spec), LegacyPatchLoader::RESULT_DONE);
        int32_t found = -1;
        for (int32_t i = 0; i < GLOBAL_PROGRAM_COUNT; ++i)
            if (engine.rack.GetProgram(i) != nullptr)
                found = i;
        EXPECT_EQ(found, c.expected);
        if (c.expected >= 0)
        {
            EXPECT_STREQ(ProgramAt(c.expected)->name.CStr(), "Piano");
            ASSERT_EQ(ProgramAt(c.expected)->GetZoneCount(), 1);
            EXPECT_EQ(ProgramAt(c.expected)->GetZone(0)->lowKey, 36);
            EXPECT_TRUE(ProgramAt(c.expected)->IsLoaded());
        }
    }
}

TEST_F(LegacyLoaderTest, GroupsAreAppendedWhateverTheirIndexSays)
{
    ProgramText program;
    program.groups = {GroupText{}, GroupText{}, GroupText{}};
    program.groups[0].name = "A";
    program.groups[1].name = "B";
    program.groups[2].name = "Seventh";
    // The third group claims index 7 but is expected at position 2, straight after the other two.
    // Zones and lookups must therefore rely on the order in the document, not on this attribute.
    program.groups[2].index = "7";
    ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
    Program* loaded = ProgramAt(0);
    ASSERT_EQ(loaded->GetGroupCount(), 3);
    EXPECT_STREQ(loaded->GetGroup(2)->name.CStr(), "Seventh");
}

TEST_F(LegacyLoaderTest, BankEndGivesSlotsTheChannelOfTheirProgramOrTheirNumber)
{
    // Slot 5 comes first in the document and slot 2 second, so the check also shows that channels
    // follow the slot index and not the reading order. A midiChannel of -1 falls back to the slot
    // number, here 5; the 9 is kept as it is.
    ProgramText fifth;
    fifth.index = "5";
    fifth.params = Values({{"midiChannel", "-1"}});
    ProgramText second;
    second.index = "2";
    second.params = Values({{"midiChannel", "9"}, {"mute", "yes"}});
    ASSERT_EQ(LoadBytes(BankDocument({fifth, second}), -1, {LegacyPatchLoader::MULTI_MAGIC}), 0);
    EXPECT_EQ(engine.rack.GetSlotMidiChannel(5), 5);
    EXPECT_EQ(engine.rack.GetSlotMidiChannel(2), 9);
    // Bit 0 of the slot flags follows the program's mute value: set by "yes" in slot 2, clear in
    // slot 5, which names none.
    EXPECT_NE(engine.rack.slotFlags[2] & 1u, 0u);
    EXPECT_EQ(engine.rack.slotFlags[5] & 1u, 0u);
}

// ---- Value lists ------------------------------------------------------------------------

TEST_F(LegacyLoaderTest, OlderGroupEffectListsGoToTheProgram)
{
    // The limit lies between 0.50 and 0.51. The list always stands inside a group, and its own
    // version attribute decides whether the effect stays there or moves up to the program.
    const struct
    {
        const char* version;
        bool inGroup;
    } cases[] = {{"0.80", true}, {"0.51", true}, {"0.50", false}, {"0.40", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        ProgramText program;
        program.groups[0].lofi =
            std::string("<FXLoFi version=\"") + c.version + "\">\n" + Values({{"bits", "8"}}) + "</FXLoFi>\n";
        // No rack reset between rows: loading to target 0 has to replace the whole program. A
        // leftover group from the 0.51 row would still hold its effect and fail the 0.50 row.
        ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
        const Group& group = *ProgramAt(0)->GetGroup(0);
        const EffectSlotParams* groupLofi = nullptr;
        const EffectSlotParams* programLofi = nullptr;
        // Both owners are searched over all insert slots, because the test does not fix which slot
        // the effect takes. An unused slot may give null.
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        {
            const EffectSlotParams* record = group.GetInsertEffect(i);
            if (record != nullptr && record->type == EffectType::LOFI)
                groupLofi = record;
            record = ProgramAt(0)->GetInsertEffect(i);
            if (record != nullptr && record->type == EffectType::LOFI)
                programLofi = record;
        }
        const EffectSlotParams* holder = c.inGroup ? groupLofi : programLofi;
        ASSERT_NE(holder, nullptr);
        // Bits are stored as a fraction of 16, so 8 becomes 8 / 16 = 0.5.
        EXPECT_FLOAT_EQ(holder->lofi.bits, 0.5f);
        // The effect must be moved, not copied: the side that does not hold it has to be empty.
        EXPECT_EQ(c.inGroup ? programLofi : groupLofi, nullptr);
    }
}

TEST_F(LegacyLoaderTest, SamplerGroupsOfTheLaterGenerationStreamAfterTheirGrainBlock)
{
    // Mode 3 needs three things at once: the second magic, an engine that streams, and a load from
    // a file. Each of the other rows lacks at least one of them and stays at 0; the third differs
    // from the first just by coming from memory.
    const struct
    {
        bool secondMagic;
        bool streaming;
        bool fromMemory;
        int32_t mode;
    } cases[] = {
        {true, true, false, 3},  {true, false, false, 0}, {true, true, true, 0},
        {false, true, false, 0}, {false, true, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.secondMagic << c.streaming << c.fromMemory);
        engine.streaming = c.streaming;
        const HeaderSpec spec{c.secondMagic ? LegacyPatchLoader::INSTRUMENT_MAGIC_2
                                            : LegacyPatchLoader::INSTRUMENT_MAGIC};
        const std::string body = InstrumentDocument(ProgramText{});
        ASSERT_EQ(c.fromMemory ? LoadBytes(body, 0, spec) : LoadFile("p.zqi", body, 0, false, spec), 0);
        EXPECT_EQ(loader.HadSecondMagic(), c.secondMagic);
        EXPECT_EQ(ProgramAt(0)->GetGroup(0)->playback.mode, c.mode);
    }
}

TEST_F(LegacyLoaderTest, OlderArpeggOnTheVolumeFlipsTheSignOfItsSteps)
{
    // These two versions are neighbours once read as hexadecimal: 0x5f is the last one that flips
    // and 0x60 the first that does not.
    for (const char* version : {"0.5F", "0.60"})
    {
        SCOPED_TRACE(version);
        GroupText group;
        // The modulator around the step list stays at 0.60 in both rounds, so the version of the
        // inner element alone decides the sign.
        group.intMods = std::string("<IntModulators>\n<Orvl_IntMod index=\"2\" version=\"0.60\">\n") +
                        Values({{"target", "volume"}, {"intensity", "0.5"}}) +
                        "<Arpegg type=\"_32step\" version=\"" + version + "\">\n" +
                        Values({{"step_0", "0.25"}, {"step_31", "-0.75"}}) +
                        "</Arpegg>\n</Orvl_IntMod>\n</IntModulators>\n";
        ProgramText program;
        program.groups = {group};
        ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
        const InternalModulator* record = ProgramAt(0)->GetGroup(0)->GetInternalModulator(2);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->kind, ModulatorKind::STEP);
        const float sign = std::string(version) == "0.5F" ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(record->step.steps[0], sign * 0.25f);
        EXPECT_FLOAT_EQ(record->step.steps[31], sign * -0.75f);
        // Step 1 is not named in the document and keeps its default. The sign is expected on it
        // too, so the flip covers the whole list and not just the steps that were read.
        EXPECT_FLOAT_EQ(record->step.steps[1], sign * StepModSettings{}.steps[1]);
    }
}

TEST_F(LegacyLoaderTest, ModTableIsAppliedToItsExternalModulatorAfterItsOwnValues)
{
    GroupText group;
    // The table is nested in the modulator, behind the modulator's own value list. It has to reach
    // the record at index 4 without disturbing the source set just before, which is why both are
    // checked.
    group.extMods = "<ExtModulators>\n<Orvl_ExtMod index=\"4\" version=\"0.60\">\n" +
                    Values({{"source", "velocity"}, {"target", "volume"}, {"intensity", "0.5"}}) +
                    "<ModTable version=\"0.60\">\n" + Values({{"t0", "0.2"}, {"t127", "0.9"}}) +
                    "</ModTable>\n</Orvl_ExtMod>\n</ExtModulators>\n";
    ProgramText program;
    program.groups = {group};
    ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
    const ExternalModulator* record = ProgramAt(0)->GetGroup(0)->GetExternalModulator(4);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->source, ModSource::VELOCITY);
    EXPECT_TRUE(record->tablePresent);
    EXPECT_NEAR(record->table[0], 0.2f, 1e-6);
    EXPECT_NEAR(record->table[127], 0.9f, 1e-6);
    // Reading a table value also marks its point, so a point given in the file can be told from
    // one that was never set.
    EXPECT_TRUE(record->IsPointMarked(0));
}

TEST_F(LegacyLoaderTest, IndexesOutsideTheirArraysReadNothing)
{
    // Bad indexes are skipped one by one and are not errors: the load still has to return 0 and
    // keep the valid parts of the same program.
    ProgramText program;
    program.voiceGroups +=
        "<VoiceGroup index=\"64\" version=\"0.60\">\n" + Values({{"maxNumVoices", "7"}}) + "</VoiceGroup>\n";
    GroupText group;
    group.startCriteria = "<StartCriteria index=\"4\" version=\"0.60\">\n" +
                          Values({{"mode", "on_key"}, {"key", "40"}}) + "</StartCriteria>\n";
    group.intMods = "<IntModulators>\n<Orvl_IntMod index=\"16\" version=\"0.60\">\n" +
                    Values({{"target", "volume"}}) + "<LFO type=\"sine\" version=\"0.60\">\n" +
                    Values({{"frequency", "3"}}) + "</LFO>\n</Orvl_IntMod>\n</IntModulators>\n";
    group.extMods = "<ExtModulators>\n<Orvl_ExtMod index=\"32\" version=\"0.60\">\n" +
                    Values({{"source", "velocity"}, {"target", "volume"}}) +
                    "</Orvl_ExtMod>\n</ExtModulators>\n";
    program.groups = {group};
    ZoneText zone;
    zone.loops = "<Loops>\n<Loop index=\"8\" version=\"0.60\">\n" +
                 Values({{"loopStart", "5"}, {"loopLength", "100"}, {"mode", "until_end"}}) +
                 "</Loop>\n</Loops>\n";
    ZoneText orphan;
    orphan.groupIdx = "5"; // no such group
    program.zones = {zone, orphan};
    ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);

    const Program& loaded = *ProgramAt(0);
    // Seeing 32 in the first record shows that the 7 meant for index 64 was not redirected there.
    EXPECT_EQ(loaded.voiceGroups[0].maxNumVoices, 32);
    const Group& loadedGroup = *loaded.GetGroup(0);
    for (const StartCriteria& criteria : loadedGroup.startCriteria)
        EXPECT_EQ(criteria.mode, 0);
    // Every slot is checked, not just the last, so an index that was clamped or wrapped into the
    // valid range would be caught as well.
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        EXPECT_FALSE(loadedGroup.IsIntModulatorUsed(i));
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        EXPECT_FALSE(loadedGroup.IsExtModulatorUsed(i));
    // The orphan zone names group 5 of a program with one group. It is dropped instead of being
    // attached to group 0.
    ASSERT_EQ(loaded.GetZoneCount(), 1);
    EXPECT_EQ(loaded.GetZone(0)->loops[8], ZoneLoop{});
}

TEST_F(LegacyLoaderTest, ZoneWhoseSampleFailsGoesWithItsLoops)
{
    // A missing sample costs just its own zone: the load goes on, returns 0, and the second zone
    // moves up to index 0.
    engine.missing.insert("gone.wav");
    ProgramText program;
    ZoneText zone;
    zone.loops = "<Loops>\n<Loop index=\"0\" version=\"0.60\">\n" +
                 Values({{"loopStart", "5"}, {"loopLength", "100"}, {"mode", "until_end"}}) +
                 "</Loop>\n</Loops>\n";
    zone.sample = Values({{"file", "gone.wav"}});
    program.zones = {zone, ZoneText{}};
    ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
    ASSERT_EQ(ProgramAt(0)->GetZoneCount(), 1);
    EXPECT_EQ(loadertest::NameOf(ProgramAt(0)->GetZone(0)->sample->path), "a.wav");
}

TEST_F(LegacyLoaderTest, StoppingAtASampleCancelsTheLoadAndRemovesTheProgram)
{
    // A stop differs from a missing sample: it ends the whole load, gives the cancelled result and
    // takes the program out again. The stopping zone comes first, so a load that went on would
    // show up as a second request.
    engine.stopAt = "stop.wav";
    ProgramText program;
    ZoneText zone;
    zone.sample = Values({{"file", "stop.wav"}});
    program.zones = {zone, ZoneText{}};
    EXPECT_EQ(LoadFile("p.zqi", InstrumentDocument(program), 0), LegacyPatchLoader::RESULT_CANCELLED);
    EXPECT_EQ(ProgramAt(0), nullptr);
    EXPECT_EQ(engine.requested.size(), 1u); // nothing was loaded after the stop
}

TEST_F(LegacyLoaderTest, ProgramWithoutGroupsGetsADefaultGroupAndTheMessage)
{
    ProgramText program;
    // The zones are cleared too, as they would have no group to belong to. The loader then adds
    // one group itself, and the load counts as done despite the message.
    program.groups.clear();
    program.zones.clear();
    ASSERT_EQ(LoadBytes(InstrumentDocument(program), 0), 0);
    EXPECT_EQ(ProgramAt(0)->GetGroupCount(), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, LegacyPatchLoader::NO_GROUPS_TEXT);
}

// ---- Header and entry operations --------------------------------------------------------

TEST_F(LegacyLoaderTest, HeaderChecksGiveTheirResults)
{
    // Revision 128 is the highest one accepted and 129 gives 4. A multi flag that disagrees with
    // the magic gives 3, in either direction. The byte order column matters just for rows with
    // result 0, where 2 stands for the unswapped header and 1 for the swapped one.
    const std::string body = InstrumentDocument(ProgramText{});
    const struct
    {
        const char* what;
        HeaderSpec spec;
        bool multi;
        int32_t result;
        uint16_t byteOrder;
    } cases[] = {
        {"revision 128", {LegacyPatchLoader::INSTRUMENT_MAGIC, 128}, false, 0, 2},
        {"revision 129", {LegacyPatchLoader::INSTRUMENT_MAGIC, 129}, false, 4, 2},
        {"swapped", {LegacyPatchLoader::INSTRUMENT_MAGIC, 5, true}, false, 0, 1},
        {"second magic swapped", {LegacyPatchLoader::INSTRUMENT_MAGIC_2, 5, true}, false, 0, 1},
        {"multi flag, instrument magic", {LegacyPatchLoader::INSTRUMENT_MAGIC, 5}, true, 3, 2},
        {"instrument, multi magic", {LegacyPatchLoader::MULTI_MAGIC, 5}, false, 3, 2},
    };
    // A file of the other byte order names its samples in colon form.
    ProgramText colonNames;
    colonNames.zones[0].sample = Values({{"file", ":Drums:a.wav"}});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Rack and request list are emptied for each row; otherwise the failing rows would find
        // the program of the row before, and the count of one request would not hold.
        engine.rack.Reset();
        engine.requested.clear();
        EXPECT_EQ(
            LoadFile("p.zqi", c.spec.swapped ? InstrumentDocument(colonNames) : body, 0, c.multi, c.spec),
            c.result);
        if (c.result == 0)
        {
            EXPECT_EQ(loader.GetByteOrder(), c.byteOrder);
            ASSERT_NE(ProgramAt(0), nullptr);
            EXPECT_EQ(ProgramAt(0)->GetZoneCount(), 1);
            ASSERT_EQ(engine.requested.size(), 1u);
            // The colon name ":Drums:a.wav" is relative, so it must resolve to Drums/a.wav under
            // the patch folder, just as the plain name resolves to a.wav there.
            EXPECT_TRUE(
                engine.requested[0].Equals(NativePath(dir / (c.spec.swapped ? "Drums/a.wav" : "a.wav"))));
        }
        else
            EXPECT_FALSE(engine.rack.HasUsedSlot());
    }
    EXPECT_EQ(loader.Load(NativePath(dir / "none.zqi"), false, 0, nullptr, true, false),
              LegacyPatchLoader::RESULT_OPEN_FAILED);
    // The memory path applies the same revision limit as the file path, also to a multi.
    const std::string tooNew = LegacyBytes(body, {LegacyPatchLoader::MULTI_MAGIC, 129});
    EXPECT_EQ(loader.LoadMemory(tooNew.data(), static_cast<uint32_t>(tooNew.size()), -1, true), 4);
}

TEST_F(LegacyLoaderTest, KitWithoutHeaderIsReadAsPlainTextFromItsFirstByte)
{
    // Target 128 is program 0 of slot 1. With no header to read, the byte order is still reported
    // as 2, the value of an unswapped file.
    ASSERT_EQ(LoadKit(KitDocument({KitSlot{}}), 128), 0);
    EXPECT_EQ(loader.GetByteOrder(), 2);
    ASSERT_NE(ProgramAt(128), nullptr);
    EXPECT_STREQ(ProgramAt(128)->name.CStr(), "Rock");
    // The same kit behind a header of a revision the patches refuse is read:
    // kits skip the revision check.
    WriteLegacyFile(dir / "Old.kit", KitDocument({KitSlot{}}), {LegacyPatchLoader::INSTRUMENT_MAGIC, 300});
    engine.rack.Reset();
    EXPECT_EQ(loader.Load(NativePath(dir / "Old.kit"), false, 0, nullptr, true, false), 0);
    EXPECT_NE(ProgramAt(0), nullptr);
}

TEST_F(LegacyLoaderTest, SecondLoadWhileOneRunsIsRefusedWithoutTouchingTheEngine)
{
    WriteLegacyFile(dir / "p.zqi", InstrumentDocument(ProgramText{}));
    SampleEngine otherEngine;
    // Two promises fix the order of the threads: entered tells the test that the first load is
    // inside the engine, release lets that load finish.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Must run once per test, because a second set_value on the same promise throws. That holds
    // since the default document asks for a single sample and the later loads go to the other
    // engine.
    engine.onLoad = [&]
    {
        entered.set_value();
        released.wait();
    };
    std::thread first(
        [&] { EXPECT_EQ(loader.Load(NativePath(dir / "p.zqi"), false, 0, nullptr, true, false), 0); });
    // Without this wait the second loader might start first and be the one that succeeds. Until
    // the join below, use EXPECT and not ASSERT: an early return would destroy a running thread
    // object, which ends the process.
    entered.get_future().wait();

    // Loader and engine are both separate objects, so the refusal has to come from a flag that all
    // loaders share.
    LegacyPatchLoader second;
    second.SetEngine(&otherEngine);
    EXPECT_EQ(second.Load(NativePath(dir / "p.zqi"), false, 128, nullptr, true, false),
              LegacyPatchLoader::RESULT_FAILED);
    EXPECT_FALSE(otherEngine.rack.HasUsedSlot());
    // No progress value either: the refusal comes before the engine hears anything about the load.
    EXPECT_TRUE(otherEngine.progress.empty());
    // Another entry operation is not held up.
    SampleReferenceList table;
    EXPECT_EQ(second.ScanFile(NativePath(dir / "p.zqi"), table, true), 0);
    // The entry is the default zone's sample, which was never written to the temporary folder. A
    // scan looks for files on disk, while a load here gets its samples from the fake engine.
    EXPECT_EQ(table.size(), 1u);

    // Has to come before the join, or the first load would wait for the release and the test for
    // the thread, forever.
    release.set_value();
    first.join();
    EXPECT_NE(ProgramAt(0), nullptr);
    // Once the first load is done, the flag is free again.
    EXPECT_EQ(second.Load(NativePath(dir / "p.zqi"), false, 128, nullptr, true, false), 0);
}

TEST_F(LegacyLoaderTest, ScanListsExactlyTheMissingSamplesOfThePatch)
{
    ProgramText program;
    ZoneText first;
    first.sample = Values({{"file", "lost1.wav"}});
    ZoneText second;
    // A backslash in the name must split into folder and file on every platform, giving
    // sub/lost2.wav under the patch folder.
    second.sample = Values({{"file", "sub\\lost2.wav"}});
    ZoneText present;
    present.sample = Values({{"file", "here.wav"}});
    program.zones = {first, second, present};
    dir.WriteFile("here.wav", "x");
    WriteLegacyFile(dir / "p.zqi", InstrumentDocument(program));

    // The table starts with three entries on purpose. Ending with two shows that a scan clears
    // what it is given instead of appending.
    SampleReferenceList table(3);
    ASSERT_EQ(loader.ScanFile(NativePath(dir / "p.zqi"), table, true), 0);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_TRUE(table[0].path.Equals(NativePath(dir / "lost1.wav")));
    EXPECT_TRUE(table[1].path.Equals(NativePath(dir / "sub" / "lost2.wav")));
    EXPECT_TRUE(table[1].replacement.IsEmpty());

    // Listing present files: the relative one is found inside the patch
    // folder.
    ASSERT_EQ(loader.ScanFile(NativePath(dir / "p.zqi"), table, false), 0);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_TRUE(table[0].path.Equals(NativePath(dir / "here.wav")));
    // Neither scan may build a program, although both read the full patch text.
    EXPECT_FALSE(engine.rack.HasUsedSlot());
}

TEST_F(LegacyLoaderTest, ScanTestsALibraryPathWithoutThePatchFolder)
{
    Path library;
    PathComponent root;
    root.kind = PathComponentKind::Library;
    root.number = 3;
    library.AppendComponent(root);
    PathComponent file;
    file.kind = PathComponentKind::File;
    file.name = u"v.wav";
    library.AppendComponent(file);
    // Guards the setup: if the hand-built path were not a library path, the checks below would
    // test the wrong branch.
    ASSERT_EQ(library.GetKind(), PathKind::InLibrary);
    ProgramText program;
    program.zones[0].sample = Values({{"file_ex", library.Serialize().CStr()}});
    const std::string bytes = LegacyBytes(InstrumentDocument(program), {LegacyPatchLoader::MULTI_MAGIC});
    SampleReferenceList table;
    ASSERT_EQ(loader.ScanMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), table), 0);
    ASSERT_EQ(table.size(), 1u);
    // The path has to come back exactly as it was serialized, with no folder put in front of it.
    EXPECT_TRUE(table[0].path.Equals(library));
}

TEST_F(LegacyLoaderTest, SyntaxErrorRemovesTheProgramOrTheWholeMulti)
{
    // A program already in the rack, beside the target.
    ASSERT_EQ(LoadBytes(InstrumentDocument(ProgramText{}), 128 * 7), 0);
    ProgramText broken;
    broken.zones[0].params = "<V name=\"lowKey\" value=\"36\"/>\n<Bogus/>\n";
    std::string text = InstrumentDocument(broken);
    // Counts the line breaks before the bad element and adds 1, as lines are numbered from 1. The
    // count starts at the document text, so the header bytes in front must not shift the reported
    // line.
    const int32_t errorLine =
        1 + static_cast<int32_t>(std::count(text.begin(), text.find("<Bogus") + text.begin(), '\n'));
    alerts.clear();
    EXPECT_EQ(LoadBytes(text, 0), LegacyPatchLoader::RESULT_FAILED);
    EXPECT_EQ(ProgramAt(0), nullptr);
    // A failed instrument load removes just the program it was building; the neighbour stays.
    EXPECT_NE(ProgramAt(128 * 7), nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "ERROR parsing input file at line " + std::to_string(errorLine) +
                                  ":\n<parse error>.\nThe loaded patch might be corrupt.");

    // Inside a bank every program goes, and nothing after the error is read.
    ProgramText good;
    good.index = "1";
    broken.index = "2";
    ProgramText later;
    later.index = "3";
    EXPECT_EQ(LoadBytes(BankDocument({good, broken, later}), -1, {LegacyPatchLoader::MULTI_MAGIC}),
              LegacyPatchLoader::RESULT_FAILED);
    // The loop also passes index 896, so the program loaded on its own at the start has to be gone
    // too: a failing multi leaves the rack empty.
    for (int32_t i = 0; i < GLOBAL_PROGRAM_COUNT; ++i)
        EXPECT_EQ(ProgramAt(i), nullptr) << i;
}

TEST_F(LegacyLoaderTest, CancelAtALineEndRemovesTheProgramAndReadsOn)
{
    loadertest::RecordingReporter reporter;
    // The reporter asks for the cancel from the start, so it takes effect before any sample is
    // requested; the empty request list below confirms that.
    reporter.cancel = true;
    WriteLegacyFile(dir / "p.zqi", InstrumentDocument(ProgramText{}));
    EXPECT_EQ(loader.Load(NativePath(dir / "p.zqi"), false, 0, &reporter, true, false),
              LegacyPatchLoader::RESULT_CANCELLED);
    EXPECT_EQ(ProgramAt(0), nullptr);
    EXPECT_TRUE(engine.requested.empty());
    EXPECT_EQ(reporter.questions.front(), "really cancel?");
    EXPECT_EQ(reporter.title, "loading patch...");
    // The engine's progress has to end with -1 after a cancel as well, so that a display driven by
    // it does not stay open.
    EXPECT_EQ(engine.progress.back(), -1.0f);
}

// ---- Drum kits ----------------------------------------------------------------------------

TEST_F(LegacyLoaderTest, OldKitVersionsAskBeforeTheyAreImported)
{
    // Versions below 3.3 ask. The row "a.0" guards the hexadecimal reading: it is 0xa00, well
    // above 0x303, and must not be taken for an old kit.
    const struct
    {
        const char* version;
        bool asks;
    } cases[] = {{"3.2", true}, {"3.3", false}, {"a.0", false}, {"1.0", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        alerts.clear();
        engine.rack.Reset();
        // Puts a program called "Prog" at the target first. A refused kit must leave it alone, and
        // an accepted one must replace it by "Rock".
        ASSERT_EQ(LoadBytes(InstrumentDocument(ProgramText{}), 0), 0);
        boxAnswer = platform::BoxButton::CANCEL;
        // Declining the question still gives 0, not the cancelled result, so the outcome shows in
        // the program's name alone.
        EXPECT_EQ(LoadKit(KitDocument({KitSlot{}}, c.version)), 0);
        boxAnswer = platform::BoxButton::OK;
        ASSERT_EQ(alerts.size(), c.asks ? 1u : 0u);
        if (c.asks)
        {
            EXPECT_EQ(alerts[0].text, LegacyPatchLoader::KIT_VERSION_QUESTION);
            EXPECT_EQ(alerts[0].icon, platform::BoxIcon::ERROR);
            EXPECT_EQ(alerts[0].buttons.size(), 2u);
            // Cancelled: the program at the target is the one loaded before.
            EXPECT_STREQ(ProgramAt(0)->name.CStr(), "Prog");
        }
        else
            EXPECT_STREQ(ProgramAt(0)->name.CStr(), "Rock");
    }
}

TEST_F(LegacyLoaderTest, SlotWithOnlyALabelGivesAStreamingGroupOfOneShotZones)
{
    ASSERT_EQ(LoadKit(KitDocument({KitSlot{}}, "3.3", "0.5")), 0);
    const Program& program = *ProgramAt(0);
    EXPECT_FLOAT_EQ(program.volume, 0.5f);
    ASSERT_EQ(program.GetGroupCount(), 1);
    const Group& group = *program.GetGroup(0);
    EXPECT_STREQ(group.name.CStr(), "Kick");
    EXPECT_EQ(group.playback.mode, static_cast<int32_t>(PlaybackModeId::STREAMING));
    EXPECT_EQ(group.keyTracking, 1);
    ASSERT_EQ(program.GetZoneCount(), 1);
    const Zone& zone = *program.GetZone(0);
    // With no key attributes, the slot covers a single key: low, high and root are all 60.
    EXPECT_EQ(zone.lowKey, 60);
    EXPECT_EQ(zone.highKey, 60);
    EXPECT_EQ(zone.rootKey, 60);
    EXPECT_FLOAT_EQ(zone.zonePan, 0.5f);
    EXPECT_FLOAT_EQ(zone.zoneVolume, 0.7f);
    // This sample brings no loop of its own, so record 0 becomes a one-shot of length 1. A sample
    // with a loop keeps it, as the loop test further down shows.
    EXPECT_EQ(zone.loops[0].mode, static_cast<uint8_t>(LoopMode::ONESHOT));
    EXPECT_EQ(zone.loops[0].loopLength, 1);
    EXPECT_TRUE(program.IsLoaded());

    // Without a volume attribute the kit plays at 1.0.
    ASSERT_EQ(LoadKit(KitDocument({KitSlot{}})), 0);
    EXPECT_FLOAT_EQ(ProgramAt(0)->volume, 1.0f);
}

TEST(KitCurves, EnvelopeTimesLevelsAndPitchAmountsFollowTheirCurves)
{
    // The expected times fit limit * (value / 128)^3.2: for 64 that is 0.5^3.2, about 0.1088,
    // times 5000, about 544.09. A negative base with such an exponent would give NaN, so values
    // below 0 are cut to 0.
    EXPECT_NEAR(KitTimeCurve(128, 5000), 5000.0, 1e-2);
    EXPECT_NEAR(KitTimeCurve(64, 5000), 544.094, 1e-2);
    EXPECT_EQ(KitTimeCurve(0, 5000), 0.0f);
    EXPECT_NEAR(KitTimeCurve(128, 20000), 20000.0, 1e-1);
    EXPECT_EQ(KitTimeCurve(-5, 5000), 0.0f); // no NaN for negative values
    // The sustain numbers fit the cube of value / 127: 64 / 127 is about 0.504, and its cube about
    // 0.128.
    EXPECT_NEAR(KitSustainCurve(127), 1.0, 1e-6);
    EXPECT_NEAR(KitSustainCurve(64), 0.128, 1e-3);
    EXPECT_EQ(KitSustainCurve(-3), 0.0f);
    // The results fit log2(x) / 3, held between -1 and 1: 8 gives 3 / 3 = 1, and 64 would give 2
    // but is cut to 1. Zero and negative input have no logarithm and take the lower end.
    const struct
    {
        double x;
        float result;
    } logs[] = {{8, 1.0f}, {1, 0.0f}, {0.125, -1.0f}, {64, 1.0f}, {0, -1.0f}, {-2, -1.0f}};
    for (const auto& c : logs)
        EXPECT_NEAR(KitLog2Curve(c.x), c.result, 1e-6) << c.x;
}

TEST_F(LegacyLoaderTest, SlotAttributesSetEnvelopesChannelsAndEffects)
{
    KitSlot slot;
    // Status 1312 is 1024 + 256 + 32, so bits 10, 8 and 5 are set and bit 7 is clear. Bit 5 brings
    // the amplitude envelope and bit 8 the pitch envelope.
    slot.attributes =
        "label=\"Snare\" status=\"1312\" vattack=\"64\" vdecay=\"128\" vsustain=\"64\" pbreak=\"8\" "
        "pamount=\"0.125\" midiChannel=\"15\" bitreduction=\"24\" waveshaper=\"4\" muteGroup=\"0\"";
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    const Group& group = *ProgramAt(0)->GetGroup(0);
    const InternalModulator* amp = group.GetInternalModulator(0);
    ASSERT_NE(amp, nullptr); // status bit 5
    EXPECT_EQ(amp->kind, ModulatorKind::ENVELOPE);
    EXPECT_EQ(amp->envelope.subtype, EnvelopeSettings::AHDSR);
    EXPECT_EQ(amp->targets.entries[0].target, ModTargetId::VOLUME);
    // Attack and decay use different limits: 64 against 5000 gives 544.094, while 128 against
    // 20000 gives the full 20000.
    EXPECT_NEAR(amp->envelope.ahdsr.attack, 544.094f, 1e-2);
    EXPECT_NEAR(amp->envelope.ahdsr.decay, 20000.0f, 0.1);
    // Bit 7 is clear: no sustain, and the release takes the decay.
    EXPECT_EQ(amp->envelope.ahdsr.sustain, 0.0f);
    EXPECT_NEAR(amp->envelope.ahdsr.release, 20000.0f, 0.1);
    const InternalModulator* pitch = group.GetInternalModulator(1);
    ASSERT_NE(pitch, nullptr); // status bit 8
    EXPECT_EQ(pitch->envelope.subtype, EnvelopeSettings::DBD);
    EXPECT_EQ(pitch->targets.entries[0].target, ModTargetId::PITCH);
    // Break level and amount both pass through the logarithmic curve: pbreak 8 becomes 1 and
    // pamount 0.125 becomes -1.
    EXPECT_FLOAT_EQ(pitch->envelope.dbd.breakLevel, 1.0f);
    EXPECT_FLOAT_EQ(pitch->targets.entries[0].intensity, -1.0f);
    // Kit channels count from 0 and the group's from 1, so 15 becomes 16. Mute group 0 likewise
    // becomes voice group -1.
    EXPECT_EQ(group.midiChannel, 16);
    EXPECT_EQ(group.voiceGroup, -1);
    EXPECT_EQ(group.keyTracking, 0);
    const EffectSlotParams* lofi = group.GetInsertEffect(1);
    ASSERT_NE(lofi, nullptr);
    EXPECT_EQ(lofi->type, EffectType::LOFI);
    // The 24 in the kit is cut to 16 before it is divided by 16.
    EXPECT_FLOAT_EQ(lofi->lofi.bits, 1.0f); // 16 of 16 bits
    EXPECT_EQ(group.GetInsertEffect(0), nullptr);

    // The channel edges: 0 becomes 1, but 16 lies past the last channel and becomes 0, not 17. A
    // bit reduction of 0.5 creates no effect at all, while 8 does.
    const struct
    {
        const char* attributes;
        int16_t channel;
        bool lofi;
    } channels[] = {{"midiChannel=\"0\" bitreduction=\"0.5\"", 1, false},
                    {"midiChannel=\"16\" bitreduction=\"8\"", 0, true}};
    for (const auto& c : channels)
    {
        SCOPED_TRACE(c.attributes);
        KitSlot other;
        other.attributes = c.attributes;
        ASSERT_EQ(LoadKit(KitDocument({other})), 0);
        const Group& loaded = *ProgramAt(0)->GetGroup(0);
        EXPECT_EQ(loaded.midiChannel, c.channel);
        EXPECT_EQ(loaded.GetInsertEffect(1) != nullptr, c.lofi);
    }
}

TEST_F(LegacyLoaderTest, LoopSectionReplacesTheSampleLoops)
{
    // Gives the sample 48000 frames and one loop of its own, so each row can show whether that
    // loop survives.
    engine.specs["Kick.wav"] = {48000, {SampleLoop{100, 2000, 0, 0}}};
    // Status 1056 is 1024 + 32. With bit 5 set the sample's loop is dropped, and bit 10 then adds
    // the fx loop; without bit 10, or with a length of just 3, the zone becomes a one-shot. With
    // bit 5 clear, as in status 64, the sample's loop stays. A count of 200 is stored as 0, while
    // 20 is kept.
    const struct
    {
        const char* attributes;
        bool ownLoop;  // the sample's loop stays in record 0
        int32_t count; // loop record 1's count, -1 for no loop there
        bool oneShot;
    } cases[] = {
        {"status=\"1056\" fxstart=\"1000\" fxlength=\"500\" fxcount=\"200\"", false, 0, false},
        {"status=\"1056\" fxstart=\"1000\" fxlength=\"500\" fxcount=\"20\"", false, 20, false},
        {"status=\"1056\" fxstart=\"1000\" fxlength=\"3\" fxcount=\"20\"", false, -1, true},
        {"status=\"32\" fxstart=\"1000\" fxlength=\"500\" fxcount=\"20\"", false, -1, true},
        {"status=\"64\" fxstart=\"1000\" fxlength=\"500\" fxcount=\"20\"", true, -1, false},
        {"label=\"x\"", true, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        KitSlot slot;
        slot.attributes = c.attributes;
        ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
        const Zone& zone = *ProgramAt(0)->GetZone(0);
        if (c.ownLoop)
        {
            EXPECT_EQ(zone.loops[0].loopStart, 100);
            EXPECT_EQ(zone.loops[0].loopLength, 2000);
        }
        // Zero is a real loop count here, so the mark for "no loop" is -1 and the test has to
        // include 0.
        if (c.count >= 0)
        {
            EXPECT_EQ(zone.loops[1].loopStart, 1000);
            EXPECT_EQ(zone.loops[1].loopLength, 500);
            EXPECT_EQ(zone.loops[1].loopCount, c.count);
            EXPECT_EQ(zone.loops[1].mode, static_cast<uint8_t>(LoopMode::UNTIL_END));
        }
        else
            EXPECT_EQ(zone.loops[1].mode, 0);
        EXPECT_EQ(zone.loops[0].mode == static_cast<uint8_t>(LoopMode::ONESHOT), c.oneShot);
    }
}

TEST_F(LegacyLoaderTest, RoutingRowsBecomeExternalModulators)
{
    KitSlot slot;
    // Attributes act one after another in the order written. Row 4 names its destination before
    // its source, row 5 names its source twice and the later one counts, and rows 1 and 2 each
    // lack one half of the pair.
    slot.attributes =
        "status=\"32\" modSrc0=\"2\" modDest0=\"8\" modAmt0=\"50\" "
        "modSrc1=\"3\" modAmt2=\"30\" modDest2=\"1\" "
        "modSrc3=\"1\" modDest3=\"3\" modAmt3=\"-100\" "
        "modDest4=\"13\" modSrc4=\"4\" modAmt5=\"40\" modSrc5=\"5\" modDest5=\"2\" modSrc5=\"6\" "
        "modSrc6=\"1\" modDest6=\"1\"";
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    const Group& group = *ProgramAt(0)->GetGroup(0);
    const ExternalModulator* wheel = group.GetExternalModulator(0);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->source, ModSource::MIDI_CC);
    EXPECT_EQ(wheel->ccNumber, 1);
    EXPECT_EQ(wheel->targets.entries[0].target, ModTargetId::PITCH);
    // Amounts are percentages: 50 becomes 0.5, and the -100 of row 3 becomes -1.
    EXPECT_FLOAT_EQ(wheel->targets.entries[0].intensity, 0.5f);
    EXPECT_STREQ(wheel->name.CStr(), "External Mod.");
    EXPECT_FALSE(group.IsExtModulatorUsed(1)); // a source without a destination
    EXPECT_FALSE(group.IsExtModulatorUsed(2)); // a destination without a source
    const ExternalModulator* attack = group.GetExternalModulator(3);
    ASSERT_NE(attack, nullptr); // the amplitude envelope exists (bit 5)
    EXPECT_EQ(attack->targets.entries[0].target, ModTargetId::AHDSR_ATTACK);
    // Object 0 is the internal modulator slot that holds the amplitude envelope, so the routing
    // points at that envelope.
    EXPECT_EQ(attack->targets.entries[0].targetObjIdx, 0);
    EXPECT_FLOAT_EQ(attack->targets.entries[0].intensity, -1.0f);
    const ExternalModulator* shaper = group.GetExternalModulator(4);
    ASSERT_NE(shaper, nullptr);
    EXPECT_EQ(shaper->targets.entries[0].target, ModTargetId::SHAPER);
    // The slot has no waveshaper attribute. The routing itself has to put a shaper into insert
    // slot 0, with a neutral shape of 0, so that its target exists.
    ASSERT_NE(group.GetInsertEffect(0), nullptr);
    EXPECT_EQ(group.GetInsertEffect(0)->type, EffectType::SHAPER);
    EXPECT_FLOAT_EQ(group.GetInsertEffect(0)->shaper.shape, 0.0f);
    EXPECT_FALSE(group.IsExtModulatorUsed(5)); // reset by source code 6
    EXPECT_FALSE(group.IsExtModulatorUsed(6)); // rows 6 and 7 have no effect

    // Without the amplitude envelope the attack routing is dropped.
    slot.attributes = "modSrc3=\"1\" modDest3=\"3\"";
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    EXPECT_FALSE(ProgramAt(0)->GetGroup(0)->IsExtModulatorUsed(3));
}

TEST_F(LegacyLoaderTest, KitSamplesComeFromTheFolderBesideTheKit)
{
    // The two layers get different lengths on purpose, because the group's start offset is derived
    // from the frame count.
    engine.specs["Kick.wav"] = {1000, {}};
    engine.specs["Kick2.wav"] = {2000, {}};
    KitSlot slot;
    slot.attributes = "label=\"Kick\" sstart=\"500\" lowKey=\"36\" highKey=\"38\"";
    // One layer closes itself and the other has an end tag; both forms must give a zone. Both
    // zones land in the slot's single group and take the slot's key range.
    slot.layers = {
        "<Sample file=\"Kick.wav\" lowVelo=\"1\" highVelo=\"63\" layerVolume=\"1.0\"/>",
        "<Sample file=\"Kick2.wav\" lowVelo=\"64\" highVelo=\"127\" layerVolume=\"0.5\"></Sample>"};
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    ASSERT_EQ(engine.requested.size(), 2u);
    EXPECT_TRUE(engine.requested[0].Equals(NativePath(dir / "Rock Samples" / "Kick.wav")));
    const Program& program = *ProgramAt(0);
    ASSERT_EQ(program.GetGroupCount(), 1);
    ASSERT_EQ(program.GetZoneCount(), 2);
    EXPECT_EQ(program.GetZone(0)->highVelocity, 63);
    EXPECT_EQ(program.GetZone(1)->lowVelocity, 64);
    EXPECT_EQ(program.GetZone(1)->lowKey, 36);
    EXPECT_EQ(program.GetZone(1)->highKey, 38);
    // The offset is sstart divided by the frames of the layer read last: 500 / 2000 = 0.25. The
    // first layer alone would have given 500 / 1000 = 0.5.
    EXPECT_FLOAT_EQ(program.GetGroup(0)->playPosOffset.offset, 0.25f);

    // An absolute file is loaded from where it names; a sample without
    // frames leaves the start offset as it was.
    engine.requested.clear();
    engine.specs["Empty.wav"] = {0, {}};
    const std::string absolute = "C:\\Drums\\Empty.wav";
    slot.layers = {"<Sample file=\"Kick.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"1\"/>",
                   "<Sample file=\"" + absolute + "\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"1\"/>"};
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    ASSERT_EQ(engine.requested.size(), 2u);
    Path named;
    named.SetFromText(String(absolute.c_str()), PathStyle::BACKSLASH);
    ASSERT_TRUE(named.IsAbsolute());
    EXPECT_TRUE(engine.requested[1].Equals(named));
    // Kick.wav sets 500 / 1000 = 0.5, and the empty sample after it must not divide by its zero
    // frames.
    EXPECT_FLOAT_EQ(ProgramAt(0)->GetGroup(0)->playPosOffset.offset, 0.5f);
}

TEST_F(LegacyLoaderTest, KitSampleErrorsDropTheZoneOrTheWholeKit)
{
    engine.missing.insert("Kick.wav");
    KitSlot slot;
    slot.layers.push_back("<Sample file=\"Snare.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"1\"/>");
    // One of two layers is missing: the kit still loads with 0 and keeps the other zone.
    ASSERT_EQ(LoadKit(KitDocument({slot})), 0);
    ASSERT_EQ(ProgramAt(0)->GetZoneCount(), 1);

    engine.stopAt = "Kick.wav";
    // Cleared so that Kick.wav now meets the stop and not the missing-file case, which would just
    // drop a zone.
    engine.missing.clear();
    EXPECT_EQ(LoadKit(KitDocument({slot, slot})), LegacyPatchLoader::RESULT_CANCELLED);
    EXPECT_EQ(ProgramAt(0), nullptr);
    // The removal has to go through the engine, with the target index 0, and not just empty the
    // rack slot.
    EXPECT_EQ(engine.removed.back(), 0);
}

} // namespace
