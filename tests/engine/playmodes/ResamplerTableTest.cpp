// The resampler table: chosen by the processor and the engine's vector-path
// switch, forceable to the plain path, and complete on both paths.

#include "engine/playmodes/Resamplers.h"

#include "engine/base/VectorPath.h"

#include <gtest/gtest.h>

namespace
{
// Checks which resampler table is selected and whether each table is filled. A null reader pointer
// counts as false, so one empty entry makes a format's set incomplete. The selection test compares
// table addresses before, during and after the plain path is forced; the other walks the formats
// and compares reader addresses between the tables.
bool Complete(const FormatResamplers& s)
{
    return s.cubicConstant && s.cubicModulated && s.cubicSteady && s.cubicSteadyLoop &&
           s.cubicConstantReverse && s.cubicModulatedReverse && s.kernelConstant && s.kernelModulated &&
           s.kernelConstantReverse && s.kernelModulatedReverse && s.copyForward && s.readStreamConstant &&
           s.readStreamModulated && s.copyRingBlock;
}

TEST(ResamplerTable, SelectionFollowsTheProcessorAndTheVectorPathSwitch)
{
    const ResamplerTable* vector = VectorResamplers();
    EXPECT_EQ(vector != nullptr, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    // The switch may already be off when the test starts, so the expected table depends on it as
    // well as on the processor.
    EXPECT_EQ(&ResampleKernels(), vector && VectorPathEnabled() ? vector : &PlainResamplers());
    {
        ScopedPlainPath plain;
        EXPECT_EQ(&ResampleKernels(), &PlainResamplers());
        EXPECT_FALSE(ResampleKernels().vector);
    }
    // Leaving the block must bring back the earlier selection.
    EXPECT_EQ(&ResampleKernels(), vector && VectorPathEnabled() ? vector : &PlainResamplers());
}

TEST(ResamplerTable, BothPathsAreCompleteAndShareTheScalarOnlyReaders)
{
    const ResamplerTable& plain = PlainResamplers();
    const ResamplerTable* vector = VectorResamplers();
    for (SampleFormat format : {SampleFormat::INT16, SampleFormat::INT24, SampleFormat::FLOAT32})
    {
        EXPECT_TRUE(Complete(plain.For(format)));
        if (!vector)
            continue;
        const FormatResamplers& v = vector->For(format);
        EXPECT_TRUE(Complete(v));
        // Equal addresses show that both tables hold the same scalar function.
        EXPECT_EQ(v.cubicConstantReverse, plain.For(format).cubicConstantReverse);
        EXPECT_EQ(v.kernelModulatedReverse, plain.For(format).kernelModulatedReverse);
        // Guards against a vector table filled with plain readers.
        EXPECT_NE(v.cubicConstant, plain.For(format).cubicConstant);
    }
    // Each format has its own readers.
    EXPECT_NE(plain.For(SampleFormat::INT16).cubicConstant, plain.For(SampleFormat::FLOAT32).cubicConstant);
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor: the vector table was not checked";
}
} // namespace
