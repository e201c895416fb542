/*
 * Exercises the bank writer and readers on racks built in memory. The writing tests capture the
 * XML as text and look for whole lines or count pieces of it, while the reading tests skip XML and
 * hand literal key and value lists straight to the readers. The closing fixture joins both
 * directions: a filled rack is written, the text is stored as a multi file in a temporary folder,
 * the loader reads that into the rack of a fake engine, and that rack is written again for
 * comparison with the first text.
 */
#include "engine/patchxml/BankElement.h"

#include "engine/model/Container.h"
#include "engine/model/Group.h"
#include "engine/model/ModelMemory.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using elementtest::CountOf;
using elementtest::HasLine;
using elementtest::List;
using loadertest::NativePath;

namespace
{
// Cuts from open up to, but not including, close, so the last line inside keeps the newline that
// HasLine looks for. When open is missing, the search for close starts at npos and fails too; the
// result is then empty, and a caller expecting a count above zero fails.
std::string Section(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t begin = text.find(open);
    const size_t end = text.find(close, begin);
    return begin == std::string::npos || end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// Takes the rack by non-const reference because writing resets its changed flag. The result check
// is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::string WriteRack(Rack& rack)
{
    loadertest::CapturingStream out;
    WriteXmlHeader(out);
    EXPECT_EQ(WriteBank(rack, out, 0, 0, Path()), 1);
    return out.text;
}

TEST(BankElement, WritesEverySlotSettingAndTheEmptyForms)
{
    Rack rack;
    rack.slotMidiChannel[5] = 7;
    rack.slotFlags[5] = SLOT_SOLO;
    rack.auxSendLevels[5][3] = 0.5f;
    rack.multiScripts[2].sourceText = String("on init\nend on");
    rack.multiScripts[6].sourceText = String("on note\nend on");
    rack.changed = true;
    const std::string text = WriteRack(rack);

    const std::string parameters = Section(text, "  <Parameters>", "  </Parameters>");
    // Slots are numbered 000 to 063, so each slot key contains "_slot0". Seven keys per slot
    // (midiChannel, solo, mute and four aux levels) times 64 slots make 448, defaults included.
    EXPECT_EQ(CountOf(parameters, "_slot0"), 448);
    EXPECT_TRUE(HasLine(parameters, "    <V name=\"midiChannel_slot005\" value=\"7\"/>"));
    EXPECT_TRUE(HasLine(parameters, "    <V name=\"solo_slot005\" value=\"yes\"/>"));
    EXPECT_TRUE(HasLine(parameters, "    <V name=\"mute_slot005\" value=\"no\"/>"));
    EXPECT_TRUE(HasLine(parameters, "    <V name=\"auxSendLevel3_slot005\" value=\"0.5\"/>"));
    EXPECT_TRUE(HasLine(parameters, "    <V name=\"auxSendLevel0_slot063\" value=\"0\"/>"));
    EXPECT_LT(parameters.find("midiChannel_slot005"), parameters.find("solo_slot005"));
    EXPECT_LT(parameters.find("solo_slot005"), parameters.find("mute_slot005"));

    // Scripts 2 and 6 both have source text, but only the one at index 2 is expected in the bank.
    EXPECT_EQ(CountOf(text, "<Script index=\"2\""), 1);
    EXPECT_EQ(CountOf(text, "<Script index=\"6\""), 0);
    EXPECT_TRUE(HasLine(text, "  <Slots/>"));
    EXPECT_FALSE(rack.changed);

    Rack bare;
    const std::string empty = WriteRack(bare);
    // With no script text the Scripts element stays an open and close pair, unlike Slots, which
    // collapses to a single tag when there are no programs.
    EXPECT_NE(empty.find("  <Scripts>\n  </Scripts>\n"), std::string::npos);
    EXPECT_TRUE(HasLine(empty, "<Z2_Bank name=\"\" version=\"0.60\">"));
}

TEST(BankElement, OutputsEndAtTheFirstOutputWithoutChannels)
{
    Rack rack;
    // Output 2 keeps no channels, so the list ends there: outputs 0 and 1 are written and output 3
    // is not, although it has two channels.
    for (int32_t i : {0, 1, 3})
    {
        rack.GetOutput(i)->channelCount = 2;
        rack.GetOutput(i)->name = String(i == 0 ? "st. <1>" : "st.");
    }
    rack.GetOutput(1)->effects[2].type = EffectType::GAINER;
    rack.physOutMapping[63] = 9;
    loadertest::CapturingStream out;
    WriteOutputs(rack, out, 1, 0, Path());
    EXPECT_EQ(CountOf(out.text, "name=\"physOutMapping_"), 64);
    EXPECT_TRUE(HasLine(out.text, "      <V name=\"physOutMapping_63\" value=\"9\"/>"));
    EXPECT_EQ(CountOf(out.text, "<Output index="), 2);
    EXPECT_TRUE(HasLine(out.text, "    <Output index=\"0\" name=\"st. &lt;1>\" version=\"0.60\">"));
    // Output 0 has no effects and gives the collapsed chain. Output 1 holds one effect in its
    // third place, and the index written is that place, 2, not a running number of the effects
    // found.
    EXPECT_EQ(CountOf(out.text, "<FXChain/>"), 1);
    EXPECT_EQ(CountOf(out.text, "<Z2_Effect "), 1);
    EXPECT_TRUE(HasLine(out.text, "        <Z2_Effect index=\"2\" version=\"0.50\">"));
}

TEST(BankElement, ParametersChangeOnlyTheKeysPresent)
{
    Rack rack;
    rack.slotFlags[10] = SLOT_SOLO;
    rack.slotFlags[11] = SLOT_MUTE;
    rack.slotMidiChannel[10] = 3;
    // A "yes" adds its flag bit to those already set, so slot 10 ends with solo and mute together.
    // The last key names slot 64, one past the end.
    ReadBankParameters(rack, List({{"mute_slot010", "yes"}, {"mute_slot10", "yes"}, {"mute_slot064", "yes"}}));
    EXPECT_EQ(rack.slotFlags[10], SLOT_SOLO | SLOT_MUTE);
    EXPECT_EQ(rack.slotFlags[11], SLOT_MUTE);
    EXPECT_EQ(rack.slotMidiChannel[10], 3);

    // The channel is narrowed to 16 bits: 65537 minus 65536 leaves 1. Aux levels run from 0 to 3,
    // so the key for level 4 must not spill into any of them.
    ReadBankParameters(rack, List({{"solo_slot010", "no"}, {"midiChannel_slot010", "65537"},
                                   {"auxSendLevel2_slot010", "0.25"}, {"auxSendLevel4_slot010", "1"}}));
    EXPECT_EQ(rack.slotFlags[10], SLOT_MUTE);
    EXPECT_EQ(rack.slotMidiChannel[10], 1);
    EXPECT_EQ(rack.auxSendLevels[10][2], 0.25f);
    EXPECT_EQ(rack.auxSendLevels[10][3], 0.0f);
}

TEST(BankElement, OutputListReadsItsParametersAndAttributes)
{
    Output output;
    ReadOutput(output, List({{"numChannels", "6"}, {"auxIdx", "-1"}, {"volume", "0.5"}, {"name", "surr."},
                             {"version", "0.60"}}));
    EXPECT_EQ(output.channelCount, 6);
    EXPECT_EQ(output.auxIdx, -1);
    EXPECT_EQ(output.volume, 0.5f);
    EXPECT_STREQ(output.name.CStr(), "surr.");

    Rack rack;
    // The index must be spelled as the writer does, without a leading zero. The "07" key comes
    // later in the list and would overwrite 30 with 1 if it were accepted.
    ReadOutputMapping(rack, List({{"physOutMapping_7", "30"}, {"physOutMapping_07", "1"}, {"physOutMapping_64", "2"}}));
    EXPECT_EQ(rack.physOutMapping[7], 30);
}

// ---- The whole multi, written, read and written again ---------------------------------------

class MultiRoundTrip : public testing::Test
{
protected:
    // The pointer is taken by reference so the new object lands in the chain itself. Whatever the
    // place held before is overwritten without being released, so use it on empty places.
    static EffectSlotParams& Slot(EffectSlotParams*& place, EffectType type)
    {
        place = NewModelObject<EffectSlotParams>();
        place->type = type;
        return *place;
    }

    // A multi with one instrument, every effect type over the program's
    // chains and the outputs, and a modulator of every kind.
    void Build(Rack& rack)
    {
        rack.name = String("Live \"set\"");
        rack.loadPurged = true;
        rack.slotMidiChannel[1] = 4;
        rack.slotFlags[1] = SLOT_MUTE;
        rack.auxSendLevels[1][1] = 0.75f;
        rack.multiScripts[0].sourceText = String("on init\nend on");
        rack.physOutMapping[3] = 12;

        // Read as three rows of three, one row per output: output 1 takes entries 3 to 5, and
        // output 2 ends with entry 8, the gainer that the test checks after loading.
        const EffectType outputTypes[] = {EffectType::COMPRESSOR, EffectType::LIMITER,     EffectType::INVERTER,
                                          EffectType::SURROUND_PANNER, EffectType::SHAPER, EffectType::LOFI,
                                          EffectType::STEREO,     EffectType::DISTORTION,  EffectType::GAINER};
        for (int32_t i = 0; i < 3; ++i)
        {
            Output& output = *rack.GetOutput(i);
            // Each of the three outputs needs a channel count above zero, since the first one
            // without channels would end the written list.
            output.channelCount = static_cast<int16_t>(i == 1 ? 6 : 2);
            output.auxIdx = static_cast<int16_t>(i - 1);
            output.volume = 0.5f + 0.125f * static_cast<float>(i);
            output.name = String(i == 1 ? "surr." : "st.");
            for (int32_t j = 0; j < 3; ++j)
            {
                output.effects[j].type = outputTypes[3 * i + j];
                output.effects[j].outLevel = 0.25f * static_cast<float>(j + 1);
            }
        }

        const int32_t slot = 1;
        // Programs are numbered across slots, so this is place 3 within slot 1. The test looks the
        // program up with the same sum after loading.
        Program& program = *rack.PrepareEmptyProgram(slot * PROGRAMS_PER_SLOT + 3);
        rack.ActivateSlot(slot);
        program.name = String("pad");
        Slot(program.insertEffects[0], EffectType::FILTER).filter.subtype = 19;
        Slot(program.insertEffects[1], EffectType::FILTER).filter.subtype = 23;
        Slot(program.insertEffects[2], EffectType::SEND_LEVELS).sendLevels.level[5] = 0.5f;
        // The first member is the synced flag. A note value is written only while that flag is
        // set, so without it the 0.5 would be lost on the way.
        Slot(program.sendEffects[0], EffectType::DELAY).delay.timeNote = {true, 0.5f, false, false};
        Slot(program.sendEffects[1], EffectType::CHORUS).chorus.depth = 0.3f;
        Slot(program.sendEffects[2], EffectType::FLANGER).flanger.color = 2.0f;
        Slot(program.sendEffects[3], EffectType::PHASER).phaser.speedNote = {true, 0.25f, false, false};
        Slot(program.sendEffects[4], EffectType::REVERB).reverb.filter = 0.1f;
        Slot(program.sendEffects[5], EffectType::CONVOLUTION).convolution.envActive = true;

        Group& group = *program.GetGroup(program.AddGroup(-1));
        Slot(group.insertEffects[0], EffectType::DISTORTION).distortion.drive = 0.8f;
        const ModulatorKind kinds[] = {ModulatorKind::LFO, ModulatorKind::ENVELOPE, ModulatorKind::STEP,
                                       ModulatorKind::ENV_FOLLOWER, ModulatorKind::GLIDE};
        for (int32_t i = 0; i < 5; ++i)
        {
            InternalModulator& modulator = *group.EnsureInternalModulator(i);
            modulator.kind = kinds[i];
            modulator.targets.count = 1;
            modulator.targets.entries[0] = {ModTargetId::PITCH, -1, 0.5f};
        }
        // Index 1 is the envelope in the kinds above; keep the two in step when reordering them.
        group.GetInternalModulator(1)->envelope.subtype = EnvelopeSettings::DBD;
        ExternalModulator& velocity = *group.EnsureExternalModulator(0);
        velocity.kind = EXTERNAL_MODULATOR_KIND;
        velocity.source = ModSource::PITCH_BEND;
        velocity.tablePresent = true;
        velocity.InitRampTable(true);
        velocity.targets.count = 1;
        velocity.targets.entries[0] = {ModTargetId::PITCH, -1, 1.0f};
    }

    testsupport::TempDir dir;
};

TEST_F(MultiRoundTrip, WriteReadWriteGivesTheSameText)
{
    Rack source;
    Build(source);
    const std::string first = WriteRack(source);
    ASSERT_EQ(CountOf(first, "<Output index="), 3);

    loadertest::PreambleSpec multi;
    multi.kind = PatchKind::MULTI;
    loadertest::WritePatchFile(dir / "live.zqm", first, multi);
    loadertest::FakeEngine engine;
    XmlPatchLoader loader(&engine);
    // A result of 0 and the absence of a syntax error are separate answers from the loader, so
    // both are asserted before the rack is used.
    ASSERT_EQ(loader.Load(NativePath(dir / "live.zqm"), PatchLoadMode::MULTI, -1, nullptr, false), 0);
    ASSERT_FALSE(loader.HasSyntaxError());
    Rack& loaded = engine.rack;
    EXPECT_EQ(loaded.slotMidiChannel[1], 4);
    EXPECT_EQ(loaded.physOutMapping[3], 12);
    EXPECT_EQ(loaded.GetOutput(1)->channelCount, 6);
    EXPECT_EQ(loaded.GetOutput(2)->effects[2].type, EffectType::GAINER);
    const Program* program = loaded.GetProgram(1 * PROGRAMS_PER_SLOT + 3);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->GetGroup(0), nullptr);
    // The older-envelope pitch scaling does not touch what the system wrote.
    EXPECT_EQ(program->GetGroup(0)->GetInternalModulator(1)->targets.entries[0].intensity, 0.5f);

    // Equal texts cannot reveal a setting that the writer leaves out both times, which is why some
    // fields are also checked directly above.
    const std::string second = WriteRack(loaded);
    EXPECT_EQ(second, first);
}

} // namespace
