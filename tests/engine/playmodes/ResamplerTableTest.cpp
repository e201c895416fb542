// The resampler table: chosen once from the processor, forceable to the plain
// path, and complete on both paths.

#include "engine/playmodes/Resamplers.h"

#include <gtest/gtest.h>

namespace
{
bool Complete(const FormatResamplers& s)
{
    return s.cubicConstant && s.cubicModulated && s.cubicConstantReverse && s.cubicModulatedReverse &&
           s.kernelConstant && s.kernelModulated && s.kernelConstantReverse && s.kernelModulatedReverse &&
           s.copyForward && s.readStreamConstant && s.readStreamModulated && s.copyRingBlock;
}

TEST(ResamplerTable, SelectionFollowsTheProcessorAndCanBeForcedPlain)
{
    const ResamplerTable* vector = VectorResamplers();
    EXPECT_EQ(vector != nullptr, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    // Selected before main.
    EXPECT_EQ(&ResampleKernels(), vector ? vector : &PlainResamplers());

    SelectResampleKernels(ResamplerPath::PLAIN);
    EXPECT_EQ(&ResampleKernels(), &PlainResamplers());
    EXPECT_FALSE(ResampleKernels().vector);
    SelectResampleKernels(ResamplerPath::AUTO);
    EXPECT_EQ(&ResampleKernels(), vector ? vector : &PlainResamplers());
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
        EXPECT_EQ(v.cubicConstantReverse, plain.For(format).cubicConstantReverse);
        EXPECT_EQ(v.kernelModulatedReverse, plain.For(format).kernelModulatedReverse);
        EXPECT_NE(v.cubicConstant, plain.For(format).cubicConstant);
    }
    // Each format has its own readers.
    EXPECT_NE(plain.For(SampleFormat::INT16).cubicConstant, plain.For(SampleFormat::FLOAT32).cubicConstant);
}
} // namespace
