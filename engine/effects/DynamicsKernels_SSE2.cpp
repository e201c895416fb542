// The vector bodies of the limiter and the compressor models (SSE2, part of
// every x86-64 processor).
//
// The bodies split each block into passes. The look-ahead bodies (limiter,
// pro compressor): the peak of every frame over the channels, four frames at a time;
// the recursion that needs the previous frame (envelope or release and
// smoothing) frame by frame through the plain steps; the 33-frame hold
// maximum (the compressor's by windows that double in width: 1, 2, 4, 8,
// 16, 32, then 33, six maxima per four frames instead of 32 per frame; the
// limiter's per 32-frame stretch from one scan down and one scan up); the
// gain computer and the delayed output four frames at a time. The
// limiter's two recursions (envelope, smoothing) run in one loop, 32
// frames apart, so that each fills the other's waits. Maxima are exact and every other
// operation is the plain body's in the same order, so the results agree
// with the plain body.
#include "engine/effects/DynamicsKernels.h"

#include "engine/effects/DynamicsScalar.h"
#include "engine/effects/EffectChannels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>

namespace
{

using namespace dynamicsscalar;
using effectmath::Magnitude;

constexpr int32_t LOOKAHEAD = LimiterEffect::LOOKAHEAD_FRAMES;
constexpr int32_t RING_MASK = LOOKAHEAD - 1;
constexpr int32_t FRAMES = ProcessingModule::BLOCK_FRAMES;
// The window passes read up to 3 frames beyond the history and the block.
constexpr int32_t WINDOW_PAD = 8;
constexpr int32_t HOLD_FLOATS = LOOKAHEAD + FRAMES + WINDOW_PAD;

inline __m128 Abs(__m128 v) noexcept
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

inline __m128 Select(__m128 mask, __m128 yes, __m128 no) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// peaks[i] = the largest |input c [i] * gain| over the block's channels,
// four frames at a time as far as they fit; returns how far it got. FIXED
// channels when above 0 (the channel loop then unrolls), else the block's.
template <int32_t FIXED> int32_t PeakLanes(const EffectChannels& block, float gain, float* peaks) noexcept
{
    const int32_t count = FIXED > 0 ? FIXED : block.count;
    const float* inputs[ProcessingModule::MAX_CHANNELS];
    for (int32_t c = 0; c < count; ++c)
        inputs[c] = block.inputs[c];
    const int32_t frames = block.frames;
    const __m128 g = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        __m128 loudest = _mm_setzero_ps();
        for (int32_t c = 0; c < count; ++c)
            loudest = _mm_max_ps(Abs(_mm_mul_ps(_mm_loadu_ps(inputs[c] + i), g)), loudest);
        _mm_storeu_ps(peaks + i, loudest);
    }
    return i;
}

// peaks[i] = the largest |input c [i] * gain| over the block's channels.
void Peaks(const EffectChannels& block, float gain, float* peaks) noexcept
{
    int32_t i = block.count == 2 ? PeakLanes<2>(block, gain, peaks) : PeakLanes<0>(block, gain, peaks);
    for (; i < block.frames; ++i)
    {
        float loudest = 0.0f;
        for (int32_t c = 0; c < block.count; ++c)
        {
            const float magnitude = Magnitude(block.inputs[c][i] * gain);
            loudest = magnitude > loudest ? magnitude : loudest;
        }
        peaks[i] = loudest;
    }
}

// hold[0 .. n + 31]: 32 earlier values (oldest first), then the block's.
// On return hold[i], i < n, is the largest of hold[i .. i + 32] as given.
// hold must have room for WINDOW_PAD floats more; they are cleared here.
void WindowMax33(float* hold, int32_t n) noexcept
{
    std::fill(hold + n + LOOKAHEAD, hold + n + LOOKAHEAD + WINDOW_PAD, 0.0f);
    // After the pass with span s, hold[i] covers 2 s values from i, for
    // every i the next pass reads.
    struct Pass
    {
        int32_t span;
        int32_t extra; // entries needed beyond n
    };
    constexpr Pass passes[] = {{1, 31}, {2, 29}, {4, 25}, {8, 17}, {16, 1}, {1, 0}};
    for (const Pass pass : passes)
    {
        const int32_t limit = n + pass.extra;
        for (int32_t i = 0; i < limit; i += 4)
            _mm_storeu_ps(hold + i, _mm_max_ps(_mm_loadu_ps(hold + i + pass.span), _mm_loadu_ps(hold + i)));
    }
}

// out[i], i < length (1 .. 32): the largest of h[i .. i + 32]. h holds
// length + 32 values, and 3 more may be read after them; out has room for
// `length` rounded up to a multiple of 4. Window i is h[i .. 31] and h[32 ..
// 32 + i], so it takes the larger of a maximum from i to the end of the
// first 32 values and one from the start of the rest to 32 + i: one scan
// down and one up, four lanes at a time (two shuffled maxima within the
// lanes, then the carry from the lanes done before). The values are
// envelope levels, never -0, so the maximum does not depend on the order.
void HeldMax33(const float* h, int32_t length, float* out) noexcept
{
    constexpr int32_t VECTORS = LOOKAHEAD / 4;
    __m128 down[VECTORS];
    __m128 carry = _mm_set1_ps(h[LOOKAHEAD - 1]);
    for (int32_t v = VECTORS - 1; v >= 0; --v)
    {
        __m128 x = _mm_loadu_ps(h + 4 * v);
        x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 2, 1)));
        x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 2)));
        x = _mm_max_ps(x, carry);
        carry = _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, 0));
        down[v] = x;
    }
    carry = _mm_set1_ps(h[LOOKAHEAD]);
    for (int32_t v = 0; 4 * v < length; ++v)
    {
        __m128 x = _mm_loadu_ps(h + LOOKAHEAD + 4 * v);
        x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 0)));
        x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 0, 0)));
        x = _mm_max_ps(x, carry);
        carry = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(out + 4 * v, _mm_max_ps(down[v], x));
    }
}

// delayed[0 .. n): a channel delayed by 32 frames (its line, then the
// block's input times gain); the line then holds the block's last 32
// scaled values and `position` the last one written.
void DelayChannel(float* line, int32_t& position, const float* in, float gain, int32_t n,
                  float* delayed) noexcept
{
    const int32_t fromLine = std::min(n, LOOKAHEAD);
    for (int32_t k = 0; k < fromLine; ++k)
        delayed[k] = line[(position + 1 + k) & RING_MASK];
    const __m128 g = _mm_set1_ps(gain);
    int32_t i = LOOKAHEAD;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(delayed + i, _mm_mul_ps(_mm_loadu_ps(in + i - LOOKAHEAD), g));
    for (; i < n; ++i)
        delayed[i] = in[i - LOOKAHEAD] * gain;
    for (int32_t k = std::max(n - LOOKAHEAD, 0); k < n; ++k)
        line[(position + 1 + k) & RING_MASK] = in[k] * gain;
    position = (position + n) & RING_MASK;
}

// Copies the ring's 32 values oldest first (the one after `position`
// first) to hold[0..31], and the last 32 of `values` into the ring.
void RingToHistory(const float* ring, int32_t position, float* hold) noexcept
{
    for (int32_t k = 0; k < LOOKAHEAD; ++k)
        hold[k] = ring[(position + 1 + k) & RING_MASK];
}

void HistoryToRing(float* ring, int32_t position, const float* values, int32_t n) noexcept
{
    for (int32_t k = std::max(n - LOOKAHEAD, 0); k < n; ++k)
        ring[(position + 1 + k) & RING_MASK] = values[k];
}

} // namespace

void LimiterHoldStates(LimiterEffect& fx, const float* peaks, int32_t n, float* states) noexcept
{
    // history[0 .. 31]: the envelope values of the 32 frames before the
    // block, oldest first; history[32 + i]: frame i's; then 4 cleared
    // values that HeldMax33 may read past the last frame's.
    alignas(16) float history[LOOKAHEAD + FRAMES + 4];
    // The peaks come from and the states go to local arrays: the
    // recursions' loads and stores then cannot reach the effect's fields,
    // which stay in registers.
    alignas(16) float levels[FRAMES];
    alignas(16) float smoothed[FRAMES];
    std::copy(peaks, peaks + n, levels);

    // The envelope and the smoothing each wait for their previous frame.
    // Frame i's smoothing needs the envelope up to frame i only, so the two
    // recursions run side by side in stretches of 32 frames: the envelope
    // of the next stretch with the smoothing of this one, whose held
    // maxima the stretch's window computes first.
    RingToHistory(fx.holdRing, fx.holdPosition, history);
    std::fill(history + LOOKAHEAD + n, history + LOOKAHEAD + n + 4, 0.0f);
    const int32_t first = std::min(n, LOOKAHEAD);
    for (int32_t i = 0; i < first; ++i)
        history[LOOKAHEAD + i] = LimiterEnvelope(fx, levels[i]);
    for (int32_t start = 0; start < n; start += LOOKAHEAD)
    {
        const int32_t length = std::min(LOOKAHEAD, n - start);
        alignas(16) float held[LOOKAHEAD];
        HeldMax33(history + start, length, held);
        const int32_t next = start + LOOKAHEAD;
        const int32_t ahead = std::min(LOOKAHEAD, std::max(n - next, 0));
        const int32_t together = std::min(ahead, length);
        int32_t k = 0;
        for (; k < together; ++k)
        {
            history[LOOKAHEAD + next + k] = LimiterEnvelope(fx, levels[next + k]);
            smoothed[start + k] = LimiterSmoothState(fx, held[k]);
        }
        for (; k < length; ++k)
            smoothed[start + k] = LimiterSmoothState(fx, held[k]);
    }
    std::copy(smoothed, smoothed + n, states);
    HistoryToRing(fx.holdRing, fx.holdPosition, history + LOOKAHEAD, n);
    fx.holdPosition = (fx.holdPosition + n) & RING_MASK;
}

float LimiterGainDb(float gain) noexcept
{
    return LimiterDisplayDb(gain);
}

namespace
{

void VectorLimiter(LimiterEffect& fx, const EffectChannels& block) noexcept
{
    const int32_t n = block.frames;
    fx.channelCount = block.count;
    alignas(16) float hold[FRAMES + WINDOW_PAD];
    alignas(16) float work[FRAMES];

    if (block.count >= 1)
    {
        Peaks(block, fx.inputGain, work);
        if (n > 0)
            fx.peak = work[n - 1];
    }
    else
    {
        std::fill(work, work + n, fx.peak);
    }

    const float w1Start = fx.smoothW1;
    const float w2Start = fx.smoothW2;
    LimiterHoldStates(fx, work, n, hold);

    // hold[i] is the smoothing state value w of frame i; the smoothing's
    // output takes it and the states the frame started from (the block's
    // first frames those from before the block), then the gain computer.
    const float offset = LimiterEffect::STATE_OFFSET;
    int32_t i = 0;
    for (; i < n && i < 4; ++i)
    {
        const float w1 = i == 0 ? w1Start : hold[i - 1] + offset;
        const float w2 = i == 0 ? w2Start : i == 1 ? w1Start + offset : (hold[i - 2] + offset) + offset;
        work[i] = LimiterGain(LimiterSmoothOutput(fx, hold[i], w1, w2));
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 quarter = _mm_set1_ps(0.25f);
    const __m128 offsets = _mm_set1_ps(offset);
    const __m128 b0 = _mm_set1_ps(fx.smoothB0);
    const __m128 b1 = _mm_set1_ps(fx.smoothB1);
    const __m128 b2 = _mm_set1_ps(fx.smoothB2);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 w1 = _mm_add_ps(_mm_loadu_ps(hold + i - 1), offsets);
        const __m128 w2 = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(hold + i - 2), offsets), offsets);
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_load_ps(hold + i)), _mm_mul_ps(b1, w1)),
                                    _mm_mul_ps(b2, w2));
        const __m128 k = _mm_min_ps(y, two);
        const __m128 knee = _mm_mul_ps(k, _mm_sub_ps(one, _mm_mul_ps(quarter, k)));
        _mm_storeu_ps(work + i, _mm_div_ps(one, _mm_sub_ps(_mm_add_ps(one, y), knee)));
    }
    for (; i < n; ++i)
        work[i] = LimiterGain(
            LimiterSmoothOutput(fx, hold[i], hold[i - 1] + offset, (hold[i - 2] + offset) + offset));
    if (n > 0)
        fx.reductionDb = LimiterGainDb(work[n - 1]);

    alignas(16) float delayed[FRAMES];
    const __m128 lower = _mm_set1_ps(-1.0f);
    const __m128 level = _mm_set1_ps(fx.outputLevel);
    for (int32_t c = 0; c < block.count; ++c)
    {
        DelayChannel(fx.delayLines[c], fx.delayPositions[c], block.inputs[c], fx.inputGain, n, delayed);
        float* out = block.outputs[c];
        int32_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(delayed + j), _mm_load_ps(work + j));
            const __m128 clipped = _mm_min_ps(one, _mm_max_ps(lower, v));
            _mm_storeu_ps(out + j, _mm_mul_ps(clipped, level));
        }
        for (; j < n; ++j)
            out[j] = effectmath::Clip(delayed[j] * work[j], -1.0f, 1.0f) * fx.outputLevel;
    }
}

void VectorLookahead(CompressorEffect& fx, const EffectChannels& block) noexcept
{
    LookaheadCompressorState& s = fx.pro;
    const int32_t n = block.frames;
    s.channelCount = static_cast<float>(block.count);
    alignas(16) float hold[HOLD_FLOATS];
    alignas(16) float work[FRAMES];

    if (block.count >= 1)
    {
        RingToHistory(s.holdRing, s.holdPosition, hold);
        Peaks(block, 1.0f, hold + LOOKAHEAD);
        HistoryToRing(s.holdRing, s.holdPosition, hold + LOOKAHEAD, n);
        WindowMax33(hold, n);

        // Levels in dB above the threshold by the fast log2.
        const __m128 floor = _mm_set1_ps(LookaheadCompressorState::LEVEL_FLOOR);
        const __m128i exponentMask = _mm_set1_epi32(0xFF);
        const __m128i bias = _mm_set1_epi32(127);
        const __m128i mantissaMask = _mm_set1_epi32(0x007FFFFF);
        const __m128i oneBits = _mm_set1_epi32(static_cast<int32_t>(effectmath::ONE_BITS));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 curve = _mm_set1_ps(-0.346247f);
        const __m128 linear = _mm_set1_ps(1.34625f);
        const __m128 perOctave = _mm_set1_ps(effectmath::DB_PER_OCTAVE);
        const __m128 thresholdDb = _mm_set1_ps(s.thresholdDb);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 m = _mm_max_ps(_mm_loadu_ps(hold + i), floor);
            const __m128i bits = _mm_castps_si128(m);
            const __m128 e =
                _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), exponentMask), bias));
            const __m128 u =
                _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissaMask), oneBits)), one);
            const __m128 log2 = _mm_add_ps(e, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(u, curve), linear), u));
            _mm_storeu_ps(work + i, _mm_sub_ps(_mm_mul_ps(log2, perOctave), thresholdDb));
        }
        for (; i < n; ++i)
            work[i] = ProLevel(hold[i], s.thresholdDb);
        if (n > 0)
            s.lastLevel = work[n - 1];
    }
    else
    {
        std::fill(work, work + n, s.lastLevel);
    }
    s.holdPosition = (s.holdPosition + n) & RING_MASK;

    // Knee.
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 six = _mm_set1_ps(6.0f);
        const __m128 sixth = _mm_set1_ps(0.166667f);
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 quarter = _mm_set1_ps(0.25f);
        const __m128 four = _mm_set1_ps(4.0f);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_mul_ps(_mm_max_ps(_mm_add_ps(_mm_loadu_ps(work + i), six), zero), sixth);
            const __m128 t = _mm_mul_ps(_mm_min_ps(v, two), quarter);
            const __m128 bend = _mm_mul_ps(_mm_sub_ps(t, _mm_mul_ps(t, t)), four);
            _mm_storeu_ps(work + i, _mm_mul_ps(six, _mm_sub_ps(v, bend)));
        }
        for (; i < n; ++i)
            work[i] = ProKnee(work[i]);
    }

    for (int32_t i = 0; i < n; ++i)
        work[i] = ProSmooth(s, work[i]);

    // Gain by the fast power of two.
    {
        const __m128 slope = _mm_set1_ps(s.slope);
        const __m128 makeup = _mm_set1_ps(s.makeupDb);
        const __m128 octaves = _mm_set1_ps(OCTAVES_PER_DB);
        const __m128 floor = _mm_set1_ps(effectmath::POW2_FLOOR);
        const __m128 ceiling = _mm_set1_ps(effectmath::POW2_CEILING);
        const __m128 c2 = _mm_set1_ps(0.248f);
        const __m128 c1 = _mm_set1_ps(0.708f);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128i bias = _mm_set1_epi32(127);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 p =
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(work + i), slope), makeup), octaves);
            const __m128 valid = _mm_cmpge_ps(p, floor);
            const __m128 limited = _mm_min_ps(p, ceiling);
            const __m128i k = _mm_cvtps_epi32(limited);
            const __m128 r = _mm_sub_ps(limited, _mm_cvtepi32_ps(k));
            const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k, bias), 23));
            const __m128 gain =
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(r, c2), c1), r), one), scale);
            _mm_storeu_ps(work + i, _mm_and_ps(valid, gain));
        }
        for (; i < n; ++i)
            work[i] = ProGain(work[i], s.slope, s.makeupDb);
    }

    alignas(16) float delayed[FRAMES];
    for (int32_t c = 0; c < block.count; ++c)
    {
        DelayChannel(s.delayLine[c], s.delayPosition[c], block.inputs[c], 1.0f, n, delayed);
        float* out = block.outputs[c];
        int32_t j = 0;
        for (; j + 4 <= n; j += 4)
            _mm_storeu_ps(out + j, _mm_mul_ps(_mm_loadu_ps(delayed + j), _mm_load_ps(work + j)));
        for (; j < n; ++j)
            out[j] = delayed[j] * work[j];
    }
}

// The detector's comparison with the threshold four frames at a time, the
// trigger and depth recursion frame by frame (through the plain step, whose
// branches the processor predicts well), the output four frames at a time.
// A channel that starts from the same state as the one before it and reads
// the same detector (linked channels) takes that channel's gains.
void VectorClassic(CompressorEffect& fx, const EffectChannels& block, const float* const* detector) noexcept
{
    const ClassicCoefficients k = ClassicCoefficients::Of(fx);
    const int32_t n = block.frames;
    alignas(16) uint8_t above[FRAMES];
    alignas(16) double gains[FRAMES];
    const float* measured = nullptr; // the detector `above` was computed from
    double previousTrigger = 0.0;    // the state the last computed channel started from
    double previousDepth = 0.0;
    bool haveGains = false;
    const __m128 threshold = _mm_set1_ps(k.threshold);
    for (int32_t c = 0; c < block.count; ++c)
    {
        const bool same = haveGains && detector[c] == measured && fx.trigger[c] == previousTrigger &&
                          fx.depth[c] == previousDepth;
        if (same)
        {
            fx.trigger[c] = fx.trigger[c - 1];
            fx.depth[c] = fx.depth[c - 1];
        }
        else
        {
            if (detector[c] != measured)
            {
                int32_t i = 0;
                for (; i + 4 <= n; i += 4)
                {
                    const int bits =
                        _mm_movemask_ps(_mm_cmpgt_ps(Abs(_mm_loadu_ps(detector[c] + i)), threshold));
                    for (int32_t j = 0; j < 4; ++j)
                        above[i + j] = static_cast<uint8_t>((bits >> j) & 1);
                }
                for (; i < n; ++i)
                    above[i] = Magnitude(detector[c][i]) > k.threshold ? 1 : 0;
                measured = detector[c];
            }
            previousTrigger = fx.trigger[c];
            previousDepth = fx.depth[c];
            for (int32_t i = 0; i < n; ++i)
                gains[i] = ClassicStepAbove(fx.trigger[c], fx.depth[c], above[i] != 0, k);
            haveGains = true;
        }
        const float* in = block.inputs[c];
        float* out = block.outputs[c];
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128d low = _mm_mul_pd(_mm_cvtps_pd(x), _mm_load_pd(gains + i));
            const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_load_pd(gains + i + 2));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        }
        for (; i < n; ++i)
            out[i] = static_cast<float>(static_cast<double>(in[i]) * gains[i]);
    }
}

// The excess curve of a detector block, four frames at a time.
void ExcessBlock(const float* detector, int32_t n, float threshold, float scale, float* excess) noexcept
{
    const __m128 thr = _mm_set1_ps(threshold);
    const __m128 sc = _mm_set1_ps(scale);
    const __m128 zero = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 over = _mm_sub_ps(Abs(_mm_loadu_ps(detector + i)), thr);
        const __m128 v = _mm_mul_ps(over, sc);
        __m128 slope = _mm_set1_ps(EXCESS_SLOPES[0]);
        __m128 offset = _mm_set1_ps(EXCESS_OFFSETS[0]);
        for (int32_t s = 1; s < EXCESS_SEGMENTS; ++s)
        {
            const __m128 above = _mm_cmpgt_ps(v, _mm_set1_ps(EXCESS_BREAKS[s - 1]));
            slope = Select(above, _mm_set1_ps(EXCESS_SLOPES[s]), slope);
            offset = Select(above, _mm_set1_ps(EXCESS_OFFSETS[s]), offset);
        }
        const __m128 y = _mm_add_ps(_mm_mul_ps(slope, v), offset);
        _mm_storeu_ps(excess + i, _mm_andnot_ps(_mm_cmplt_ps(over, zero), y));
    }
    for (; i < n; ++i)
        excess[i] = EnhancedExcess(detector[i], threshold, scale);
}

void VectorEnhanced(CompressorEffect& fx, const EffectChannels& block, const float* const* detector) noexcept
{
    const int32_t n = block.frames;
    alignas(16) float excess[FRAMES];
    alignas(16) float hold[FRAMES];
    const float* measured = nullptr; // the detector `excess` was computed from
    float previous[3] = {};          // the state the last computed channel started from
    bool haveHold = false;
    const __m128 one = _mm_set1_ps(1.0f);
    for (int32_t c = 0; c < block.count; ++c)
    {
        // A linked channel starting from the same state takes the hold of the
        // channel before it.
        const bool same = haveHold && detector[c] == measured && fx.stage1[c] == previous[0] &&
                          fx.stage2[c] == previous[1] && fx.held[c] == previous[2];
        if (same)
        {
            fx.stage1[c] = fx.stage1[c - 1];
            fx.stage2[c] = fx.stage2[c - 1];
            fx.held[c] = fx.held[c - 1];
        }
        else
        {
            if (detector[c] != measured)
            {
                ExcessBlock(detector[c], n, fx.threshold, fx.detectorScale, excess);
                measured = detector[c];
            }
            previous[0] = fx.stage1[c];
            previous[1] = fx.stage2[c];
            previous[2] = fx.held[c];
            for (int32_t i = 0; i < n; ++i)
                hold[i] = EnhancedHold(fx.stage1[c], fx.stage2[c], fx.held[c], excess[i], fx.smoothing,
                                       fx.holdDecay);
            haveHold = true;
        }
        const float* in = block.inputs[c];
        float* out = block.outputs[c];
        int32_t i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, _mm_div_ps(_mm_loadu_ps(in + i), _mm_add_ps(one, _mm_load_ps(hold + i))));
        for (; i < n; ++i)
            out[i] = in[i] / (1.0f + hold[i]);
    }
}

} // namespace

const DynamicsKernels dynamicsSse2Kernels = {&VectorLimiter, &VectorClassic, &VectorEnhanced,
                                             &VectorLookahead};

#else

// Processors without the four-wide path use the plain bodies under both names.
const DynamicsKernels dynamicsSse2Kernels = dynamicsPlainKernels;

#endif
