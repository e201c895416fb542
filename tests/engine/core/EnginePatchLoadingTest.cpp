// The engine under the XML patch loader: zone samples read from real files
// (loaded, purged, missing, refused), the streaming fallback and the scan
// for missing samples, with the engine's load progress; and the voices of a
// loaded instrument, each with its own copies of the group's modules.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/model/Group.h"
#include "engine/model/Zone.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/engine/patchxml/PatchDocuments.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace patchdoc;
using enginetest::TestEngine;
using loadertest::NativePath;

constexpr int32_t TARGET = 2 * PROGRAMS_PER_SLOT;

class EnginePatchLoading : public testing::Test
{
protected:
    EnginePatchLoading()
        : boxes([this](const platform::MessageBoxRequest& box) {
              questions.push_back(box.text);
              return answer;
          })
    {
        std::vector<int16_t> frames(4000);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<int16_t>((i % 100) * 300 - 15000);
        dir.WriteFile("tone.wav", testsupport::WavInt16(1, 44100, frames));
        dir.WriteFile("held.wav", testsupport::WavInt16(2, 44100, frames));
        dir.WriteFile("noise.wav", "this is no audio file");
    }

    int32_t Load(const std::string& program)
    {
        loadertest::WritePatchFile(dir / "inst.zqi", Declaration() + program);
        return loader.Load(NativePath(dir / "inst.zqi"), PatchLoadMode::INSTRUMENT, TARGET, nullptr, false);
    }

    // A sampler group with one zone per file; the second zone's Sample says
    // "purged".
    static std::string Instrument(std::initializer_list<const char*> files, const GroupParts& group = {})
    {
        ProgramParts parts;
        parts.groups = GroupXml("G", group);
        int i = 0;
        for (const char* file : files)
        {
            std::string zone = ZoneXml(0, file);
            if (i++ == 1)
                zone.insert(zone.find("</Sample>"), V("purged", "yes"));
            parts.zones += zone;
        }
        return ProgramXml(0, "Inst", parts);
    }

    testsupport::TempDir dir;
    TestEngine engine;
    XmlPatchLoader loader{&engine};
    std::vector<std::string> questions;
    platform::BoxButton answer = platform::BoxButton::YES;
    platform::ScopedMessageBoxResponder boxes;
};

TEST_F(EnginePatchLoading, ZoneSamplesAreLoadedPurgedOrDroppedFromTheirFiles)
{
    ASSERT_EQ(Load(Instrument({"tone.wav", "held.wav", "missing.wav"})), 0);
    const Program& program = *engine.rack.GetProgram(TARGET);
    ASSERT_EQ(program.GetZoneCount(), 2); // the missing file's zone is gone, without a question
    EXPECT_TRUE(questions.empty());
    const Sample& tone = *program.GetZone(0)->sample;
    EXPECT_TRUE(tone.path.Equals(NativePath(dir / "tone.wav")));
    EXPECT_EQ(tone.frameCount, 4000);
    EXPECT_EQ(tone.purged, 0);
    EXPECT_TRUE(tone.IsDataLoaded());
    const Sample& held = *program.GetZone(1)->sample;
    EXPECT_EQ(held.purged, 1);
    EXPECT_EQ(held.frameCount, 2000); // stereo: 4000 values make 2000 frames
    EXPECT_EQ(program.GetGroup(0)->sampleChannelCount, 2);
    EXPECT_TRUE(program.IsLoaded());
    EXPECT_EQ(engine.loadProgress.load(), -1.0f);
}

TEST_F(EnginePatchLoading, LoadPurgedLoadsEverySamplePurged)
{
    loadertest::WritePatchFile(dir / "inst.zqi", Declaration() + Instrument({"tone.wav"}));
    ASSERT_EQ(loader.Load(NativePath(dir / "inst.zqi"), PatchLoadMode::INSTRUMENT, TARGET, nullptr, true), 0);
    EXPECT_EQ(engine.rack.GetProgram(TARGET)->GetZone(0)->sample->purged, 1);
}

TEST_F(EnginePatchLoading, StoppingAtAFileThatCannotBeReadUndoesTheLoad)
{
    answer = platform::BoxButton::NO;
    EXPECT_EQ(Load(Instrument({"tone.wav", "noise.wav", "held.wav"})), 7);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(engine.rack.GetProgram(TARGET), nullptr);

    answer = platform::BoxButton::YES; // go on: the zone is dropped
    questions.clear();
    EXPECT_EQ(Load(Instrument({"tone.wav", "noise.wav", "held.wav"})), 0);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(engine.rack.GetProgram(TARGET)->GetZoneCount(), 2);
}

TEST_F(EnginePatchLoading, StreamingGroupWithoutTheExtensionPlaysFromMemory)
{
    GroupParts group;
    group.playback = "<PlaybackMode version=\"0.90\">\n" + V("type", "streaming") + "</PlaybackMode>\n";
    engine.streaming = false;
    ASSERT_EQ(Load(Instrument({"tone.wav"}, group)), 0);
    const Program& program = *engine.rack.GetProgram(TARGET);
    EXPECT_EQ(program.GetGroup(0)->playback.mode, 0);
    EXPECT_EQ(program.GetZone(0)->sample->streamsFromDisk, 0);
}

TEST_F(EnginePatchLoading, ScanFindsTheMissingSampleAndLeavesTheEngineAlone)
{
    loadertest::WritePatchFile(dir / "inst.zqi", Declaration() + Instrument({"tone.wav", "gone.wav"}));
    SampleReferenceList missing;
    EXPECT_EQ(loader.ScanForMissingSamples(NativePath(dir / "inst.zqi"), missing, true), 0);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].path.Equals(NativePath(dir / "gone.wav")));
    EXPECT_EQ(engine.rack.GetProgram(TARGET), nullptr);
    EXPECT_FALSE(engine.rack.GetContainer(2)->IsUsed());
    EXPECT_EQ(engine.loadProgress.load(), -1.0f);
}

// Instruments loaded one after another into a playing engine, rendered
// block by block with the modulators' real DSP.
class LoadedInstrumentVoices : public enginetest::LevelInstrumentFixture
{
protected:
    static constexpr int32_t POLYPHONY = 200;
    static constexpr int32_t ENVELOPES = 8;
    static constexpr const char* FILTERS[] = {"lp4pole", "lp6pole", "ladder", "versatile", "eq3band"};

    static std::string Instrument(const GroupParts& group) { return LevelInstrument(group, POLYPHONY); }
};

TEST_F(LoadedInstrumentVoices, EveryVoiceOfALaterInstrumentOwnsItsModuleCopies)
{
    // A bare instrument first sets the voice count and the pool; one of its
    // voices gives the level of a voice without an envelope.
    ASSERT_NO_FATAL_FAILURE(LoadProgram(Instrument({})));
    const int32_t voiceCount = engine->voiceCount;
    Block(1024, Notes(60, 1));
    const double bare = Peak(256);
    ASSERT_GT(bare, 0.05);
    engine->ReleaseAllVoices();
    Block(RATE / 4);
    ASSERT_EQ(ActiveVoices(), 0);

    // The same polyphony with a chain each voice copies: the voice count
    // stays, the module memory a voice needs grows.
    ASSERT_NO_FATAL_FAILURE(LoadProgram(Instrument(SlowAttackFilterChain(ENVELOPES, FILTERS))));
    ASSERT_EQ(engine->voiceCount, voiceCount);
    const Group& group = *engine->rack.GetProgram(0)->GetGroup(0);
    const int32_t inserts = static_cast<int32_t>(std::size(FILTERS));
    for (int32_t i = 0; i < inserts; ++i)
        ASSERT_TRUE(group.insertSlots[i].IsValid()) << i;
    const int32_t notes = 128;
    // More voices than the smallest pool holds copies for.
    ASSERT_GT(int64_t(notes) * group.moduleMemorySize, int64_t(Rack::MIN_MODULE_POOL_BYTES));

    const size_t start = left.size();
    Block(1024, Notes(0, notes));
    ASSERT_EQ(ActiveVoices(), notes);
    int32_t bareVoices = 0;
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
        bareVoices += OwnsAllCopies(*v, ENVELOPES, inserts) ? 0 : 1;
    EXPECT_EQ(bareVoices, 0) << "voices playing without their envelopes and inserts";
    // Every voice starts at the bottom of its slow attack: all of them
    // together stay below one bare voice.
    EXPECT_LT(Peak(start), bare) << "voices starting at full level";
    // Past their attacks the voices sound together.
    const size_t later = left.size();
    Block(RATE / 2);
    EXPECT_GT(Peak(later + RATE / 4), 10 * bare);
}
} // namespace
