#include "engine/dsp/GainStageKernels.h"

#include "engine/base/VectorPath.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using dsptest::Channels;

// Every constant gain stage the vector path may run (the four-wide one, and
// the AVX one where the processor offers it) gives the plain stage's bytes:
// whole groups and the frames past them, replacing and adding, in place and
// from another buffer, on buffers off the 16- and 32-byte grid.
TEST(GainStageKernels, ConstantGainStagesGiveThePlainBytes)
{
    std::vector<std::pair<const char*, GainStageApplyGain>> stages = {
        {"four-wide", gainStageVectorKernels.applyGain}, {"chosen", gainStageChosenKernels.applyGain}};
    if (gainStageApplyGainAvx != nullptr && CpuOffersAvx())
        stages.emplace_back("AVX", gainStageApplyGainAvx);
    Channels noise(2);
    noise.FillNoise(7);
    for (const auto& [name, stage] : stages)
        for (int32_t count : {0, 1, 3, 7, 8, 9, 12, 15, 16, 17, 1000, 1020})
            for (int32_t shift : {0, 1, 3})
                for (float gain : {1.0f, 0.3f, -2.5f})
                    for (bool replace : {true, false})
                        for (bool inPlace : {false, true})
                        {
                            Channels got(2), want(2);
                            got.CopyFrom(noise);
                            want.CopyFrom(noise);
                            float* gotDst = got[0] + shift;
                            float* wantDst = want[0] + shift;
                            const float* gotSrc = inPlace ? gotDst : got[1] + shift;
                            const float* wantSrc = inPlace ? wantDst : want[1] + shift;
                            stage(gotDst, gotSrc, gain, count, replace);
                            gainStagePlainKernels.applyGain(wantDst, wantSrc, gain, count, replace);
                            const std::string where = std::string(name) + " count " + std::to_string(count) +
                                                      " shift " + std::to_string(shift) + " gain " +
                                                      std::to_string(gain) + (replace ? " replace" : " add") +
                                                      (inPlace ? " in place" : "");
                            // The whole buffers: frames past `count` stay.
                            for (int c = 0; c < 2; ++c)
                                ASSERT_EQ(std::memcmp(got[c], want[c], sizeof(float) * 1024), 0)
                                    << where << ", buffer " << c;
                        }
}

} // namespace
