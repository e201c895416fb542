/*
 * Checks the XML written for whole groups, zones and programs, first by searching the text and
 * then by loading it again. The ProgramRoundTrip fixture builds a program with groups, zones,
 * modulators, effects and scripts; a test saves its text in a temporary folder, loads it with
 * XmlPatchLoader into the rack of a FakeEngine and writes the loaded program for comparison. The
 * fixture owns the samples and zones only point to them, so racks are local to the test bodies and
 * go first. Sample paths are checked separately for three path modes.
 */
#include "engine/patchxml/XmlObjectWriter.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/ModelMemory.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using loadertest::CapturingStream;
using loadertest::NativePath;

namespace
{
// Lines of a text, for order checks.
std::vector<std::string> Lines(const std::string& text)
{
    // Each entry is a line without its newline. Text after the last newline is dropped, so
    // lines.back() is the last line that was properly ended.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Index 4 and level 2 give index="4" and an indent of four blanks. The order is checked from the
// end of the Parameters section, so the number of parameters can change without touching this
// test.
TEST(XmlObjectWriter, PlainSamplerGroupWritesItsSourceElementsInOrder)
{
    Group group;
    group.name = String("Pads & Co");
    CapturingStream out;
    WriteGroupXml(group, out, 4, 2);
    const std::vector<std::string> lines = Lines(out.text);
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "    <Z2_Group index=\"4\" name=\"Pads &amp; Co\" version=\"0.60\">");
    // If the tag is missing, find gives lines.size() and the assertion below stops the test before
    // lines is indexed past its end.
    const size_t after = std::find(lines.begin(), lines.end(), "      </Parameters>") - lines.begin();
    ASSERT_LT(after + 7, lines.size());
    EXPECT_EQ(lines[after + 1], "      <PlayPosOffset version=\"0.50\"/>");
    EXPECT_EQ(lines[after + 2], "      <LoopOffset version=\"0.50\"/>");
    EXPECT_EQ(lines[after + 3], "      <GroupStart/>");
    EXPECT_EQ(lines[after + 4], "      <PlaybackMode version=\"0.90\"/>");
    EXPECT_EQ(lines[after + 5], "      <GroupInsertFX/>");
    EXPECT_EQ(lines.back(), "    </Z2_Group>");
}

// Loops with the modes UNUSED and OFF are both left out, and with no loop to write the section
// shrinks to a single empty element. Loops that are written keep their own index, 5 and 7 here,
// and are not renumbered from 0.
TEST(XmlObjectWriter, ZoneWritesOnlyTheLoopsInUse)
{
    // The constructor argument is the group index, which appears as groupIdx="2". No sample is
    // set, so the path entry is written with an empty value.
    Zone zone(2);
    zone.loops[0].mode = static_cast<uint8_t>(LoopMode::UNUSED);
    zone.loops[3].mode = static_cast<uint8_t>(LoopMode::OFF);
    CapturingStream none;
    WriteZoneXml(zone, none, 0, 0, SamplePathMode::AS_STORED, Path());
    EXPECT_NE(none.text.find("  <Loops/>\n"), std::string::npos);
    EXPECT_NE(none.text.find("<Z2_Zone index=\"0\" groupIdx=\"2\" version=\"0.60\">"), std::string::npos);
    EXPECT_NE(none.text.find("  <Sample>\n    <V name=\"file_ex2\" value=\"\"/>\n"), std::string::npos);

    zone.loops[5].mode = static_cast<uint8_t>(LoopMode::ONESHOT);
    zone.loops[7].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    CapturingStream two;
    WriteZoneXml(zone, two, 0, 0, SamplePathMode::AS_STORED, Path());
    EXPECT_NE(two.text.find("  <Loops>\n    <Loop index=\"5\""), std::string::npos);
    EXPECT_NE(two.text.find("    <Loop index=\"7\""), std::string::npos);
    EXPECT_EQ(two.text.find("<Loop index=\"0\""), std::string::npos);
    EXPECT_EQ(two.text.find("<Loop index=\"3\""), std::string::npos);
}

// Writes a program, loads what was written into another slot and writes
// that one again.
class ProgramRoundTrip : public testing::Test
{
protected:
    // The sample gets a path below the temporary folder, but no audio file is created here. Each
    // Sample is a separate allocation, so the returned reference and the pointers kept in zones
    // stay valid when the vector grows.
    Sample& MakeSample(const char* name)
    {
        auto sample = std::make_unique<Sample>();
        sample->path = NativePath(dir / name);
        sample->frameCount = 4410;
        sample->channelCount = 2;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::INT16);
        samples.push_back(std::move(sample));
        return *samples.back();
    }

    // Fills a program with values that are easy to lose on the way through text: quotes and angle
    // brackets, bytes outside ASCII, both kinds of line break, and singles such as 0.7f that have
    // no exact binary form and need enough digits to come back unchanged. Entries are placed with
    // gaps, for example scripts 0 and 3, so their indices have to survive as well.
    Program& BuildProgram(Rack& rack, int32_t index)
    {
        Program& program = *rack.PrepareEmptyProgram(index);
        program.name = String("Grand \"Concert\" <Piano>");
        program.volume = 0.7f;
        program.pan = -0.25f;
        program.instrumentAuthor = String("\xe9l\xe8ve");
        program.numBytesSamplesTotal = 52920.0;
        program.voiceGroups[0].maxNumVoices = 24;
        program.voiceGroups[5].name = String("hats");
        program.voiceGroups[5].mode = 3;
        program.voiceGroups[5].exclusionGroup = 2;
        program.scriptSources[0].sourceText = String("on init\r\n  declare $x := 3\r\nend on");
        program.scriptSources[0].persistentValues = {String("$x 3"), String("@title a b c")};
        program.scriptSources[3].sourceText = String("on note\nend on");
        // With a password the script is written with its editor closed, which the round trip
        // checks after loading.
        program.scriptSources[3].password = String("pw");
        program.scriptSources[3].description = String("note & more");
        program.scriptSources[3].bypass = 1;

        const int32_t plain = program.AddGroup(-1);
        const int32_t machine = program.AddGroup(-1);
        Group& first = *program.GetGroup(plain);
        first.name = String("Sustain");
        first.volume = 0.4f;
        // Refers to the voice group set up above as "hats".
        first.voiceGroup = 5;
        Group& second = *program.GetGroup(machine);
        second.name = String("Release");
        second.playback.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE);
        second.playback.grainLength = 9.5f;
        second.playback.legato = true;
        second.startCriteria[0].mode = static_cast<int32_t>(StartMode::ON_KEY);
        second.startCriteria[0].key_min = 24;
        second.startCriteria[0].key_max = 35;
        // Links criterion 0 to criterion 2 and skips 1, so the link has to be kept as an index and
        // cannot be replaced by the order of the entries.
        second.startCriteria[0].nextCriteria = 2;
        second.startCriteria[2].mode = static_cast<int32_t>(StartMode::ON_CONTROLLER);
        second.startCriteria[2].controller = 64;
        second.playPosOffset.offset = 0.125f;
        second.playPosOffset.offsetNote.synced = true;
        second.playPosOffset.offsetNote.noteValue = 0.5f;
        second.loopOffset.snapToZero = true;
        AddModulators(first, second);
        AddEffects(program, first);

        const char* files[] = {"c3.wav", "e3.wav", "g3.wav"};
        // The three zones take four keys each without overlap: 48 to 51, 52 to 55 and 56 to 59,
        // each with its lowest key as root. The first two go to the plain group and the third to
        // the time machine group.
        for (int32_t i = 0; i < 3; ++i)
        {
            const int32_t z = program.AddZone(i == 2 ? machine : plain);
            Zone& zone = *program.GetZone(z);
            zone.sample = &MakeSample(files[i]);
            zone.lowKey = static_cast<int16_t>(48 + 4 * i);
            zone.highKey = static_cast<int16_t>(51 + 4 * i);
            zone.rootKey = static_cast<int16_t>(48 + 4 * i);
            zone.zoneTune = 1.0f + 0.01f * static_cast<float>(i);
            zone.loops[1].mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
            // The start differs by zone, 1000 to 1002, so loops swapped between zones would show.
            // With a length of 2000 each loop ends well inside the 4410 frames of its sample.
            zone.loops[1].loopStart = 1000 + i;
            zone.loops[1].loopLength = 2000;
            zone.loops[1].xfadeLength = 100;
            zone.loops[1].loopTuning = 0.3f;
        }
        // The program started empty, so index 2 is the last zone added in the loop. It is the one
        // zone given slices here.
        program.GetZone(2)->slices.Assign({{0, 0}, {1500, 1}, {3000, 0}});
        return program;
    }

    // Effects in the program's chains and a group's; a filter model without
    // a word stays out of the patch.
    static void AddEffects(Program& program, Group& group)
    {
        // Takes the slot's pointer by reference and stores a new object in it, then returns the
        // object so the caller can set the parameters of that type. It overwrites the pointer
        // without looking at it, so use it on an empty slot.
        auto slot = [](EffectSlotParams*& place, EffectType type) -> EffectSlotParams& {
            place = NewModelObject<EffectSlotParams>();
            place->type = type;
            return *place;
        };
        slot(program.insertEffects[1], EffectType::FILTER).filter.subtype = 24;
        slot(program.insertEffects[3], EffectType::SURROUND_PANNER).surroundPanner.size = 2.0f;
        // This is the filter that stays out of the patch: the loaded program is expected to have a
        // null pointer in slot 4.
        slot(program.insertEffects[4], EffectType::FILTER).filter.subtype = 21;
        slot(program.sendEffects[0], EffectType::REVERB).reverb.roomsize = 0.9f;
        slot(program.sendEffects[2], EffectType::DELAY).delay.timeNote = {true, 0.5f, false, false};
        slot(group.insertEffects[0], EffectType::COMPRESSOR).compressor.model = CompressorParams::MODEL_PRO;
        slot(group.insertEffects[7], EffectType::LOFI).bypass = true;
    }

    // One modulator of every kind and form, over both groups.
    static void AddModulators(Group& first, Group& second)
    {
        // The record is a template parameter because internal and external modulators are
        // different types that both have targets. It sets one target with -1 as the object index;
        // the step modulator replaces that with 1 afterwards.
        auto target = [](auto& record, int16_t id, float intensity) {
            record.targets.count = 1;
            record.targets.entries[0] = {id, -1, intensity};
        };
        InternalModulator& lfo = *first.EnsureInternalModulator(0);
        lfo.kind = ModulatorKind::LFO;
        lfo.lfo.subtype = LfoSettings::MULTI;
        lfo.lfo.levelRandom = 0.3f;
        lfo.frequencyNote = {true, 0.25f, false, false};
        target(lfo, ModTargetId::PAN, -0.5f);
        // Slot 3 follows slot 0 directly, so the index must be written and read for the modulator
        // to come back in its place.
        InternalModulator& dbd = *first.EnsureInternalModulator(3);
        dbd.kind = ModulatorKind::ENVELOPE;
        dbd.envelope.subtype = EnvelopeSettings::DBD;
        target(dbd, ModTargetId::PITCH, 0.7f);
        InternalModulator& flex = *second.EnsureInternalModulator(0);
        flex.kind = ModulatorKind::ENVELOPE;
        flex.envelope.subtype = EnvelopeSettings::FLEXIBLE;
        flex.envelope.flex.releaseEnd = 4;
        target(flex, ModTargetId::VOLUME, 1.0f);
        InternalModulator& step = *second.EnsureInternalModulator(1);
        step.kind = ModulatorKind::STEP;
        step.step.numSteps = 5;
        target(step, 23, 0.25f);
        step.targets.entries[0].targetObjIdx = 1;
        InternalModulator& follower = *second.EnsureInternalModulator(2);
        follower.kind = ModulatorKind::ENV_FOLLOWER;
        target(follower, ModTargetId::VOLUME, 0.5f);
        InternalModulator& glide = *second.EnsureInternalModulator(5);
        glide.kind = ModulatorKind::GLIDE;
        glide.glide.subtype = 1;
        target(glide, ModTargetId::PITCH, 1.0f);

        ExternalModulator& velocity = *first.EnsureExternalModulator(2);
        velocity.kind = EXTERNAL_MODULATOR_KIND;
        velocity.source = ModSource::VELOCITY;
        velocity.tablePresent = true;
        velocity.InitRampTable(false);
        velocity.name = String("vel \"soft\"");
        target(velocity, ModTargetId::VOLUME, 1.0f);
        // A high slot with nothing between it and the start of the list; the test looks for it at
        // 31 again after loading.
        ExternalModulator& wheel = *second.EnsureExternalModulator(31);
        wheel.kind = EXTERNAL_MODULATOR_KIND;
        wheel.source = ModSource::MIDI_CC;
        wheel.ccNumber = 1;
        // The target is computed from the first send level, and the same sum is expected after
        // loading.
        target(wheel, ModTargetId::SEND_LEVEL_0 + 4, 0.5f);
    }

    // Puts the header in front so that the text is a complete document the loader can read from a
    // file. Paths go out as stored, and the base path is empty.
    std::string Write(Program& program)
    {
        CapturingStream out;
        WriteXmlHeader(out);
        WriteProgramXml(program, out, 0, SamplePathMode::AS_STORED, Path());
        return out.text;
    }

    testsupport::TempDir dir;
    // Owns the samples that zones refer to by plain pointer; clearing it while a rack still uses
    // them would leave those pointers dangling.
    std::vector<std::unique_ptr<Sample>> samples;
};

TEST_F(ProgramRoundTrip, WriteReadWriteGivesTheSameText)
{
    Rack source;
    // Source and target lie in different slots, 2 and 7, but at the same place 9 within them, and
    // the two texts must still be equal.
    Program& program = BuildProgram(source, 2 * PROGRAMS_PER_SLOT + 9);
    const std::string first = Write(program);

    loadertest::WritePatchFile(dir / "piano.zqi", first);
    // The engine is declared before the loader that holds a pointer to it, so it is destroyed
    // after the loader.
    loadertest::FakeEngine engine;
    XmlPatchLoader loader(&engine);
    const int32_t target = 7 * PROGRAMS_PER_SLOT + 9;
    ASSERT_EQ(loader.Load(NativePath(dir / "piano.zqi"), PatchLoadMode::INSTRUMENT, target, nullptr, false), 0);
    ASSERT_FALSE(loader.HasSyntaxError());
    Program& loaded = *engine.rack.GetProgram(target);
    // Fatal checks, because the lines below dereference group 1 and zone 2 without testing for
    // null.
    ASSERT_EQ(loaded.GetGroupCount(), 2);
    ASSERT_EQ(loaded.GetZoneCount(), 3);
    EXPECT_EQ(loaded.scriptSources[3].sourceEditorOpen, 0);
    EXPECT_EQ(loaded.GetGroup(1)->playback.grainLength, 9.5f);
    EXPECT_EQ(loaded.GetZone(2)->slices.Count(), 3);
    ASSERT_NE(loaded.sendEffects[2], nullptr);
    EXPECT_TRUE(loaded.sendEffects[2]->delay.timeNote.synced);
    EXPECT_EQ(loaded.insertEffects[4], nullptr);
    ASSERT_NE(loaded.GetGroup(0)->insertEffects[0], nullptr);
    EXPECT_EQ(loaded.GetGroup(0)->insertEffects[0]->compressor.model, CompressorParams::MODEL_PRO);
    ASSERT_TRUE(loaded.GetGroup(0)->IsIntModulatorUsed(3));
    EXPECT_EQ(loaded.GetGroup(0)->GetInternalModulator(3)->targets.entries[0].intensity, 0.7f);
    EXPECT_EQ(loaded.GetGroup(1)->GetInternalModulator(1)->step.numSteps, 5);
    ASSERT_TRUE(loaded.GetGroup(1)->IsExtModulatorUsed(31));
    EXPECT_EQ(loaded.GetGroup(1)->GetExternalModulator(31)->targets.entries[0].target,
              ModTargetId::SEND_LEVEL_0 + 4);

    // Equal texts alone would not reveal a value that the writer leaves out both times, which is
    // why single fields are checked on the loaded objects above.
    EXPECT_EQ(Write(loaded), first);
}

// Writes one zone in each path mode. The stored and relative texts must differ, and the relative
// one must lead back to the sample's own path when resolved against the folder it was written for.
TEST_F(ProgramRoundTrip, SamplePathsByPathMode)
{
    Zone zone;
    Sample& sample = MakeSample("strings/a.wav");
    zone.sample = &sample;
    sample.purged = 1;

    CapturingStream relative;
    // The base folder is passed with a trailing slash, here and when the path is resolved again
    // below.
    WriteZoneXml(zone, relative, 0, 0, SamplePathMode::RELATIVE, NativePath(dir.Path().string() + "/"));
    CapturingStream stored;
    WriteZoneXml(zone, stored, 0, 0, SamplePathMode::AS_STORED, Path());
    EXPECT_NE(relative.text, stored.text);
    EXPECT_NE(relative.text.find("<V name=\"purged\" value=\"yes\"/>"), std::string::npos);

    // The collected path joins the base folder with the file name of savePath: elsewhere/b.wav
    // with the base out/ gives out/b.wav. Neither the folder elsewhere nor the name a.wav from the
    // sample's path remains.
    sample.savePath = NativePath(dir / "elsewhere" / "b.wav");
    CapturingStream collected;
    WriteZoneXml(zone, collected, 0, 0, SamplePathMode::COLLECTED, NativePath(dir.Path().string() + "/out/"));
    String expected = NativePath(dir / "out" / "b.wav").Serialize();
    // The writer escapes attribute values, so the expected path needs the same treatment before
    // the search.
    expected.XmlEscape();
    EXPECT_NE(collected.text.find(std::string("value=\"") + expected.CStr() + "\""), std::string::npos);

    // The relative form reads back as the sample's own path against the
    // patch's folder.
    const std::string file = relative.text.substr(relative.text.find("file_ex2\" value=\"") + 17);
    // The 17 characters skipped above are the entry's name and the start of its value attribute,
    // so the text begins with the serialized path and the next quote ends it.
    String text(file.substr(0, file.find('"')).c_str());
    Path back;
    back.Deserialize(text);
    // Uses the same folder as the relative writing. The path has to be absolute and normalized
    // before Equals can compare it with the sample's absolute path.
    back.MakeAbsolute(NativePath(dir.Path().string() + "/"));
    back.Normalize();
    EXPECT_TRUE(back.Equals(sample.path));
}
} // namespace
