// The vector bodies of the send-effect kernels (SendEffectKernels.h).

#include "engine/effects/SendEffectKernels.h"
#include "engine/effects/SendEffectScalar.h"

#include <emmintrin.h>

namespace
{

using namespace sendfx;

// Four Lagrange reads from one ring in four lanes, one position per lane.
// The four points of each lane are gathered straight into vectors: values
// stored one by one and read back as a vector would wait for the stores.
__m128 LagrangeRead4(const float* ring, __m128 r) noexcept
{
    constexpr int32_t m = MODULATED_RING_MASK;
    const __m128i n = _mm_cvttps_epi32(r);
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), n);
    auto points = [&](int32_t shift) noexcept
    {
        return _mm_setr_ps(ring[(index[0] + shift) & m], ring[(index[1] + shift) & m], ring[(index[2] + shift) & m],
                           ring[(index[3] + shift) & m]);
    };
    const __m128 xm2 = points(-2), xm1 = points(-1), x0 = points(0), xp1 = points(1);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 f = _mm_sub_ps(r, _mm_cvtepi32_ps(n));
    const __m128 a = _mm_add_ps(f, one);
    const __m128 b = _mm_sub_ps(a, one);
    const __m128 c = _mm_sub_ps(b, one);
    const __m128 d = _mm_sub_ps(c, one);
    const __m128 pm1 = _mm_mul_ps(_mm_mul_ps(xm1, a), c);
    const __m128 p0 = _mm_mul_ps(_mm_mul_ps(x0, a), b);
    const __m128 left = _mm_mul_ps(_mm_mul_ps(d, _mm_sub_ps(pm1, p0)), _mm_set1_ps(LAGRANGE_HALF));
    const __m128 pp1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xp1, a), b), c);
    const __m128 pm2 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xm2, b), c), d);
    const __m128 right = _mm_mul_ps(_mm_sub_ps(pp1, pm2), _mm_set1_ps(LAGRANGE_SIXTH));
    return _mm_add_ps(left, right);
}

void ChorusVector(ChorusPass& p) noexcept
{
    // Every read must stay behind the four frames written ahead of it.
    for (int32_t tap = 0; tap < 2; ++tap)
        if (!(p.depth >= 0.0 && p.depth < 0.999 * p.delays[tap] && p.delays[tap] + p.depth + 8.0 <= MODULATED_RING_FRAMES))
        {
            ChorusPlain(p);
            return;
        }
    SineLfo& first = *p.lfos[0];
    SineLfo& second = *p.lfos[1];
    float s1 = first.sine, c1 = first.cosine;
    float s2 = second.sine, c2 = second.cosine;
    float m1 = *p.smoothers[0], m2 = *p.smoothers[1];
    int32_t w = p.writePosition;
    int32_t i = 0;
    for (; i + 4 <= p.frames; i += 4)
    {
        float positions1[4], positions2[4];
        for (int32_t k = 0; k < 4; ++k)
        {
            p.ring[(w + k) & MODULATED_RING_MASK] = p.input[i + k];
            positions1[k] = TapPosition(p.base[0], i + k, p.depth, StepLfo(s1, c1, first.rotation));
            positions2[k] = TapPosition(p.base[1], i + k, p.depth, StepLfo(s2, c2, second.rotation));
        }
        alignas(16) float y1[4], y2[4];
        _mm_store_ps(y1, LagrangeRead4(p.ring, _mm_setr_ps(positions1[0], positions1[1], positions1[2], positions1[3])));
        _mm_store_ps(y2, LagrangeRead4(p.ring, _mm_setr_ps(positions2[0], positions2[1], positions2[2], positions2[3])));
        for (int32_t k = 0; k < 4; ++k)
        {
            m1 = Smooth(m1, y1[k]);
            m2 = Smooth(m2, y2[k]);
            p.output[i + k] = m1 + m2;
        }
        w = (w + 4) & MODULATED_RING_MASK;
    }
    first.sine = s1;
    first.cosine = c1;
    second.sine = s2;
    second.cosine = c2;
    *p.smoothers[0] = m1;
    *p.smoothers[1] = m2;
    if (i < p.frames)
    {
        ChorusPass rest = p;
        rest.input += i;
        rest.output += i;
        rest.writePosition = w;
        rest.base[0] += static_cast<float>(i);
        rest.base[1] += static_cast<float>(i);
        rest.frames = p.frames - i;
        ChorusPlain(rest);
    }
}

// The fixed reduction order of CombTree over two four-lane groups.
float Tree(__m128 low, __m128 high) noexcept
{
    const __m128 v = _mm_add_ps(low, high);
    const __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1))));
}

void ReverbCombsVector(ReverbCombPass& p) noexcept
{
    constexpr int32_t m = REVERB_RING_MASK;
    const __m128 weight = _mm_set1_ps(p.weight);
    const __m128 keep = _mm_set1_ps(1.0f - p.weight);
    const __m128 feedback = _mm_set1_ps(p.feedback);
    const __m128 offset = _mm_set1_ps(STATE_OFFSET);
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 stateLow = _mm_loadu_ps(p.states);
    __m128 stateHigh = _mm_loadu_ps(p.states + 4);
    float* const* rings = p.rings;
    int32_t* w = p.writePositions;
    int32_t r = p.readPosition;
    for (int32_t i = 0; i < p.frames; ++i)
    {
        const __m128 x0 = _mm_set1_ps(p.input[i]);
        const __m128 outLow = _mm_setr_ps(rings[0][r], rings[1][r], rings[2][r], rings[3][r]);
        const __m128 outHigh = _mm_setr_ps(rings[4][r], rings[5][r], rings[6][r], rings[7][r]);
        stateLow = _mm_add_ps(_mm_add_ps(_mm_mul_ps(weight, outLow), _mm_mul_ps(keep, stateLow)), offset);
        stateHigh = _mm_add_ps(_mm_add_ps(_mm_mul_ps(weight, outHigh), _mm_mul_ps(keep, stateHigh)), offset);
        alignas(16) float into[8];
        _mm_store_ps(into, _mm_add_ps(_mm_mul_ps(stateLow, feedback), x0));
        _mm_store_ps(into + 4, _mm_add_ps(_mm_mul_ps(stateHigh, feedback), x0));
        for (int32_t j = 0; j < ReverbCombPass::COMBS; ++j)
        {
            rings[j][w[j]] = into[j];
            w[j] = (w[j] + 1) & m;
        }
        p.sum[i] = Tree(outLow, outHigh);
        p.level[i] =
            std::fabs(p.input[i]) + Tree(_mm_and_ps(outLow, magnitudeMask), _mm_and_ps(outHigh, magnitudeMask));
        r = (r + 1) & m;
    }
    _mm_storeu_ps(p.states, stateLow);
    _mm_storeu_ps(p.states + 4, stateHigh);
}

void ReverbAllpassVector(ReverbAllpassPass& p) noexcept
{
    constexpr int32_t m = REVERB_RING_MASK;
    const int32_t distance = (p.writePosition - p.readPosition) & m;
    if (distance != 0 && distance < 4)
    {
        ReverbAllpassPlain(p);
        return;
    }
    const __m128 gain = _mm_set1_ps(p.gain);
    const __m128 negativeGain = _mm_set1_ps(-p.gain);
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int32_t i = 0;
    while (i < p.frames)
    {
        const int32_t r = (p.readPosition + i) & m;
        const int32_t w = (p.writePosition + i) & m;
        if (i + 4 > p.frames || r + 4 > REVERB_RING_FRAMES || w + 4 > REVERB_RING_FRAMES)
        {
            // A run that wraps or the block's last frames: one frame.
            ReverbAllpassFrames(p, i, i + 1);
            ++i;
            continue;
        }
        const __m128 x = _mm_loadu_ps(p.signal + i);
        const __m128 b = _mm_loadu_ps(p.ring + r);
        const __m128 y = _mm_add_ps(_mm_mul_ps(negativeGain, x), b);
        _mm_storeu_ps(p.ring + w, _mm_add_ps(x, _mm_mul_ps(gain, y)));
        _mm_storeu_ps(p.level + i, _mm_add_ps(_mm_loadu_ps(p.level + i), _mm_and_ps(b, magnitudeMask)));
        _mm_storeu_ps(p.signal + i, y);
        i += 4;
    }
    p.writePosition = (p.writePosition + p.frames) & m;
}

} // namespace

const SendEffectKernels sendEffectVectorKernels = {&ChorusVector, &ReverbCombsVector, &ReverbAllpassVector};
