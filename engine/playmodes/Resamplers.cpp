/*
 * Builds the two reader tables at compile time and chooses between them at run time. PlainSet and
 * VectorSet fill one row of function pointers per storage format, and a table is three such rows
 * plus a bit-pattern scan. The ring wrappers carry their table's address as a template argument,
 * so a ring read started from one table fetches its block readers from that same table.
 * ResampleKernels asks VectorResamplers first and falls back to the plain table.
 */
#include "engine/playmodes/Resamplers.h"

#include "engine/playmodes/CubicResampler.h"
#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/ResampleAvx2.h"
#include "engine/playmodes/RingReader.h"

#include "engine/base/VectorPath.h"

#include <cstring>

namespace
{
// The rows hold wrappers that name these tables, and the tables are built from the rows, so both
// need declaring before either is defined.
extern const ResamplerTable PLAIN_TABLE;
extern const ResamplerTable VECTOR_TABLE;

// The ring readers of a table hand their contiguous parts to the block readers
// of that same table.
template <class F, const ResamplerTable* TABLE>
void RingConstantOf(SampleReadSlot& slot, const SincTable* above, const SincTable* below,
                    KernelWorkBuffers& work, float* out, float& position, float step, int32_t& remaining,
                    int32_t limit) noexcept
{
    ReadStreamConstant<F>(TABLE->For(F::FORMAT), slot, above, below, work, out, position, step, remaining,
                          limit);
}

template <class F, const ResamplerTable* TABLE>
void RingModulatedOf(SampleReadSlot& slot, const SincTable* above, const SincTable* below,
                     KernelWorkBuffers& work, float* out, const float* pitch, float& position, float factor,
                     int32_t& remaining, int32_t limit) noexcept
{
    ReadStreamModulated<F>(TABLE->For(F::FORMAT), slot, above, below, work, out, pitch, position, factor,
                           remaining, limit);
}

template <class F, const ResamplerTable* TABLE>
void RingCopyOf(SampleReadSlot& slot, float* out, int32_t& position, int32_t& remaining,
                int32_t limit) noexcept
{
    CopyRingBlock<F>(TABLE->For(F::FORMAT), slot, out, position, remaining, limit);
}

template <class F> constexpr FormatResamplers PlainSet() noexcept
{
    // The entries are positional. cubicConstant, cubicSteady and cubicConstantReverse share one
    // function type, so swapping them would still compile and select the wrong reader.
    return {
        &ResampleCubicConstantScalar<F>,
        &ResampleCubicScalar<F>,
        &ResampleCubicSteadyScalar<F>,
        &ResampleCubicSteadyLoopScalar<F>,
        &ResampleCubicConstantReverseScalar<F>,
        &ResampleCubicReverseScalar<F>,
        &ResampleKernelConstantScalar<F>,
        &ResampleKernelScalar<F>,
        &ResampleKernelConstantReverseScalar<F>,
        &ResampleKernelReverseScalar<F>,
        &CopyForward<F>,
        &RingConstantOf<F, &PLAIN_TABLE>,
        &RingModulatedOf<F, &PLAIN_TABLE>,
        &RingCopyOf<F, &PLAIN_TABLE>,
    };
}

template <class F> constexpr FormatResamplers VectorSet() noexcept
{
    return {
        &ResampleCubicConstantAvx2<F>,
        &ResampleCubicModulatedAvx2<F>,
        &ResampleCubicSteadyAvx2<F>,
        &ResampleCubicSteadyLoopAvx2<F>,
        &ResampleCubicConstantReverseScalar<F>,
        &ResampleCubicReverseScalar<F>,
        &ResampleKernelConstantAvx2<F>,
        &ResampleKernelModulatedAvx2<F>,
        &ResampleKernelConstantReverseScalar<F>,
        &ResampleKernelReverseScalar<F>,
        &CopyForwardAvx2<F>,
        &RingConstantOf<F, &VECTOR_TABLE>,
        &RingModulatedOf<F, &VECTOR_TABLE>,
        &RingCopyOf<F, &VECTOR_TABLE>,
    };
}

bool SameBitsPlain(const float* values, int32_t count) noexcept
{
    uint32_t first;
    std::memcpy(&first, values, sizeof first);
    // Differences are collected without an early exit: 1.0f, 1.0f, 0.5f gives 0x3F800000 ^
    // 0x3F000000 = 0x00800000, hence false. With count 1 the loop is skipped and the answer is
    // true.
    uint32_t differ = 0;
    for (int32_t k = 1; k < count; ++k)
    {
        uint32_t v;
        std::memcpy(&v, values + k, sizeof v);
        differ |= v ^ first;
    }
    return differ == 0;
}

constexpr ResamplerTable PLAIN_TABLE{
    {PlainSet<SampleInt16>(), PlainSet<SampleInt24>(), PlainSet<SampleFloat32>()}, &SameBitsPlain, false};
constexpr ResamplerTable VECTOR_TABLE{
    {VectorSet<SampleInt16>(), VectorSet<SampleInt24>(), VectorSet<SampleFloat32>()}, &SameBitsAvx2, true};

// The rows above are written in INT16, INT24, FLOAT32 order while For() indexes them by
// FormatSlot, so renumbering the formats must fail the build.
static_assert(FormatSlot(SampleFormat::INT16) == 0 && FormatSlot(SampleFormat::INT24) == 1 &&
              FormatSlot(SampleFormat::FLOAT32) == 2);
} // namespace

const ResamplerTable& ResampleKernels() noexcept
{
    const ResamplerTable* vector = VectorResamplers();
    return vector && VectorPathEnabled() ? *vector : PLAIN_TABLE;
}

const ResamplerTable& PlainResamplers() noexcept
{
    return PLAIN_TABLE;
}

// The processor is queried on the first call only; C++ makes the initialisation of the function
// static thread-safe.
const ResamplerTable* VectorResamplers() noexcept
{
    // The vector bodies use AVX2 and FMA.
    static const bool available = CpuOffersAvx2Fma();
    return available ? &VECTOR_TABLE : nullptr;
}
