// Older text patches and drum kits through the engine's patch loading: the
// file reaches the legacy loader by its extension or its header, real WAV
// files become the zones' samples, and the loaded instrument sounds.

#include "engine/core/Engine.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/engine/core/EngineFixture.h"
#include "tests/engine/patchxml/LegacyTestPatches.h"
#include "tests/support/Signal.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace
{

using namespace legacyload;

// Loads patches in the older text formats through the engine's own LoadPatchFile and
// LoadPatchFromMemory and plays a note to prove the result. A test writes the patch and its WAV
// file into the fixture's folder, loads it, inspects the program in the rack and ends with
// ExpectSineOnKey60; the refused files are instead checked to leave their place in the rack empty.
// The sample is a sine of known pitch, so what is heard can be measured. Message boxes are
// answered by the fixture, which keeps their texts for the tests to check.
class EngineLegacyPatches : public enginetest::EngineFixture
{
protected:
    EngineLegacyPatches()
        : boxes(
              [this](const platform::MessageBoxRequest& box)
              {
                  // The text is kept and the first button offered is pressed, or NONE if there are
                  // no buttons, so a load does not wait for a user.
                  alerts.push_back(box.text);
                  return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
              })
    {
    }

    // A 441 Hz sine (period 100 frames) of one second.
    static std::string SineWav()
    {
        // The period is fixed in frames, so the pitch depends on the rate: 44100 / 100 = 441 Hz.
        // The peak of 20000 stays within the 16-bit limit of 32767.
        std::vector<int16_t> frames(RATE);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<int16_t>(
                20000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0));
        return testsupport::WavInt16(1, RATE, frames);
    }

    // Plays key 60 on the slot's channel for a block and measures it.
    void ExpectSineOnKey60(int32_t slot)
    {
        left.clear();
        right.clear();
        // The slot's channel counts from 1 but the status byte needs it from 0: channel 3 becomes
        // 2, and 0x90 | 2 is 0x92. The max keeps a channel of 0 from becoming -1, which the cast
        // would turn into 255.
        const auto channel = static_cast<uint8_t>(std::max(0, engine->rack.GetSlotMidiChannel(slot) - 1));
        Block(4000, {{0, static_cast<uint8_t>(0x90 | channel), 60, 127}});
        const std::span<const float> out(left);
        // Frames 1000 to 2999 are measured, away from the start of the note, which is 20 periods
        // of the sine. The level is checked first because a pitch estimated from silence would
        // mean nothing.
        EXPECT_GT(testsupport::Rms(out.subspan(1000, 2000)), 0.01);
        EXPECT_NEAR(testsupport::EstimateFrequency(out.subspan(1000, 2000), RATE), 441.0, 1.0);
    }

    Path File(const std::string& name) { return loadertest::NativePath(dir / name); }

    // Must stay declared before boxes: the responder writes into this list, and members are
    // destroyed in reverse order, so the list outlives it.
    std::vector<std::string> alerts;
    platform::ScopedMessageBoxResponder boxes;
};

// One zone over keys 48 to 72 with root key 60, so the test note plays the sine at its own pitch.
// The sample is given by bare name, so a test must put sine.wav beside the patch or replace this
// entry.
ProgramText SineProgram()
{
    ProgramText program;
    program.groups[0].params = Values({{"volume", "1.0"}});
    program.zones[0].params = Values({{"lowKey", "48"}, {"highKey", "72"}, {"rootKey", "60"}});
    program.zones[0].sample = Values({{"file", "sine.wav"}});
    return program;
}

TEST_F(EngineLegacyPatches, InstrumentFileWithTheOlderHeaderLoadsAndSounds)
{
    dir.WriteFile("sine.wav", SineWav());
    WriteLegacyFile(dir / "Old.zqi", InstrumentDocument(SineProgram()));
    ASSERT_EQ(engine->LoadPatchFile(0, File("Old.zqi"), true, false, false), Engine::LOAD_OK);
    Program* program = engine->rack.GetProgram(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->GetZoneCount(), 1);
    ASSERT_NE(program->GetZone(0)->sample, nullptr);
    // A count equal to RATE shows that the whole second of sound was read.
    EXPECT_EQ(program->GetZone(0)->sample->frameCount, RATE);
    EXPECT_TRUE(alerts.empty());
    ExpectSineOnKey60(0);
}

TEST_F(EngineLegacyPatches, KitLoadsItsSamplesFromTheFolderBesideIt)
{
    // The folder is named after the kit, "Rock Samples" for Rock.kit, and the layer gives only the
    // file name within it.
    dir.WriteFile("Rock Samples/Kick.wav", SineWav());
    KitSlot slot;
    slot.attributes = "label=\"Kick\" lowKey=\"60\" highKey=\"60\" rootKey=\"60\" pan=\"1.0\"";
    slot.layers = {"<Sample file=\"Kick.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"1.0\"/>"};
    dir.WriteFile("Rock.kit", KitDocument({slot}));
    // The engine takes a program index, while ExpectSineOnKey60 takes a slot: slot 2 starts at
    // program 2 * PROGRAMS_PER_SLOT.
    ASSERT_EQ(engine->LoadPatchFile(2 * PROGRAMS_PER_SLOT, File("Rock.kit"), true, false, false),
              Engine::LOAD_OK);
    Program* program = engine->rack.GetProgram(2 * PROGRAMS_PER_SLOT);
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->name.CStr(), "Rock");
    ASSERT_EQ(program->GetZoneCount(), 1);
    EXPECT_NE(program->GetZone(0)->sample, nullptr);
    ExpectSineOnKey60(2);
}

TEST_F(EngineLegacyPatches, BrokenKitAndRefusedHeadersLeaveTheTargetEmpty)
{
    dir.WriteFile("Broken.kit", Declaration() + "<ThumpaPatch name=\"x\" version=\"3.3\">\n<Nonsense/>\n");
    EXPECT_EQ(engine->LoadPatchFile(4 * PROGRAMS_PER_SLOT, File("Broken.kit"), true, false, false),
              Engine::LOAD_FAILED);
    ASSERT_EQ(alerts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the wording after the colon open.
    EXPECT_EQ(alerts[0].rfind("ERROR parsing input file at line 3:", 0), 0u) << alerts[0];
    EXPECT_EQ(engine->rack.GetProgram(4 * PROGRAMS_PER_SLOT), nullptr);

    // The document is the one that loads in the first test. Only the 129 in its header differs, so
    // the header alone gets it refused as newer.
    WriteLegacyFile(dir / "New.zqi", InstrumentDocument(SineProgram()),
                    {LegacyPatchLoader::INSTRUMENT_MAGIC, 129});
    EXPECT_EQ(engine->LoadPatchFile(4 * PROGRAMS_PER_SLOT, File("New.zqi"), true, false, false),
              Engine::LOAD_NEWER_VERSION);
    EXPECT_EQ(engine->rack.GetProgram(4 * PROGRAMS_PER_SLOT), nullptr);
}

TEST_F(EngineLegacyPatches, StateInTheOlderFormatRestoresTheMulti)
{
    dir.WriteFile("sine.wav", SineWav());
    ProgramText program = SineProgram();
    // Index 1 places the program in the second slot, so it must turn up at PROGRAMS_PER_SLOT and
    // not at 0.
    program.index = "1";
    // Memory patches have no folder: the sample is named absolutely.
    program.zones[0].sample = Values({{"file_ex", File("sine.wav").Serialize().CStr()}});
    const std::string bytes = LegacyBytes(BankDocument({program}), {LegacyPatchLoader::MULTI_MAGIC});
    ASSERT_TRUE(engine->LoadPatchFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    Program* loaded = engine->rack.GetProgram(PROGRAMS_PER_SLOT);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetZoneCount(), 1);
    EXPECT_NE(loaded->GetZone(0)->sample, nullptr);
    ExpectSineOnKey60(1);
}

} // namespace
