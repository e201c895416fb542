// The three-band equaliser's pair kernel with fused multiply-adds (AVX2 and
// FMA): two channels of a plain chain of sections, one channel per lane of
// a double vector: the pair kernel (SectionPairKernel.h) as SSE2 runs
// them, the plain path's operations in its order.
//
// Every coefficient is a float, and so is every history the sums take (the
// plain path keeps them rounded to float), and so is the first section's
// input. The product of two floats is exact in double precision (48
// significant bits of 53, and no float product leaves the double range), so
// a multiply-add of such a product rounds once where the multiply and the
// add would have rounded only at the add: the same bits. Only the first
// term of a later section, a0 times the unrounded double output of the
// section before, keeps its own multiply. The chain's recursion waits on
// the feedback terms, and each fused step takes one rounding off that wait.
#include "engine/dsp/SectionLoops.h"

#if defined(__AVX2__) && defined(__FMA__)
#include "engine/dsp/SectionPairKernel.h"

#include <immintrin.h>

namespace
{

// A section's sum with fused multiply-adds: the first product (a0 times a
// later section's unrounded input) rounds on its own, each further product
// of two floats is exact and rounds only with its add.
struct FusedSum
{
    static __m128d Of(__m128d a0, __m128d v, __m128d a1, __m128d x1, __m128d a2, __m128d x2, __m128d b1,
                      __m128d y1, __m128d b2, __m128d y2) noexcept
    {
        __m128d y = _mm_mul_pd(a0, v);
        y = _mm_fmadd_pd(a1, x1, y);
        y = _mm_fmadd_pd(a2, x2, y);
        y = _mm_fmadd_pd(b1, y1, y);
        return _mm_fmadd_pd(b2, y2, y);
    }
};

} // namespace

const SectionKernel4 sectionChain3PairsFma = &sectionpair::KernelExactPairs<SectionArrangement::CHAIN_3, FusedSum>;

#else

const SectionKernel4 sectionChain3PairsFma = nullptr;

#endif
