// The lane kernels of the brindle, ladder, phaser and versatile filters
// (SSE2, part of every x86-64 processor). Each lane is one channel; the
// operations and their order are those of the class's per-channel routine,
// so the lanes give the per-channel results exactly.
//
// Lanes without a channel (fewer channels than the width, or a channel
// without buffers) run on a borrowed input and are discarded; their
// histories are neither gathered nor scattered.
#include "engine/dsp/CharacterFilterKernels.h"

#include "engine/dsp/BrindleFilter.h"
#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/PhaserFilter.h"
#include "engine/dsp/VersatileFilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{

// The buffers of a kernel call: lane l reads in[l] and writes out[l] (null:
// discarded).
template <int32_t WIDTH> struct LaneBuffers
{
    // All three arrays span the full width, not the number of channels in the group, so the
    // entries beyond the group keep these null and false defaults until Bind fills them.
    const float* in[WIDTH] = {};
    float* out[WIDTH] = {};
    bool present[WIDTH] = {};

    // False when no channel of the group has buffers.
    bool Bind(const ProcessingModule& module, int32_t first, int32_t lanes, int32_t offset) noexcept
    {
        // Index of the first lane with both buffers, or -1; its input is the one lent to lanes
        // that have none.
        int32_t any = -1;
        for (int32_t l = 0; l < lanes; ++l)
        {
            present[l] = module.inputs[first + l] != nullptr && module.outputs[first + l] != nullptr;
            if (present[l] && any < 0)
                any = l;
        }
        // The kernels return on this answer before they gather any history, so a group without
        // buffers leaves its filter state untouched.
        if (any < 0)
            return false;
        // Runs to WIDTH, so that every load in the runners has a valid address. With three lanes
        // of four and buffers on lanes 1 and 2 only, any is 1: lanes 0 and 3 read channel first +
        // 1 and get a null output. Entries beyond the group are not looked up in the module,
        // because their present flag is still false.
        for (int32_t l = 0; l < WIDTH; ++l)
        {
            in[l] = module.inputs[first + (present[l] ? l : any)] + offset;
            out[l] = present[l] ? module.outputs[first + l] + offset : nullptr;
        }
        return true;
    }
};

// Four floats of lane values from a per-channel field.
template <typename Get> __m128 GatherFloat(const bool* present, Get get) noexcept
{
    // Absent lanes start from 0, and the getter is not called for them, so no state beyond the
    // group's channels is read.
    alignas(16) float v[4] = {};
    for (int32_t l = 0; l < 4; ++l)
        if (present[l])
            v[l] = get(l);
    return _mm_load_ps(v);
}

template <typename Put> void ScatterFloat(__m128 value, const bool* present, Put put) noexcept
{
    // The setter runs for present lanes only, so the made-up history of a borrowed lane never
    // reaches the filter's state.
    alignas(16) float v[4];
    _mm_store_ps(v, value);
    for (int32_t l = 0; l < 4; ++l)
        if (present[l])
            put(l, v[l]);
}

// Runs `step` (one frame of four lanes) over the stretch, four frames per
// channel at a time through a 4 x 4 transpose, and writes or adds the
// results.
template <typename Step> void RunFloatLanes(const LaneBuffers<4>& b, int32_t count, bool replace, Step step) noexcept
{
    // Rounds down to a multiple of four: 10 frames give 8 in tiles and 2 in the single-frame loop.
    const int32_t tiles = count & ~3;
    int32_t i = 0;
    for (; i < tiles; i += 4)
    {
        // All four inputs are loaded before any output is stored, so a channel may be filtered in
        // place, its output being its input buffer.
        __m128 r0 = _mm_loadu_ps(b.in[0] + i), r1 = _mm_loadu_ps(b.in[1] + i);
        __m128 r2 = _mm_loadu_ps(b.in[2] + i), r3 = _mm_loadu_ps(b.in[3] + i);
        // Before this each register holds four successive frames of one channel; after it, r0
        // holds frame i of all four channels, r1 frame i + 1, and so on.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // The step carries the filter's history from call to call, so the four calls must stay in
        // time order.
        r0 = step(r0);
        r1 = step(r1);
        r2 = step(r2);
        r3 = step(r3);
        // Back to one channel per register, so each row can be stored in one piece.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[4] = {r0, r1, r2, r3};
        for (int32_t l = 0; l < 4; ++l)
            if (b.out[l] != nullptr)
                _mm_storeu_ps(b.out[l] + i, replace ? rows[l] : _mm_add_ps(_mm_loadu_ps(b.out[l] + i), rows[l]));
    }
    // The last one to three frames go through the same step, which continues from the history the
    // tiles left. Reading them as a tile would run past the end of the buffers.
    for (; i < count; ++i)
    {
        alignas(16) float r[4];
        _mm_store_ps(r, step(_mm_setr_ps(b.in[0][i], b.in[1][i], b.in[2][i], b.in[3][i])));
        for (int32_t l = 0; l < 4; ++l)
            if (b.out[l] != nullptr)
                b.out[l][i] = replace ? r[l] : b.out[l][i] + r[l];
    }
}

// The same for two lanes of doubles; `step` answers the result in double,
// which is rounded to float where it meets the output, as the per-channel
// routines round it.
template <typename Step>
void RunDoubleLanes(const LaneBuffers<2>& b, int32_t count, bool replace, Step step) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        // The float samples widen to double without loss, and the first argument lands in lane 0.
        const __m128d r = step(_mm_setr_pd(b.in[0][i], b.in[1][i]));
        alignas(16) double v[2];
        _mm_store_pd(v, r);
        // When adding, the float already in the buffer is widened and summed in double, so there
        // is a single rounding at the store. Rounding v first and then adding in float could
        // differ in the last bit.
        for (int32_t l = 0; l < 2; ++l)
            if (b.out[l] != nullptr)
                b.out[l][i] = static_cast<float>(replace ? v[l] : b.out[l][i] + v[l]);
    }
}

// Two doubles rounded to float and back: a history as the per-channel
// routines store it.
inline __m128d AsStoredFloat(__m128d v) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

inline __m128 AbsFloat(__m128 v) noexcept
{
    // -0.0f has only the sign bit set, so and-not clears that bit and leaves the rest of the value
    // alone.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// ---- brindle ----

void BrindleLanes(BrindleFilter& f, int32_t first, int32_t lanes, int32_t offset, int32_t count,
                  bool replace) noexcept
{
    LaneBuffers<4> b;
    if (!b.Bind(f, first, lanes, offset))
        return;
    BrindleFilter::ChannelState* st = f.state + first;
    // The histories live in registers for the whole stretch; the step captures them by reference,
    // and the state is written back once at the end.
    __m128 low1 = GatherFloat(b.present, [&](int32_t l) { return st[l].low1; });
    __m128 low2 = GatherFloat(b.present, [&](int32_t l) { return st[l].low2; });
    __m128 mid1 = GatherFloat(b.present, [&](int32_t l) { return st[l].mid1; });
    __m128 mid2 = GatherFloat(b.present, [&](int32_t l) { return st[l].mid2; });
    __m128 clip = GatherFloat(b.present, [&](int32_t l) { return st[l].clipFeedback; });
    const __m128 t1 = _mm_set1_ps(f.tune1), t2 = _mm_set1_ps(f.tune2);
    const __m128 d1 = _mm_set1_ps(f.damping1), d2 = _mm_set1_ps(f.damping2);
    const __m128 offsetV = _mm_set1_ps(BrindleFilter::DENORMAL_OFFSET);
    const __m128 four = _mm_set1_ps(4.0f), minusFour = _mm_set1_ps(-4.0f);
    // The limits meet the soft curve at its ends: at 4 it gives 0.13335 * 4 - 0.01666875 * 16 =
    // 0.5334 - 0.2667 = 0.2667, and its slope there is 0. Changing one of these constants alone
    // would put a step or a kink into the feedback.
    const __m128 limit = _mm_set1_ps(0.2667f), minusLimit = _mm_set1_ps(-0.2667f);
    const __m128 slope = _mm_set1_ps(0.13335f), bend = _mm_set1_ps(0.01666875f);

    RunFloatLanes(b, count, replace,
                  [&](__m128 x) noexcept
                  {
                      // The first section: mid1 moves by the input less the clipped feedback, its
                      // own damping and the low1 of the previous frame. low1 then integrates the
                      // mid1 just computed, so the two updates can't be swapped.
                      mid1 = _mm_add_ps(
                          mid1, _mm_mul_ps(t1, _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(x, clip), _mm_mul_ps(d1, mid1)), low1)));
                      low1 = _mm_add_ps(low1, _mm_add_ps(_mm_mul_ps(t1, mid1), offsetV));
                      // The second section is driven by the new low1. Its damping factor scales
                      // the difference low1 - mid2, so it sets the drive as well as the loss.
                      mid2 = _mm_add_ps(
                          mid2, _mm_mul_ps(t2, _mm_sub_ps(_mm_mul_ps(d2, _mm_sub_ps(low1, mid2)), low2)));
                      low2 = _mm_add_ps(low2, _mm_mul_ps(t2, mid2));
                      // Computed for all lanes, whatever their size, and replaced below where it
                      // does not apply. At low2 = 2 it gives 0.2667 - 0.066675 = 0.200025.
                      const __m128 soft =
                          _mm_sub_ps(_mm_mul_ps(slope, low2), _mm_mul_ps(_mm_mul_ps(bend, low2), AbsFloat(low2)));
                      // Each comparison fills a lane with ones or zeros. A NaN fails both and so
                      // takes the soft branch.
                      const __m128 high = _mm_cmpge_ps(low2, four), low = _mm_cmple_ps(low2, minusFour);
                      // A select without branches: the soft curve where neither mask is set, else
                      // the limit of the matching sign. The result is subtracted from the input in
                      // the next frame, so the feedback loop is one frame long.
                      clip = _mm_or_ps(_mm_andnot_ps(_mm_or_ps(high, low), soft),
                                       _mm_or_ps(_mm_and_ps(high, limit), _mm_and_ps(low, minusLimit)));
                      return low2;
                  });

    ScatterFloat(low1, b.present, [&](int32_t l, float v) { st[l].low1 = v; });
    ScatterFloat(low2, b.present, [&](int32_t l, float v) { st[l].low2 = v; });
    ScatterFloat(mid1, b.present, [&](int32_t l, float v) { st[l].mid1 = v; });
    ScatterFloat(mid2, b.present, [&](int32_t l, float v) { st[l].mid2 = v; });
    ScatterFloat(clip, b.present, [&](int32_t l, float v) { st[l].clipFeedback = v; });
}

// ---- ladder ----

void LadderLanes(LadderFilter& f, int32_t first, int32_t lanes, int32_t offset, int32_t count,
                 bool replace) noexcept
{
    LaneBuffers<4> b;
    if (!b.Bind(f, first, lanes, offset))
        return;
    constexpr int32_t S = LadderFilter::STAGES;
    LadderFilter::ChannelState* st = f.state + first;
    __m128 previous = GatherFloat(b.present, [&](int32_t l) { return st[l].previousInput; });
    __m128 feedback = GatherFloat(b.present, [&](int32_t l) { return st[l].ladderFeedback; });
    __m128 stage[S];
    for (int32_t k = 0; k < S; ++k)
        stage[k] = GatherFloat(b.present, [&](int32_t l) { return st[l].stage[k]; });
    const __m128 keep = _mm_set1_ps(1.0f - f.pole);
    // The input's share already contains the pole, so both factors must be derived from the same
    // pole value.
    const __m128 share = _mm_set1_ps(LadderFilter::INPUT_SHARE * f.pole);
    const __m128 k = _mm_set1_ps(f.feedbackGain);
    const __m128 offsetV = _mm_set1_ps(LadderFilter::DENORMAL_OFFSET);
    const __m128 third = _mm_set1_ps(0.3f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 hundredth = _mm_set1_ps(0.01f);
    const __m128 fifty = _mm_set1_ps(50.0f), minusFifty = _mm_set1_ps(-50.0f);
    const __m128 top = _mm_set1_ps(25.0f), bottom = _mm_set1_ps(-25.0f);

    // One pass through all stages, which advances their stored values. The frame step calls it
    // twice, so each call counts as one time step of the ladder.
    const auto stages = [&](__m128 v) noexcept
    {
        for (int32_t s = 0; s < S; ++s)
        {
            const __m128 t = _mm_mul_ps(share, v);
            // y is the stage's stored value plus its scaled input. The store keeps a decayed y
            // plus 0.3 of that input, while the next stage receives y through the soft limiter.
            const __m128 y = _mm_add_ps(stage[s], t);
            stage[s] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(keep, y), _mm_mul_ps(third, t)), offsetV);
            // The curve y (1 - 0.01 |y|) reaches 25 with slope 0 at y = 50, which is why the clamp
            // beyond 50 holds 25. At y = 20 it gives 20 * 0.8 = 16.
            const __m128 soft = _mm_mul_ps(y, _mm_sub_ps(one, _mm_mul_ps(hundredth, AbsFloat(y))));
            const __m128 high = _mm_cmpgt_ps(y, fifty), low = _mm_cmplt_ps(y, minusFifty);
            v = _mm_or_ps(_mm_andnot_ps(_mm_or_ps(high, low), soft),
                          _mm_or_ps(_mm_and_ps(high, top), _mm_and_ps(low, bottom)));
        }
        return v;
    };

    RunFloatLanes(b, count, replace,
                  [&](__m128 x) noexcept
                  {
                      // The first of two passes per frame runs on the midpoint between the
                      // previous and the current input, less the feedback left by the last frame.
                      // With 0.2, 0.6 and a feedback of 0.1 it receives 0.4 - 0.1 = 0.3.
                      const __m128 o1 = stages(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(previous, x), half), feedback));
                      // The second pass takes the current input and the feedback of the first
                      // pass, so the loop delay is half a frame. Its own output becomes the
                      // feedback of the next frame's first pass.
                      const __m128 o2 = stages(_mm_sub_ps(_mm_sub_ps(x, offsetV), _mm_mul_ps(k, o1)));
                      feedback = _mm_add_ps(_mm_mul_ps(k, o2), offsetV);
                      // Must follow the first pass, which still needs the older input.
                      previous = x;
                      // The output is the last stage's stored value, not the limited o2.
                      return stage[S - 1];
                  });

    ScatterFloat(previous, b.present, [&](int32_t l, float v) { st[l].previousInput = v; });
    ScatterFloat(feedback, b.present, [&](int32_t l, float v) { st[l].ladderFeedback = v; });
    for (int32_t s = 0; s < S; ++s)
        ScatterFloat(stage[s], b.present, [&](int32_t l, float v) { st[l].stage[s] = v; });
}

// ---- two-lane double helpers ----

template <typename Get> __m128d GatherDouble(const bool* present, Get get) noexcept
{
    // The flag is tested before the getter runs, so an absent lane reads no state and starts at 0.
    return _mm_setr_pd(present[0] ? static_cast<double>(get(0)) : 0.0, present[1] ? static_cast<double>(get(1)) : 0.0);
}

// The steps already round their histories through AsStoredFloat, so the cast back to float loses
// nothing.
template <typename Put> void ScatterDouble(__m128d value, const bool* present, Put put) noexcept
{
    alignas(16) double v[2];
    _mm_store_pd(v, value);
    for (int32_t l = 0; l < 2; ++l)
        if (present[l])
            put(l, static_cast<float>(v[l]));
}

// ---- phaser ----

void PhaserLanes(PhaserFilter& f, int32_t first, int32_t lanes, int32_t offset, int32_t count,
                 bool replace) noexcept
{
    LaneBuffers<2> b;
    if (!b.Bind(f, first, lanes, offset))
        return;
    constexpr int32_t S = PhaserFilter::STAGES;
    // Each channel has one row of 2 S floats: the stages' previous inputs come first, their
    // previous outputs from index S on.
    float(*st)[2 * S] = f.state + first;
    __m128d previousIn[S], previousOut[S];
    for (int32_t k = 0; k < S; ++k)
    {
        previousIn[k] = GatherDouble(b.present, [&](int32_t l) { return st[l][k]; });
        previousOut[k] = GatherDouble(b.present, [&](int32_t l) { return st[l][S + k]; });
    }
    const __m128d a = _mm_set1_pd(f.allpassCoefficient), fb = _mm_set1_pd(f.feedback);
    const __m128d offsetV = _mm_set1_pd(PhaserFilter::DENORMAL_OFFSET), half = _mm_set1_pd(0.5);

    RunDoubleLanes(b, count, replace,
                   [&](__m128d x) noexcept
                   {
                       // Reads the last stage's output of the previous frame, so it has to come
                       // before the loop overwrites it.
                       __m128d v = _mm_add_pd(x, _mm_mul_pd(fb, previousOut[S - 1]));
                       for (int32_t k = 0; k < S; ++k)
                       {
                           // A first-order allpass, y = a (v + previous output) - previous input.
                           // With a = 0.5 and a constant input of 1 from rest it gives 0.5, then
                           // 0.5 * 1.5 - 1 = -0.25, and settles at -1: unchanged in level,
                           // inverted in sign.
                           const __m128d y = _mm_sub_pd(_mm_mul_pd(a, _mm_add_pd(v, previousOut[k])), previousIn[k]);
                           // Only the histories are rounded and offset; the next stage receives y
                           // in full double precision.
                           previousIn[k] = AsStoredFloat(_mm_add_pd(v, offsetV));
                           previousOut[k] = AsStoredFloat(_mm_add_pd(y, offsetV));
                           v = y;
                       }
                       // Equal parts of the stage chain and the dry input, so frequencies that the
                       // chain inverts cancel.
                       return _mm_add_pd(_mm_mul_pd(half, v), _mm_mul_pd(half, x));
                   });

    for (int32_t k = 0; k < S; ++k)
    {
        ScatterDouble(previousIn[k], b.present, [&](int32_t l, float v) { st[l][k] = v; });
        ScatterDouble(previousOut[k], b.present, [&](int32_t l, float v) { st[l][S + k] = v; });
    }
}

// ---- versatile ----

void VersatileLanes(VersatileFilter& f, int32_t first, int32_t lanes, int32_t offset, int32_t count,
                    bool replace) noexcept
{
    LaneBuffers<2> b;
    if (!b.Bind(f, first, lanes, offset))
        return;
    constexpr int32_t S = VersatileFilter::STAGES;
    __m128d band[S], low[S], w[S], d[S], mix[S], wl[S], wb[S], wh[S];
    // Band and low histories are per channel, while the coefficients are shared by both lanes. The
    // weights are stored in the order low, band, high.
    for (int32_t k = 0; k < S; ++k)
    {
        band[k] = GatherDouble(b.present, [&](int32_t l) { return f.stages[k].band[first + l]; });
        low[k] = GatherDouble(b.present, [&](int32_t l) { return f.stages[k].low[first + l]; });
        w[k] = _mm_set1_pd(f.omega[k]);
        d[k] = _mm_set1_pd(f.damping[k]);
        mix[k] = _mm_set1_pd(f.amount[k]);
        wl[k] = _mm_set1_pd(f.weights[k][0]);
        wb[k] = _mm_set1_pd(f.weights[k][1]);
        wh[k] = _mm_set1_pd(f.weights[k][2]);
    }
    __m128d g = GatherDouble(b.present, [&](int32_t l) { return f.gainRamp[first + l]; });
    // The product is formed in double, so it is not rounded to float before the ramp uses it.
    const __m128d target = _mm_set1_pd(static_cast<double>(f.filterGain) * f.normalisation);
    const __m128d rate = _mm_set1_pd(f.gainRampRate);
    const __m128d offsetV = _mm_set1_pd(VersatileFilter::DENORMAL_OFFSET);
    const __m128d limit = _mm_set1_pd(VersatileFilter::SOFT_FEEDBACK_LIMIT);
    const __m128d minusLimit = _mm_set1_pd(-VersatileFilter::SOFT_FEEDBACK_LIMIT);
    const __m128d soft = _mm_set1_pd(VersatileFilter::SOFT_FEEDBACK);
    const __m128d fall = _mm_set1_pd(VersatileFilter::SOFT_FEEDBACK_FALL);
    const __m128d sign = _mm_set1_pd(-0.0);

    RunDoubleLanes(b, count, replace,
                   [&](__m128d x) noexcept
                   {
                       for (int32_t k = 0; k < S; ++k)
                       {
                           const __m128d bk = band[k], lk = low[k];
                           // The band value is clamped before the feedback curve, so the feedback
                           // stops growing with the band beyond the limit.
                           const __m128d s = _mm_min_pd(_mm_max_pd(bk, minusLimit), limit);
                           const __m128d feedback = _mm_mul_pd(s, _mm_sub_pd(soft, _mm_mul_pd(fall, _mm_andnot_pd(sign, s))));
                           // The high-pass part uses the band and low of the previous frame;
                           // newBand then uses hp, and newLow uses newBand. This order is part of
                           // the filter's response.
                           const __m128d hp = _mm_add_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(d[k], bk)), lk), feedback);
                           const __m128d newBand = _mm_add_pd(bk, _mm_mul_pd(w[k], hp));
                           const __m128d newLow = _mm_add_pd(_mm_add_pd(lk, _mm_mul_pd(w[k], newBand)), offsetV);
                           band[k] = AsStoredFloat(newBand);
                           low[k] = AsStoredFloat(newLow);
                           // Blends the unrounded values, not the histories just stored; using
                           // band[k] and low[k] here would change the last bits of the result.
                           const __m128d blend = _mm_add_pd(
                               _mm_add_pd(_mm_mul_pd(wl[k], newLow), _mm_mul_pd(wb[k], newBand)), _mm_mul_pd(wh[k], hp));
                           // Crossfades the stage against its own input: an amount of 0 passes x
                           // on, 1 gives the blend. The stages are in series, so this x is the
                           // next stage's input.
                           x = _mm_add_pd(x, _mm_mul_pd(mix[k], _mm_sub_pd(blend, x)));
                       }
                       // The gain closes a fixed fraction of its distance to the target each
                       // frame, before it is applied. With a target of 1 and a rate of 0.25 it
                       // goes 0, 0.25, 0.4375, apart from the small offset.
                       g = AsStoredFloat(_mm_add_pd(_mm_add_pd(g, _mm_mul_pd(_mm_sub_pd(target, g), rate)), offsetV));
                       return _mm_mul_pd(x, g);
                   });

    for (int32_t k = 0; k < S; ++k)
    {
        ScatterDouble(band[k], b.present, [&](int32_t l, float v) { f.stages[k].band[first + l] = v; });
        ScatterDouble(low[k], b.present, [&](int32_t l, float v) { f.stages[k].low[first + l] = v; });
    }
    ScatterDouble(g, b.present, [&](int32_t l, float v) { f.gainRamp[first + l] = v; });
}

} // namespace

// Filled by position, so the order here must follow the order of the struct's members.
const CharacterFilterKernels characterVectorKernels = {&BrindleLanes, &LadderLanes, &PhaserLanes, &VersatileLanes};

#else

// Without SSE2 there are no lane kernels; the entries are null and must not be called.
const CharacterFilterKernels characterVectorKernels = {nullptr, nullptr, nullptr, nullptr};

#endif
