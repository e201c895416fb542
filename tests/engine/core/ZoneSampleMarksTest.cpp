// A zone sample loaded into a group that plays in a grain mode gets the
// analysis marks that mode reads (and a side file that keeps them); the
// sampler's samples are not analysed.

#include "tests/engine/core/EngineApiFixture.h"

#include "engine/model/GroupRecords.h"
#include "engine/samples/SampleAnalysis.h"
#include "engine/samples/SideFile.h"

#include <filesystem>

using namespace enginetest;

namespace
{
// Loads one sample into each of three groups with different playback modes and checks which
// samples come back with transient and spectral marks and a side file. The analysis is a
// replaceable function shared beyond the single test, so SetUp saves the current one before
// installing the real one, and TearDown puts it back before the engine fixture is taken down.
class ZoneSampleMarks : public EngineApiFixture
{
protected:
    void SetUp() override
    {
        EngineApiFixture::SetUp();
        previous = GetSampleAnalysis();
        InstallSampleAnalysis();
    }
    void TearDown() override
    {
        SetSampleAnalysis(previous);
        EngineApiFixture::TearDown();
    }

    SampleAnalysisFunction previous = nullptr;
};
} // namespace

TEST_F(ZoneSampleMarks, GrainModeGroupsGetTheirSamplesMarksAtLoad)
{
    Program* program = MakeProgram();
    // The groups are addressed by number below, so their indexes are asserted; group 0 comes with
    // the program and keeps its default mode.
    ASSERT_EQ(program->AddGroup(-1), 1);
    ASSERT_EQ(program->AddGroup(-1), 2);
    program->GetGroup(1)->playback.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE2);
    program->GetGroup(2)->playback.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE);
    // One zone per group, so each sample is loaded under exactly one mode.
    const int32_t sampler = program->AddZone(0);
    const int32_t machine2 = program->AddZone(1);
    const int32_t machine = program->AddZone(2);

    // The modes are set before this point because the load itself decides whether to analyse.
    ASSERT_EQ(engine->LoadZoneSample(0, sampler, File("plain.wav", 4000), nullptr), 0);
    ASSERT_EQ(engine->LoadZoneSample(0, machine2, File("beats.wav", 4000), nullptr), 0);
    ASSERT_EQ(engine->LoadZoneSample(0, machine, File("voice.wav", 4000), nullptr), 0);

    const Sample* plain = program->GetZone(sampler)->sample;
    EXPECT_FALSE(plain->transientMarks.IsAllocated());
    EXPECT_FALSE(plain->spectralMarks.IsAllocated());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "plain.qov"));

    // Both grain modes get both kinds of marks, whichever of them plays.
    for (int32_t z : {machine2, machine})
    {
        const Sample* sample = program->GetZone(z)->sample;
        EXPECT_TRUE(sample->transientMarks.IsAllocated());
        EXPECT_TRUE(sample->spectralMarks.IsAllocated());
        // The list ends at 4000, the length given to File.
        EXPECT_EQ(ViewMarkList(&sample->transientMarks).end, 4000);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "beats.qov"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "voice.qov"));
}
