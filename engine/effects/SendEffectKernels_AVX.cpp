// The reverb network eight frames a step (AVX), over the shared lane body
// (ReverbNetworkLanes.h), and the chorus two frames a step. No fused
// multiply-add: each product rounds on its own, as on the plain path.
#include "engine/effects/SendEffectKernels.h"

#if defined(__AVX__)
#include "engine/base/FloatLanes.h"
#include "engine/dsp/SineLfo.h"
#include "engine/effects/ReverbNetworkLanes.h"

#include <immintrin.h>

#include <cstring>
#include <type_traits>

namespace
{

// Eight frames a step, the eight combs in one group.
struct AvxNetworkLanes : AvxFloatLanes
{
    static constexpr int32_t GROUPS = 1;

    static V Magnitude(V v) noexcept { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }

    // Transposes the 4 x 4 blocks of both 128-bit halves: row k of a half
    // becomes its column k.
    static void TransposeHalves(V& a, V& b, V& c, V& d) noexcept
    {
        const V t0 = _mm256_unpacklo_ps(a, b);
        const V t1 = _mm256_unpackhi_ps(a, b);
        const V t2 = _mm256_unpacklo_ps(c, d);
        const V t3 = _mm256_unpackhi_ps(c, d);
        a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }

    // out[j]: comb j's eight frames. As frames, frames[0][k] holds frame k
    // of the eight combs (comb j in lane j): the 8 x 8 transpose of out,
    // 4 x 4 within the halves, then the halves of combs 0 to 3 and of combs
    // 4 to 7 put together.
    static void CombFrames(const V* out, V (*frames)[8]) noexcept
    {
        V low[4] = {out[0], out[1], out[2], out[3]};
        V high[4] = {out[4], out[5], out[6], out[7]};
        TransposeHalves(low[0], low[1], low[2], low[3]);
        TransposeHalves(high[0], high[1], high[2], high[3]);
        V* f = frames[0];
        for (int32_t k = 0; k < 4; ++k)
        {
            f[k] = _mm256_permute2f128_ps(low[k], high[k], 0x20);
            f[k + 4] = _mm256_permute2f128_ps(low[k], high[k], 0x31);
        }
    }

    static void StoreCombs(float* const* rings, int32_t at, V (*frames)[8]) noexcept
    {
        for (int32_t half = 0; half < 2; ++half)
        {
            V* f = frames[0] + 4 * half;
            const int32_t from = at + 4 * half;
            TransposeHalves(f[0], f[1], f[2], f[3]);
            for (int32_t j = 0; j < 4; ++j)
            {
                _mm_storeu_ps(rings[j] + from, _mm256_castps256_ps128(f[j]));
                _mm_storeu_ps(rings[j + 4] + from, _mm256_extractf128_ps(f[j], 1));
            }
        }
    }
};


// The cubic of Lagrange (SendEffectScalar.h) on eight lanes, in its order
// of operations.
__m256 Lagrange8(__m256 xm2, __m256 xm1, __m256 x0, __m256 xp1, __m256 f) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 a = _mm256_add_ps(f, one);
    const __m256 b = _mm256_sub_ps(a, one);
    const __m256 c = _mm256_sub_ps(b, one);
    const __m256 d = _mm256_sub_ps(c, one);
    const __m256 pm1 = _mm256_mul_ps(_mm256_mul_ps(xm1, a), c);
    const __m256 p0 = _mm256_mul_ps(_mm256_mul_ps(x0, a), b);
    const __m256 left = _mm256_mul_ps(_mm256_mul_ps(d, _mm256_sub_ps(pm1, p0)), _mm256_set1_ps(sendfx::LAGRANGE_HALF));
    const __m256 pp1 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(xp1, a), b), c);
    const __m256 pm2 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(xm2, b), c), d);
    const __m256 right = _mm256_mul_ps(_mm256_sub_ps(pp1, pm2), _mm256_set1_ps(sendfx::LAGRANGE_SIXTH));
    return _mm256_add_ps(left, right);
}

// The frames of a chorus block at which a read's four points may wrap round
// the ring's end, as zones of frames sorted by their first frame (each zone
// from `first` to `last`, both included, within the block). A tap at base b
// reads frame i at fl (b + i + depth x s); its points wrap when the read
// position's whole part is -1, 0 or 1 modulo the ring length. The LFO
// rotation s' = s - k c, c' = c + k s' keeps s^2 + c^2 - k s c, so over any
// number of steps |s| stays within sqrt ((s^2 + c^2) / (1 - |k| / 2)),
// below 1.16 (|s| + |c|) for |k| <= 1/2 (rounding moves it by far less in
// a block). With |s| <= 1.25 (|s| + |c|) of the block's first state, a
// read lies at most reach = depth x that bound, plus the float rounding of
// the position, from b + i; a zone holds every frame i whose b + i lies
// within reach + 2 of a wrapping whole part. Outside the zones a read's
// whole part lies 4 to 4091 frames into the lap of the ring its nominal
// position b + i lies in, and a run of frames outside them stays in one
// lap. A faster LFO, or a reach not below the ring length, makes the whole
// block one zone.
struct ChorusWrapZones
{
    static constexpr int32_t MOST = 2 * 5;

    int32_t count = 0;
    int32_t first[MOST] = {};
    int32_t last[MOST] = {};

    explicit ChorusWrapZones(const ChorusPass& p) noexcept
    {
        constexpr int32_t RING = sendfx::MODULATED_RING_FRAMES;
        double bound = 0.0;
        bool slow = true;
        for (int32_t c = 0; c < p.channels; ++c)
            for (int32_t t = 0; t < 2; ++t)
            {
                const SineLfo& lfo = *p.lfos[c][t];
                const double s = lfo.sine < 0.0f ? -lfo.sine : lfo.sine;
                const double k = lfo.rotation < 0.0f ? -lfo.rotation : lfo.rotation;
                const double co = lfo.cosine < 0.0f ? -lfo.cosine : lfo.cosine;
                bound = s + co > bound ? s + co : bound;
                slow = slow && k <= 0.5;
            }
        const double reach = p.depth * 1.25 * bound;
        if (!slow || !(reach >= 0.0 && reach < RING))
        {
            Add(0, p.frames - 1);
            return;
        }
        const auto margin = static_cast<int32_t>(reach) + 3;
        for (int32_t t = 0; t < 2; ++t)
        {
            const auto b = static_cast<int32_t>(p.base[t]);
            for (int32_t q = 0; q <= 4; ++q)
            {
                const int32_t from = q * RING - 1 - margin - b;
                const int32_t to = q * RING + 1 + margin - b;
                Add(from > 0 ? from : 0, to < p.frames - 1 ? to : p.frames - 1);
            }
        }
    }

    // Keeps the zones sorted by their first frame; drops an empty one.
    void Add(int32_t from, int32_t to) noexcept
    {
        if (from > to)
            return;
        int32_t z = count++;
        for (; z > 0 && first[z - 1] > from; --z)
        {
            first[z] = first[z - 1];
            last[z] = last[z - 1];
        }
        first[z] = from;
        last[z] = to;
    }
};

// The chorus two frames a step: lanes 0 and 1 channel 0's two taps, lanes 2
// and 3 channel 1's (or copies of channel 0's, whose results are dropped),
// lanes 4 to 7 the same for the second frame. The LFO steps and the
// smoothers go frame by frame on four lanes; the read positions, the
// points and the Lagrange reads of both frames on eight. Both frames are
// written into the ring before the first frame's reads, so a step needs
// every read to stay behind the frame written after it: taps with 0 <=
// depth < delay and delay + depth + 8 <= the ring length (ChorusAvx checks
// this; anything else, and a last odd frame, goes to the SSE2 body). With
// PREWRITTEN the whole block is in the ring already (see ChorusAvx), and the
// steps write nothing there; they then go two at a time, and the four
// frames' sums of each channel are stored as one vector. Those four-frame
// steps test whether a read's points wrap round the ring's end only inside
// the block's wrap zones (ChorusWrapZones); elsewhere each read's four
// points are one run.
template <bool PREWRITTEN> void ChorusAvxSteps(ChorusPass& p) noexcept
{
    constexpr int32_t m = sendfx::MODULATED_RING_MASK;
    const int32_t second = p.channels > 1 ? 1 : 0;
    SineLfo* const lfos[4] = {p.lfos[0][0], p.lfos[0][1], p.lfos[second][0], p.lfos[second][1]};
    float* const rings[4] = {p.rings[0], p.rings[0], p.rings[second], p.rings[second]};
    const float* in0 = p.inputs[0];
    const float* in1 = p.inputs[second];
    float* out0 = p.outputs[0];
    // A single channel's copies write their sums to a sink.
    float sink = 0.0f;
    float* out1 = second != 0 ? p.outputs[1] : &sink;
    const int32_t step1 = second;

    __m128 sine = _mm_setr_ps(lfos[0]->sine, lfos[1]->sine, lfos[2]->sine, lfos[3]->sine);
    __m128 cosine = _mm_setr_ps(lfos[0]->cosine, lfos[1]->cosine, lfos[2]->cosine, lfos[3]->cosine);
    const __m128 rotation = _mm_setr_ps(lfos[0]->rotation, lfos[1]->rotation, lfos[2]->rotation, lfos[3]->rotation);
    __m128 smoothed = _mm_setr_ps(*p.smoothers[0][0], *p.smoothers[0][1], *p.smoothers[second][0],
                                  *p.smoothers[second][1]);
    const __m128 offset = _mm_set1_ps(sendfx::STATE_OFFSET);
    const __m128 smoothing = _mm_set1_ps(sendfx::CHORUS_SMOOTHING);
    const __m256d depth = _mm256_set1_pd(p.depth);
    const __m256d oneFrame = _mm256_set1_pd(1.0);
    const __m256d twoFrames = _mm256_set1_pd(2.0);
    // base + i per lane of the step's first frame, exact in double precision.
    const auto base0 = static_cast<double>(p.base[0]);
    const auto base1 = static_cast<double>(p.base[1]);
    __m256d tapFrames = _mm256_setr_pd(base0, base1, base0, base1);
    const __m128i two = _mm_set1_epi32(2);
    const __m128i mask = _mm_set1_epi32(m);
    const __m128i lastRun = _mm_set1_epi32(m - 3);

    // The LFO steps of a step's two frames and the Lagrange reads of both:
    // frame i's four taps in the low half, frame i + 1's in the high half.
    // Outside the wrap zones: 2 + the ring length x the laps each tap's
    // positions lie ahead of the ring's start (see ChorusWrapZones).
    __m128i bias = two;

    // CHECKED: some read of the step may wrap round the ring's end.
    auto readStep = [&](auto checked) noexcept
    {
        constexpr bool CHECKED = decltype(checked)::value;
        sine = _mm_sub_ps(sine, _mm_mul_ps(rotation, cosine));
        cosine = _mm_add_ps(cosine, _mm_mul_ps(rotation, sine));
        const __m128 sine0 = sine;
        sine = _mm_sub_ps(sine, _mm_mul_ps(rotation, cosine));
        cosine = _mm_add_ps(cosine, _mm_mul_ps(rotation, sine));
        const __m128 r0 = _mm256_cvtpd_ps(_mm256_add_pd(tapFrames, _mm256_mul_pd(depth, _mm256_cvtps_pd(sine0))));
        const __m128 r1 = _mm256_cvtpd_ps(
            _mm256_add_pd(_mm256_add_pd(tapFrames, oneFrame), _mm256_mul_pd(depth, _mm256_cvtps_pd(sine))));
        tapFrames = _mm256_add_pd(tapFrames, twoFrames);
        const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(r0), r1, 1);

        const __m256i n = _mm256_cvttps_epi32(r);
        const __m256 f = _mm256_sub_ps(r, _mm256_cvtepi32_ps(n));
        // Outside the wrap zones, n - 2 modulo the ring length is n less
        // the run's bias.
        const __m128i first0 = CHECKED ? _mm_and_si128(_mm_sub_epi32(_mm256_castsi256_si128(n), two), mask)
                                       : _mm_sub_epi32(_mm256_castsi256_si128(n), bias);
        const __m128i first1 = CHECKED ? _mm_and_si128(_mm_sub_epi32(_mm256_extractf128_si256(n, 1), two), mask)
                                       : _mm_sub_epi32(_mm256_extractf128_si256(n, 1), bias);
        // Unsigned: the positions lie in the ring, and so index it without
        // a sign extension.
        alignas(16) uint32_t at[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), first0);
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), first1);
        __m256 xm2, xm1, x0, xp1;
        if (!CHECKED ||
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(first0, lastRun), _mm_cmpgt_epi32(first1, lastRun))) == 0)
        {
            // Each tap's four points in a row: one load per lane and frame,
            // then turned into the points' vectors in both halves.
            __m256 q[4];
            for (int32_t l = 0; l < 4; ++l)
                q[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rings[l] + at[l])),
                                            _mm_loadu_ps(rings[l] + at[4 + l]), 1);
            AvxNetworkLanes::TransposeHalves(q[0], q[1], q[2], q[3]);
            xm2 = q[0];
            xm1 = q[1];
            x0 = q[2];
            xp1 = q[3];
        }
        else
        {
            alignas(32) float points[4][8];
            for (int32_t lane = 0; lane < 8; ++lane)
                for (int32_t k = 0; k < 4; ++k)
                    points[k][lane] = rings[lane & 3][(at[lane] + static_cast<uint32_t>(k)) & m];
            xm2 = _mm256_load_ps(points[0]);
            xm1 = _mm256_load_ps(points[1]);
            x0 = _mm256_load_ps(points[2]);
            xp1 = _mm256_load_ps(points[3]);
        }
        return Lagrange8(xm2, xm1, x0, xp1, f);
    };
    // One frame's smoothers from its four reads.
    auto smooth = [&](__m128 y) noexcept
    { smoothed = _mm_add_ps(_mm_add_ps(offset, smoothed), _mm_mul_ps(_mm_sub_ps(y, smoothed), smoothing)); };

    int32_t w = p.writePosition;
    int32_t i = 0;
    if constexpr (PREWRITTEN)
    {
        auto fourFrames = [&](auto checked) noexcept
        {
            const __m256 ya = readStep(checked);
            const __m256 yb = readStep(checked);
            smooth(_mm256_castps256_ps128(ya));
            const __m128 s0 = smoothed;
            smooth(_mm256_extractf128_ps(ya, 1));
            const __m128 s1 = smoothed;
            smooth(_mm256_castps256_ps128(yb));
            const __m256 s02 = _mm256_insertf128_ps(_mm256_castps128_ps256(s0), smoothed, 1);
            smooth(_mm256_extractf128_ps(yb, 1));
            const __m256 s13 = _mm256_insertf128_ps(_mm256_castps128_ps256(s1), smoothed, 1);
            // Tap 1 + tap 2 of each channel and frame: frames 0 and 1 low,
            // 2 and 3 high, channel 0 in the even lanes.
            const __m256 sums = _mm256_add_ps(_mm256_shuffle_ps(s02, s13, _MM_SHUFFLE(2, 0, 2, 0)),
                                              _mm256_shuffle_ps(s02, s13, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128 low = _mm256_castps256_ps128(sums);
            const __m128 high = _mm256_extractf128_ps(sums, 1);
            _mm_storeu_ps(out0 + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
            if (second != 0)
                _mm_storeu_ps(out1 + i, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        // Up to frame `until`, steps that no zone touches: every tap's
        // positions stay within one lap of the ring over such a run, the
        // lap of its nominal position at the run's first frame.
        auto outsideZones = [&](int32_t until) noexcept
        {
            if (i >= until)
                return;
            constexpr int32_t RING = sendfx::MODULATED_RING_FRAMES;
            const int32_t lap0 = (static_cast<int32_t>(p.base[0]) + i) / RING;
            const int32_t lap1 = (static_cast<int32_t>(p.base[1]) + i) / RING;
            bias = _mm_setr_epi32(2 + RING * lap0, 2 + RING * lap1, 2 + RING * lap0, 2 + RING * lap1);
            for (; i < until; i += 4)
                fourFrames(std::false_type{});
        };
        // The steps before each zone without the test, those that touch it
        // with it; i and every bound stay multiples of four.
        const int32_t steps = p.frames & ~3;
        const ChorusWrapZones zones(p);
        for (int32_t z = 0; z < zones.count; ++z)
        {
            outsideZones((zones.first[z] & ~3) < steps ? zones.first[z] & ~3 : steps);
            const int32_t end = (zones.last[z] | 3) + 1 < steps ? (zones.last[z] | 3) + 1 : steps;
            for (; i < end; i += 4)
                fourFrames(std::true_type{});
        }
        outsideZones(steps);
    }
    for (; i + 2 <= p.frames; i += 2)
    {
        if constexpr (!PREWRITTEN)
        {
            const int32_t w1 = (w + 1) & m;
            p.rings[0][w] = in0[i];
            p.rings[second][w] = in1[i];
            p.rings[0][w1] = in0[i + 1];
            p.rings[second][w1] = in1[i + 1];
            w = (w + 2) & m;
        }
        const __m256 y = readStep(std::true_type{});
        const __m128 ys[2] = {_mm256_castps256_ps128(y), _mm256_extractf128_ps(y, 1)};
        for (int32_t k = 0; k < 2; ++k)
        {
            smooth(ys[k]);
            // Lane 0 holds tap 1 + tap 2 of channel 0, lane 2 those of
            // channel 1.
            const __m128 sums = _mm_add_ps(smoothed, _mm_shuffle_ps(smoothed, smoothed, _MM_SHUFFLE(2, 3, 0, 1)));
            _mm_store_ss(out0 + i + k, sums);
            _mm_store_ss(out1 + (i + k) * step1, _mm_movehl_ps(sums, sums));
        }
    }
    if constexpr (PREWRITTEN)
        w = (p.writePosition + i) & m;

    alignas(16) float values[3][4];
    _mm_store_ps(values[0], sine);
    _mm_store_ps(values[1], cosine);
    _mm_store_ps(values[2], smoothed);
    const int32_t lanes = second != 0 ? 4 : 2;
    for (int32_t lane = 0; lane < lanes; ++lane)
    {
        lfos[lane]->sine = values[0][lane];
        lfos[lane]->cosine = values[1][lane];
        *p.smoothers[lane >> 1][lane & 1] = values[2][lane];
    }
    if (i < p.frames)
    {
        ChorusPass rest = p;
        for (int32_t c = 0; c < p.channels; ++c)
        {
            rest.inputs[c] += i;
            rest.outputs[c] += i;
        }
        rest.writePosition = w;
        rest.base[0] += static_cast<float>(i);
        rest.base[1] += static_cast<float>(i);
        rest.frames = p.frames - i;
        sendEffectSse2Kernels.chorus(rest);
    }
}

// Copies a block of at least one frame into a ring of
// MODULATED_RING_FRAMES from position `at` on, wrapping round the ring's
// end.
void CopyIntoRing(float* ring, int32_t at, const float* from, int32_t frames) noexcept
{
    const int32_t room = sendfx::MODULATED_RING_FRAMES - at;
    const int32_t first = frames < room ? frames : room;
    std::memcpy(ring + at, from, static_cast<size_t>(first) * sizeof(float));
    if (frames > first)
        std::memcpy(ring, from + first, static_cast<size_t>(frames - first) * sizeof(float));
}

void ChorusAvx(ChorusPass& p) noexcept
{
    bool prewrite = p.frames > 0 && p.frames <= sendfx::MODULATED_RING_FRAMES;
    for (int32_t tap = 0; tap < 2; ++tap)
    {
        if (!(p.depth >= 0.0 && p.depth < 0.999 * p.delays[tap] &&
              p.delays[tap] + p.depth + 8.0 <= sendfx::MODULATED_RING_FRAMES))
        {
            sendEffectSse2Kernels.chorus(p);
            return;
        }
        prewrite = prewrite && p.delays[tap] + p.depth + p.frames + 8.0 <= sendfx::MODULATED_RING_FRAMES;
    }
    // A read lies at most delay + depth + 3 frames behind its own frame's
    // write, so while that stays below the ring length less the block, no
    // frame reads a position a later frame of the block writes: writing the
    // whole block first leaves every read as it was.
    if (!prewrite)
    {
        ChorusAvxSteps<false>(p);
        return;
    }
    for (int32_t c = 0; c < p.channels; ++c)
        CopyIntoRing(p.rings[c], p.writePosition, p.inputs[c], p.frames);
    ChorusAvxSteps<true>(p);
}

} // namespace

const SendEffectKernels sendEffectAvxKernels = {&ChorusAvx, &reverblanes::Network<AvxNetworkLanes>};

#else

const SendEffectKernels sendEffectAvxKernels = {};

#endif
