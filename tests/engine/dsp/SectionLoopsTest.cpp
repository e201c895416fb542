#include "engine/dsp/SectionLoops.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/ProcessingModule.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using dsptest::Channels;

class Carrier : public ProcessingModule
{
public:
    void Process(int32_t, bool) noexcept override {}
};

// The coefficients and histories one loop runs on: three sections, a filter
// class's 16 records of 12 floats, and three equaliser bands of 16 records
// of 4 floats.
struct Bank
{
    std::array<SectionCoefficients, 3> sections{};
    std::array<float, 16 * 12> state{};
    std::array<std::array<float, 16 * 4>, 3> bandState{};
    std::array<EqStage, 3> stages{};
    float level = 0.8f;
    float knee = 0.6f;

    // The equaliser view of the sections: band s is section s.
    const EqStage* Stages()
    {
        for (size_t s = 0; s < 3; ++s)
            stages[s] = {&sections[s], bandState[s].data()};
        return stages.data();
    }
    // Stable resonant sections: the Butterworth pairs of a six-pole design
    // with a stronger second feedback term (poles out to radius 0.91) and a
    // lifted numerator.
    static Bank Resonant()
    {
        Bank bank;
        for (int s = 0; s < 3; ++s)
        {
            SectionCoefficients& c = bank.sections[static_cast<size_t>(s)];
            ChebyshevPolePair(s, 6, 0.0f, c);
            c.b2 *= 1.3f;
            c.a0 *= 2.0f;
            c.a1 *= 1.5f;
        }
        return bank;
    }
};

struct LoopCase
{
    const char* name;
    std::function<void(const ProcessingModule&, Bank&, int32_t offset, int32_t count, bool replace)> run;
};

std::vector<LoopCase> AllLoops()
{
    return {
        {"OneSection", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessOneSectionChannels(m, b.sections[0], b.state.data(), o, n, r); }},
        {"KneeBetween", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessFilterChannels(m, b.sections.data(), b.state.data(), b.level, o, n, r, b.knee); }},
        {"KneeInput",
         [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r) {
             ProcessFilterChannelsSaturatedInput(m, b.sections.data(), b.state.data(), b.level, o, n, r,
                                                 b.knee);
         }},
        {"Series", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessFilterChannelsAlternate(m, b.sections.data(), b.state.data(), b.level, o, n, r); }},
        {"Parallel", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessParallelSectionChannels(m, b.sections.data(), b.state.data(), o, n, r); }},
        {"ThreeSections", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessThreeSectionChannels(m, b.sections.data(), b.state.data(), b.level, o, n, r); }},
        {"Eq1", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessEqChannels1(m, b.Stages(), o, n, r); }},
        {"Eq2", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessEqChannels2(m, b.Stages(), o, n, r); }},
        {"Eq3", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
         { ProcessEqChannels3(m, b.Stages(), o, n, r); }},
    };
}

// Channels processed in place or from separate inputs, with the module
// pointing at them.
struct Rig
{
    Rig(int channels, bool inPlace, uint32_t seed, float amplitude = 2.0f) : in(channels), out(channels)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < in.frames(); ++i)
            {
                in[c][i] = amplitude * Noise(seed, c, i);
                out[c][i] = Noise(seed + 1, c, i);
            }
        module.SetInputCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            module.SetInput(in[c], c);
            module.SetOutput(inPlace ? in[c] : out[c], c);
        }
    }
    // Reproducible unit noise, made once for the whole program.
    static float Noise(uint32_t seed, int channel, int frame)
    {
        static Channels table = []
        {
            Channels noise(16);
            noise.FillNoise(1);
            return noise;
        }();
        return table[(channel + static_cast<int>(seed) * 5) % 16]
                    [(frame + static_cast<int>(seed) * 37) % 1024];
    }
    float* Output(int c) { return module.outputs[c]; }

    Channels in;
    Channels out;
    Carrier module;
};

// The first frame where two outputs differ by more than 1e-5 (relative
// above 1), or -1.
int WorstFrame(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-5f * std::max(1.0f, std::fabs(b[i]))))
            return i;
    return -1;
}

void RunLoop(const LoopCase& loop, Rig& rig, Bank& bank, int32_t offset, int32_t count, bool replace,
             bool vector)
{
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    platform::RealtimeScope audio;
    loop.run(rig.module, bank, offset, count, replace);
}

TEST(SectionLoops, FourLaneKernelsAgreeWithThePlainPath)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector unit";
    for (const LoopCase& loop : AllLoops())
        for (int channels : {2, 3, 5, 9})
            for (int32_t count : {32, 35, 1000})
                for (bool replace : {true, false})
                    for (bool inPlace : {false, true})
                    {
                        const int32_t offset = count == 1000 ? 24 : 3;
                        Rig vectorRig(channels, inPlace, 11), plainRig(channels, inPlace, 11);
                        Bank vectorBank = Bank::Resonant(), plainBank = Bank::Resonant();
                        // Two calls, so the histories the first leaves are used.
                        for (int pass = 0; pass < 2; ++pass)
                        {
                            RunLoop(loop, vectorRig, vectorBank, offset, count, replace, true);
                            RunLoop(loop, plainRig, plainBank, offset, count, replace, false);
                        }
                        const std::string where = std::string(loop.name) + " channels " +
                                                  std::to_string(channels) + " count " +
                                                  std::to_string(count) + (replace ? " replace" : " add") +
                                                  (inPlace ? " in place" : "");
                        for (int c = 0; c < channels; ++c)
                        {
                            int worst = WorstFrame(vectorRig.Output(c), plainRig.Output(c), 1024);
                            ASSERT_LT(worst, 0) << where << ", channel " << c << " frame " << worst << ": "
                                                << vectorRig.Output(c)[std::max(worst, 0)] << " against "
                                                << plainRig.Output(c)[std::max(worst, 0)];
                        }
                        for (size_t k = 0; k < vectorBank.state.size(); ++k)
                            ASSERT_NEAR(vectorBank.state[k], plainBank.state[k], 1e-5f)
                                << where << " state " << k;
                        for (size_t b = 0; b < 3; ++b)
                            for (size_t k = 0; k < 64; ++k)
                                ASSERT_NEAR(vectorBank.bandState[b][k], plainBank.bandState[b][k], 1e-5f)
                                    << where << " band " << b << " state " << k;
                    }
}

// Channels 0 and 1 of a module through the first section, on a filter
// class's records.
SectionJob PairJob(const ProcessingModule& module, Bank& bank, int32_t offset, int32_t count, bool replace)
{
    SectionJob job;
    job.inputs = module.inputs;
    job.outputs = module.outputs;
    job.channels = 2;
    job.offset = offset;
    job.count = count;
    job.replace = replace;
    job.sections[0] = {&bank.sections[0], bank.state.data(), 4, 0, 2};
    return job;
}

// A pair of channels through one section runs its own kernel (an SSE2
// build in the four-lane entry, an AVX build the loops take where the
// processor offers it); each must give the bytes the four-lane kernel gives
// those channels when a third one shares the call: outputs and histories,
// with tails of one to three frames, adding and in place, over two calls.
TEST(SectionLoops, PairOfChannelsMatchesTheFourLaneKernelBitForBit)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector unit";
    const std::vector<LoopCase> loops = AllLoops();
    // A form runs channels 0 and 1 of a rig: the loops' own choice, or one
    // build called directly on a filter class's records.
    std::vector<LoopCase> forms = {loops[0], loops[6]};
    forms.push_back({"SSE2 entry", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
                     {
                         sectionVectorKernels.kernel4[static_cast<int32_t>(SectionArrangement::ONE)](
                             PairJob(m, b, o, n, r), 0, 2);
                     }});
    if (sectionOneSectionPairAvx != nullptr && CpuOffersAvx())
        forms.push_back({"AVX build", [](const ProcessingModule& m, Bank& b, int32_t o, int32_t n, bool r)
                         { sectionOneSectionPairAvx(PairJob(m, b, o, n, r), 0); }});
    for (const LoopCase& form : forms)
        for (int32_t count : {32, 33, 34, 35, 1000})
            for (bool replace : {true, false})
                for (bool inPlace : {false, true})
                {
                    // The equaliser form keeps its histories in band 0; the
                    // others, and the three-channel reference, in the class
                    // records.
                    const LoopCase& reference = std::string(form.name) == loops[6].name ? loops[6] : loops[0];
                    const int32_t offset = count == 1000 ? 24 : 5;
                    Rig pairRig(2, inPlace, 13), wideRig(3, inPlace, 13);
                    Bank pairBank = Bank::Resonant(), wideBank = Bank::Resonant();
                    for (int pass = 0; pass < 2; ++pass)
                    {
                        RunLoop(form, pairRig, pairBank, offset, count, replace, true);
                        RunLoop(reference, wideRig, wideBank, offset, count, replace, true);
                    }
                    const std::string where = std::string(form.name) + " count " + std::to_string(count) +
                                              (replace ? " replace" : " add") + (inPlace ? " in place" : "");
                    for (int c = 0; c < 2; ++c)
                        ASSERT_EQ(std::memcmp(pairRig.Output(c), wideRig.Output(c), 1024 * sizeof(float)), 0)
                            << where << ", channel " << c;
                    // Records 0 and 1: one section's x1, x2, y1, y2 each.
                    for (size_t k = 0; k < 8; ++k)
                        ASSERT_EQ(pairBank.state[k], wideBank.state[k]) << where << " state " << k;
                    for (size_t k = 0; k < 8; ++k)
                        ASSERT_EQ(pairBank.bandState[0][k], wideBank.bandState[0][k]) << where << " band state " << k;
                }
}

struct GroupingCase
{
    int channels;
    int32_t count;
    bool threeBands;
    std::vector<int> plainChannels; // the channels the plain path takes
};

class Grouping : public testing::TestWithParam<GroupingCase>
{
};

// The plain path is deterministic in double precision, so a channel whose
// output is bit-identical to the forced plain run went through the plain
// path; the kernels round differently on noise. A channel left over after
// the groups of a one-section loop goes to the single-channel kernel; a mono
// stretch shorter than the vector path's minimum goes to the AVX2 block
// form where the processor offers it (else plain); the three-band equaliser
// has no kernels.
TEST_P(Grouping, ChannelsGoToKernelsInGroupsOfUpToFourWhileTwoRemain)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector unit";
    const GroupingCase& g = GetParam();
    const LoopCase loop = AllLoops()[g.threeBands ? 8 : 0];
    Rig vectorRig(g.channels, false, 5, 1.0f), plainRig(g.channels, false, 5, 1.0f);
    Bank vectorBank = Bank::Resonant(), plainBank = Bank::Resonant();
    RunLoop(loop, vectorRig, vectorBank, 0, g.count, true, true);
    RunLoop(loop, plainRig, plainBank, 0, g.count, true, false);
    const bool shortMonoBlockForm = !g.threeBands && g.channels == 1 && g.count < VECTOR_MIN_FRAMES &&
                                    sectionOneSectionBlockAvx2 != nullptr && CpuOffersAvx2Fma();
    for (int c = 0; c < g.channels; ++c)
    {
        const bool same = std::memcmp(vectorRig.Output(c), plainRig.Output(c),
                                      sizeof(float) * static_cast<size_t>(g.count)) == 0;
        const bool expectPlain =
            !shortMonoBlockForm &&
            std::find(g.plainChannels.begin(), g.plainChannels.end(), c) != g.plainChannels.end();
        EXPECT_EQ(same, expectPlain) << "channel " << c << " of " << g.channels << ", count " << g.count;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, Grouping,
                         testing::Values(GroupingCase{1, 64, false, {}}, GroupingCase{2, 64, false, {}},
                                         GroupingCase{3, 64, false, {}}, GroupingCase{5, 64, false, {}},
                                         GroupingCase{6, 64, false, {}}, GroupingCase{9, 64, false, {}},
                                         GroupingCase{1, 31, false, {0}},
                                         GroupingCase{3, 31, false, {0, 1, 2}},
                                         GroupingCase{3, 32, false, {}},
                                         GroupingCase{4, 64, true, {0, 1, 2, 3}}));

TEST(SectionLoops, TwoHalfBlocksEqualOneWholeBlockOnBothPaths)
{
    for (bool vector : {true, false})
        for (const LoopCase& loop : AllLoops())
        {
            Rig whole(4, false, 21), halves(4, false, 21);
            Bank wholeBank = Bank::Resonant(), halvesBank = Bank::Resonant();
            RunLoop(loop, whole, wholeBank, 0, 64, true, vector);
            RunLoop(loop, halves, halvesBank, 0, 32, true, vector);
            RunLoop(loop, halves, halvesBank, 32, 32, true, vector);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(std::memcmp(whole.Output(c), halves.Output(c), 64 * sizeof(float)), 0)
                    << loop.name << (vector ? " vector" : " plain") << " channel " << c;
            ASSERT_EQ(wholeBank.state, halvesBank.state) << loop.name;
            ASSERT_EQ(wholeBank.bandState, halvesBank.bandState) << loop.name;
        }
}

TEST(SectionLoops, AddingPutsTheResultOnTopOfTheOutput)
{
    for (bool vector : {true, false})
        for (const LoopCase& loop : AllLoops())
        {
            Rig replaced(3, false, 31), added(3, false, 31);
            added.out.Fill(0.5f);
            Bank replacedBank = Bank::Resonant(), addedBank = Bank::Resonant();
            RunLoop(loop, replaced, replacedBank, 0, 100, true, vector);
            RunLoop(loop, added, addedBank, 0, 100, false, vector);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 100; ++i)
                    ASSERT_NEAR(added.Output(c)[i], replaced.Output(c)[i] + 0.5f, 1e-5f)
                        << loop.name << (vector ? " vector" : " plain") << " channel " << c << " frame " << i;
        }
}

// Sections that are plain gains (a0 only) show where each loop puts its
// knee and its output level: 0.75 into gains 2, 3 and 5.
struct WiringCase
{
    int loop;
    float input;
    float expected;
};

class Wiring : public testing::TestWithParam<WiringCase>
{
};

TEST_P(Wiring, GainsKneeAndLevelSitWhereTheArrangementSays)
{
    for (bool vector : {true, false})
    {
        Bank bank;
        const float gains[3] = {2.0f, 3.0f, 5.0f};
        for (int s = 0; s < 3; ++s)
            bank.sections[static_cast<size_t>(s)].a0 = gains[s];
        bank.level = 0.5f;
        if (GetParam().input == 3.0f) // the knee alone: unit gains, no level
        {
            bank.sections[0].a0 = bank.sections[1].a0 = 1.0f;
            bank.level = 1.0f;
        }
        Rig rig(2, false, 1);
        rig.in.Fill(GetParam().input);
        RunLoop(AllLoops()[static_cast<size_t>(GetParam().loop)], rig, bank, 0, 32, true, vector);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(rig.Output(c)[31], GetParam().expected, 1e-5f)
                << AllLoops()[static_cast<size_t>(GetParam().loop)].name << (vector ? " vector" : " plain");
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, Wiring,
                         testing::Values(WiringCase{0, 0.75f, 1.5f},   // 2 x
                                         WiringCase{1, 0.75f, 1.95f},  // knee(1.5) = 1.3, x 3, x 0.5
                                         WiringCase{1, 3.0f, 2.2f},    // knee(3.0, 0.6) = 1 + 2 x 0.6
                                         WiringCase{2, 0.75f, 2.25f},  // knee(0.75) = 0.75, x 6, x 0.5
                                         WiringCase{3, 0.75f, 2.25f},  // x 6, x 0.5
                                         WiringCase{4, 0.75f, 3.75f},  // 2 x + 3 x
                                         WiringCase{5, 0.75f, 8.625f}, // knee(4.5, 0.7) = 3.45, x 5, x 0.5
                                         WiringCase{6, 0.75f, 1.5f}, WiringCase{7, 0.75f, 4.5f},
                                         WiringCase{8, 0.75f, 22.5f}));

// Where a knee follows a section, that section's feedback history holds the
// knee's output; a knee on the input is the first section's input history.
// One loud frame, then silence, through a feedback (b1 = 0.5) or a delay
// (a1 = 1) section shows which value was kept.
struct HistoryCase
{
    int loop;
    int kneeSection;   // the section whose history meets the knee
    bool inputHistory; // the section reads its input history (a1) rather than feeding back
    float second;      // output of the second frame
};

class KneeHistory : public testing::TestWithParam<HistoryCase>
{
};

TEST_P(KneeHistory, KeepsTheKneeOutput)
{
    for (bool vector : {true, false})
    {
        Bank bank;
        for (auto& s : bank.sections)
            s.a0 = 1.0f;
        SectionCoefficients& probe = bank.sections[static_cast<size_t>(GetParam().kneeSection)];
        if (GetParam().inputHistory)
        {
            probe.a0 = 0.0f;
            probe.a1 = 1.0f;
        }
        else
        {
            probe.b1 = 0.5f;
        }
        bank.level = 1.0f;
        Rig rig(2, false, 1);
        rig.in.Fill(0.0f);
        rig.in[0][0] = rig.in[1][0] = 4.0f;
        RunLoop(AllLoops()[static_cast<size_t>(GetParam().loop)], rig, bank, 0, 32, true, vector);
        EXPECT_NEAR(rig.Output(1)[1], GetParam().second, 1e-5f)
            << AllLoops()[static_cast<size_t>(GetParam().loop)].name << (vector ? " vector" : " plain");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, KneeHistory,
    testing::Values(
        // knee(4, 0.6) = 2.8 kept; 0.5 x 2.8 = 1.4 -> knee 1.24 (2.0 -> 1.6 if 4 were kept)
        HistoryCase{1, 0, false, 1.24f},
        // the input history holds knee(4, 0.6) = 2.8, not 4
        HistoryCase{2, 0, true, 2.8f},
        // knee(4, 0.7) = 3.1 kept; 1.55 -> knee 1.385 (2.0 -> 1.7 if 4 were kept)
        HistoryCase{5, 1, false, 1.385f}));

} // namespace
