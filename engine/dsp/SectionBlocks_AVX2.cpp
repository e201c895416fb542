// The single-channel kernel of one section in the block form
// (SectionBlockForm.h) with AVX2 and fused multiply-adds, in its split
// shape: a first pass forms the numerator of every frame of a stretch,
// v[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] + offset (four frames per vector,
// waiting for nothing); a second pass runs the feedback
// y[n] = v[n] + b1 y[n-1] + b2 y[n-2] eight frames per step. Its weights are
// the feedback's impulse response h and its products with b2, designed
// four stretches at a time (one stretch per lane, then turned to one record
// per stretch); a modulated filter designs one per 32-frame control step.
//
// A step's eight outputs are two four-lane double vectors, each the part
// from the step's numerators plus the part from the two outputs before the
// step. The numerators' part waits for nothing: each half is the lower
// triangle of h over its own four numerators (three multiply-adds with
// weights held in registers), and the upper half adds what the lower
// half's last two frames hand on, weighted as if they were carried
// outputs. The carried part is two multiply-adds per half from the two
// outputs before the step, kept in one two-lane register: the step's last
// two outputs form there directly from them (two multiply-adds with the
// weights of frames 6 and 7, the same operations as those frames' outputs,
// so the same values), which is the whole chain from step to step; the
// step's eight outputs form from it beside the chain. The processor's
// limit is then the number of multiply-adds, not their latency.
//
// A step past the end of a stretch runs whole on the numerators that follow
// it (zeros, or the next stretch's: the lower triangle keeps them out of the
// frames inside) and stores only the frames inside; the carried outputs are
// then taken from where the stretch ends. So every stretch length runs in
// steps, down to one frame.
//
// Between stretches the carried outputs are rounded to float, as the
// histories keep them, so a run of stretches gives the bytes that single
// calls stretch by stretch give.
#include "engine/dsp/SectionLoops.h"

#include "engine/dsp/SectionBlockForm.h"
#include "engine/dsp/SectionLoopsScalar.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace
{

constexpr int32_t FRAMES_OF_STEP = sectionblock::FRAMES;
// The frames and stretches one pass of the numerators holds; a longer run
// goes in several passes, and a stretch longer than the frames in pieces of
// at most this many frames from its start (so a stretch splits alike
// wherever it stands in a run).
constexpr int32_t PASS_FRAMES = 1024;
constexpr int32_t PASS_STRETCHES = 36;
static_assert(PASS_STRETCHES % 4 == 0, "the weights are designed four stretches at a time");

// The feedback weights of one stretch. `z` holds four zeros, then h(1..8):
// the window of four from z + j (j = 1..3) gives the weights of a half
// step's numerator j frames before its last (zeros on and above the
// diagonal), z + 4 and z + 8 the weights of y[-1] in the two halves, z + 10
// those of y[-1] in frames 6 and 7. `e` holds b2 h(0..7), the weights of
// y[-2]. One record spans three cache lines, and no window crosses one.
struct alignas(64) PoleWeights
{
    double z[12];
    double e[8];
};

// Turns four vectors (one stretch per lane) into four (one stretch each).
inline void Transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) noexcept
{
    const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
    const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(ab0, cd0, 0x20);
    b = _mm256_permute2f128_pd(ab1, cd1, 0x20);
    c = _mm256_permute2f128_pd(ab0, cd0, 0x31);
    d = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

// The weights of four stretches (the same section may stand in several):
// h(k) = b1 h(k-1) + b2 h(k-2) with h(0) = 1, h(-1) = 0, one stretch per
// lane, then one record per stretch.
inline void DesignPoles(const SectionCoefficients* const sections[4], PoleWeights* weights) noexcept
{
    const __m256d b1 = _mm256_cvtps_pd(_mm_setr_ps(sections[0]->b1, sections[1]->b1, sections[2]->b1, sections[3]->b1));
    const __m256d b2 = _mm256_cvtps_pd(_mm_setr_ps(sections[0]->b2, sections[1]->b2, sections[2]->b2, sections[3]->b2));
    __m256d h[9];
    h[0] = _mm256_set1_pd(1.0);
    h[1] = b1;
    h[2] = _mm256_fmadd_pd(b1, b1, b2);
    for (int32_t k = 3; k <= 8; ++k)
        h[k] = _mm256_fmadd_pd(b1, h[k - 1], _mm256_mul_pd(b2, h[k - 2]));
    __m256d e[8];
    for (int32_t k = 0; k < 8; ++k)
        e[k] = _mm256_mul_pd(b2, h[k]);
    Transpose(h[1], h[2], h[3], h[4]);
    Transpose(h[5], h[6], h[7], h[8]);
    Transpose(e[0], e[1], e[2], e[3]);
    Transpose(e[4], e[5], e[6], e[7]);
    for (int32_t j = 0; j < 4; ++j)
    {
        PoleWeights& w = weights[j];
        _mm256_store_pd(w.z, _mm256_setzero_pd());
        _mm256_store_pd(w.z + 4, h[1 + j]);
        _mm256_store_pd(w.z + 8, h[5 + j]);
        _mm256_store_pd(w.e, e[j]);
        _mm256_store_pd(w.e + 4, e[4 + j]);
    }
}

// The numerators of frames 0 .. count - 1 of a stretch into v, from its
// inputs and the two inputs before it (`older`: x[-2], x[-1], side by side
// as in the input buffer), then, when the last step is partial, zeros up to
// the next multiple of eight frames (what a step past the end reads; a
// stretch of whole steps reads nothing past its end).
inline void Numerators(const SectionCoefficients& c, const float* in, int32_t count, const float* older,
                       double* v) noexcept
{
    const double a0 = c.a0, a1 = c.a1, a2 = c.a2;
    const double offset = static_cast<double>(sectionscalar::DENORMAL_OFFSET);
    const __m256d w0 = _mm256_set1_pd(a0), w1 = _mm256_set1_pd(a1), w2 = _mm256_set1_pd(a2);
    const __m256d o = _mm256_set1_pd(offset);
    // x[i-4 .. i-1]; at the start only its upper half, x[-2], x[-1], is read
    // (the pair loaded once into both halves).
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(older));
    __m256d before = _mm256_cvtps_pd(_mm_castpd_ps(_mm_movedup_pd(_mm_castsi128_pd(pair))));
    // Four frames from x[i .. i+3] and the four before them.
    const auto four = [&](__m256d earlier, __m256d x) noexcept {
        const __m256d older2 = _mm256_permute2f128_pd(earlier, x, 0x21); // x[i-2 .. i+1]
        const __m256d older1 = _mm256_shuffle_pd(older2, x, 0x5);        // x[i-1 .. i+2]
        return _mm256_fmadd_pd(w2, older2, _mm256_fmadd_pd(w1, older1, _mm256_fmadd_pd(w0, x, o)));
    };
    int32_t i = 0;
    // A step's eight frames per round, then four.
    for (; i + 8 <= count; i += 8)
    {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
        const __m256d next = _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4));
        _mm256_storeu_pd(v + i, four(before, x));
        _mm256_storeu_pd(v + i + 4, four(x, next));
        before = next;
    }
    for (; i + 4 <= count; i += 4)
    {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
        _mm256_storeu_pd(v + i, four(before, x));
        before = x;
    }
    for (; i < count; ++i)
    {
        const double x = in[i];
        const double xm1 = static_cast<double>(i >= 1 ? in[i - 1] : older[1]);
        const double xm2 = static_cast<double>(i >= 2 ? in[i - 2] : older[i]);
        v[i] = std::fma(a2, xm2, std::fma(a1, xm1, std::fma(a0, x, offset)));
    }
    if ((count & (FRAMES_OF_STEP - 1)) != 0)
    {
        _mm256_storeu_pd(v + count, _mm256_setzero_pd());
        _mm256_storeu_pd(v + count + 4, _mm256_setzero_pd());
    }
}

// The weights of a stretch as RunPoles holds them in registers.
struct HeldWeights
{
    __m256d z1, z2, z3;   // the lower triangle of h over a half step
    __m256d g0, g1;       // weights of y[-1] in frames 0..3, 4..7
    __m256d e0, e1;       // weights of y[-2] in frames 0..3, 4..7
    __m128d last1, last2; // weights of y[-1], y[-2] in frames 6 and 7
};

inline HeldWeights Hold(const PoleWeights& p) noexcept
{
    return {_mm256_loadu_pd(p.z + 1), _mm256_loadu_pd(p.z + 2), _mm256_loadu_pd(p.z + 3),
            _mm256_load_pd(p.z + 4),  _mm256_load_pd(p.z + 8),  _mm256_load_pd(p.e),
            _mm256_load_pd(p.e + 4),  _mm_load_pd(p.z + 10),    _mm_load_pd(p.e + 6)};
}

// The outputs of one step from its numerators v[0..7] alone: each half the
// lower triangle of h over its four numerators, the upper half then what
// frames 2 and 3 hand on (as carried outputs are handed on).
inline void FromNumerators(const HeldWeights& w, const double* v, __m256d& low, __m256d& high) noexcept
{
    low = _mm256_fmadd_pd(w.z3, _mm256_broadcast_sd(v), _mm256_loadu_pd(v));
    low = _mm256_add_pd(_mm256_fmadd_pd(w.z1, _mm256_broadcast_sd(v + 2), low),
                        _mm256_mul_pd(w.z2, _mm256_broadcast_sd(v + 1)));
    __m256d upper = _mm256_fmadd_pd(w.z3, _mm256_broadcast_sd(v + 4), _mm256_loadu_pd(v + 4));
    upper = _mm256_add_pd(_mm256_fmadd_pd(w.z1, _mm256_broadcast_sd(v + 6), upper),
                          _mm256_mul_pd(w.z2, _mm256_broadcast_sd(v + 5)));
    const __m256d third = _mm256_permute4x64_pd(low, 0xFF), second = _mm256_permute4x64_pd(low, 0xAA);
    high = _mm256_fmadd_pd(w.g0, third, _mm256_fmadd_pd(w.e0, second, upper));
}

template <bool REPLACE>
inline void StoreStep(float* out, __m256d low, __m256d high) noexcept
{
    if constexpr (!REPLACE)
    {
        low = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), low);
        high = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), high);
    }
    _mm_storeu_ps(out, _mm256_cvtpd_ps(low));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(high));
}

// One stretch of `count` frames (at least 1) from its numerators v (readable
// up to the next multiple of eight frames); `carried` holds y[-2], y[-1] and
// is given back as the stretch's last two outputs. REPLACE: the outputs are
// written, else added to (chosen once per call, not per step).
template <bool REPLACE>
inline __m128d RunPoles(const PoleWeights& p, const double* v, float* out, int32_t count,
                        __m128d carried) noexcept
{
    const HeldWeights w = Hold(p);
    int32_t i = 0;
    for (; i + FRAMES_OF_STEP <= count; i += FRAMES_OF_STEP)
    {
        __m256d low, high;
        FromNumerators(w, v + i, low, high);
        // y[-2] and y[-1] in every lane, each formed by one shuffle from
        // the carried pair; their lower halves serve frames 6 and 7.
        const __m256d y2s = _mm256_broadcastsd_pd(carried);
        const __m256d y1s = _mm256_permute4x64_pd(_mm256_castpd128_pd256(carried), 0x55);
        const __m128d y2 = _mm256_castpd256_pd128(y2s), y1 = _mm256_castpd256_pd128(y1s);
        // Frames 6 and 7 in the order of the outputs below.
        carried = _mm_fmadd_pd(w.last1, y1, _mm_fmadd_pd(w.last2, y2, _mm256_extractf128_pd(high, 1)));
        low = _mm256_fmadd_pd(w.g0, y1s, _mm256_fmadd_pd(w.e0, y2s, low));
        high = _mm256_fmadd_pd(w.g1, y1s, _mm256_fmadd_pd(w.e1, y2s, high));
        StoreStep<REPLACE>(out + i, low, high);
    }
    if (i == count)
        return carried;
    // The frames past the last whole step: a whole step, of which the
    // frames inside are stored; y[-2], y[-1] ahead of them, so that the
    // last two outputs are the two before the end wherever it falls.
    __m256d low, high;
    FromNumerators(w, v + i, low, high);
    const __m256d y1s = _mm256_broadcastsd_pd(_mm_unpackhi_pd(carried, carried));
    const __m256d y2s = _mm256_broadcastsd_pd(carried);
    low = _mm256_fmadd_pd(w.g0, y1s, _mm256_fmadd_pd(w.e0, y2s, low));
    high = _mm256_fmadd_pd(w.g1, y1s, _mm256_fmadd_pd(w.e1, y2s, high));
    alignas(32) double outputs[FRAMES_OF_STEP + 4];
    _mm_storeu_pd(outputs + 2, carried);
    _mm256_store_pd(outputs + 4, low);
    _mm256_store_pd(outputs + 8, high);
    const int32_t left = count - i;
    float* o = out + i;
    for (int32_t k = 0; k < left; ++k)
        o[k] = static_cast<float>(REPLACE ? outputs[4 + k] : static_cast<double>(o[k]) + outputs[4 + k]);
    return _mm_loadu_pd(outputs + 2 + left);
}

// The weights of the last run of marked sections (SectionJob::sectionsMark)
// on this thread, and the mark and number of stretches they were designed
// for.
struct KeptPoles
{
    uint64_t mark = 0;
    int32_t count = 0;
    PoleWeights weights[PASS_STRETCHES];
};
thread_local KeptPoles kept;

// The carried outputs as the histories keep them.
inline __m128d RoundToFloat(__m128d carried) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(carried));
}

// The stretches in order, in passes: the pieces and weights of a pass
// first, then stretch by stretch its feedback, with the numerators of the
// next stretch formed just before (they wait for nothing, and so run in the
// time the feedback's chain from step to step leaves the multiply-add
// units, where a pass of all the numerators first would run on its own).
// The stretches must not overlap: a stretch's numerators read only its own
// inputs, and the two inputs before each stretch are taken while the pass
// is gathered, before any output of it is written (so it also runs in
// place).
void StretchesOneSectionBlockAvx2(const SectionJob& job, int32_t channel, const SectionStretch* stretches,
                                  int32_t count) noexcept
{
    if (count <= 0)
        return;
    const SectionSlot& slot = job.sections[0];
    float* record = slot.history + static_cast<size_t>(channel) * slot.stride;
    const float* in = job.inputs[channel];
    float* out = job.outputs[channel];
    float* xHistory = record + slot.xOffset;
    float* yHistory = record + slot.yOffset;
    // x[-2], x[-1] before the run, as they lie in the input buffer.
    const float start[2] = {xHistory[1], xHistory[0]};
    float x1 = start[1], x2 = start[0];
    __m128d carried = _mm_cvtps_pd(_mm_setr_ps(yHistory[1], yHistory[0], 0.0f, 0.0f));
    // What the stretches hand on, into the histories once they have run.
    const auto keepHistories = [&]() noexcept {
        xHistory[0] = x1;
        xHistory[1] = x2;
        yHistory[0] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(carried, carried)));
        yHistory[1] = static_cast<float>(_mm_cvtsd_f64(carried));
    };

    struct Piece
    {
        const SectionCoefficients* coefficients;
        int32_t offset;
        int32_t count;
        int32_t numerators; // where its numerators start in the pass
        float older[2];     // the two inputs before it, x[-2] and x[-1]
    };
    // Each piece's numerators start on a whole step (a cache line), and a
    // step past its end reads at most one step more.
    alignas(64) double numerators[PASS_FRAMES + PASS_STRETCHES * FRAMES_OF_STEP + FRAMES_OF_STEP];
    PoleWeights weights[PASS_STRETCHES];
    Piece pieces[PASS_STRETCHES];

    // A block's stretches (the usual call) fit one pass whole: then no
    // stretch splits and the pass is gathered without the checks for it.
    // A modulated block's run is more: its stretches follow each other, each
    // of at least two frames, so the two inputs before a stretch are the
    // last two of the one before, still unwritten when its numerators form
    // (just before that stretch's feedback): then the pass runs on the
    // stretches as they are, without gathering them.
    // Adjoining stretches cover the frames from the first's start to the
    // last's end. A caller that planned them so says it (and the stretches
    // are not looked at).
    const auto adjoin = [&]() noexcept
    {
        bool all = true;
        int32_t last = stretches[0].offset;
        for (int32_t j = 0; j < count; ++j)
        {
            const SectionStretch& s = stretches[j];
            all &= (s.count >= 2) & (s.offset == last);
            last = s.offset + s.count;
        }
        return all;
    };
    assert(!job.stretchesAdjoin || adjoin());
    const bool adjoining = job.stretchesAdjoin || adjoin();
    const int32_t end = stretches[count - 1].offset + stretches[count - 1].count;
    int64_t total = static_cast<int64_t>(end) - stretches[0].offset;
    if (!adjoining)
    {
        total = 0;
        for (int32_t j = 0; j < count; ++j)
            total += std::max(stretches[j].count, 0);
    }
    const bool onePass = count <= PASS_STRETCHES && total <= PASS_FRAMES;
    if (onePass && adjoining && stretches[0].offset >= 0)
    {
        // Sections the caller marks: the weights kept from the call before
        // when it had the same mark (so the same sections in the same order:
        // a stereo sample's second voice under the first's modulation),
        // else designed and kept.
        PoleWeights* poles = weights;
        bool design = true;
        if (job.sectionsMark != 0)
        {
            poles = kept.weights;
            design = kept.mark != job.sectionsMark || kept.count != count;
            if (design)
            {
                kept.mark = job.sectionsMark;
                kept.count = count;
            }
        }
        if (design)
        {
            // Whole groups of four, then the last stretches with the last
            // one repeated.
            int32_t j = 0;
            for (; j + 4 <= count; j += 4)
            {
                const SectionCoefficients* const group[4] = {
                    stretches[j].coefficients, stretches[j + 1].coefficients, stretches[j + 2].coefficients,
                    stretches[j + 3].coefficients};
                DesignPoles(group, poles + j);
            }
            if (j < count)
            {
                const SectionCoefficients* const group[4] = {
                    stretches[j].coefficients, stretches[std::min(j + 1, count - 1)].coefficients,
                    stretches[std::min(j + 2, count - 1)].coefficients, stretches[count - 1].coefficients};
                DesignPoles(group, poles + j);
            }
        }
        const auto feedback = [&](auto replace) noexcept {
            Numerators(*stretches[0].coefficients, in + stretches[0].offset, stretches[0].count, start, numerators);
            int32_t at = 0;
            for (int32_t j = 0; j < count; ++j)
            {
                const SectionStretch& s = stretches[j];
                const int32_t next = at + ((s.count + FRAMES_OF_STEP - 1) & -FRAMES_OF_STEP);
                // The stretch's last two inputs (the next one starts right
                // after it), read before the feedback writes them (in place).
                const float* older = in + s.offset + s.count - 2;
                if (j + 1 < count)
                {
                    const SectionStretch& t = stretches[j + 1];
                    Numerators(*t.coefficients, in + t.offset, t.count, older, numerators + next);
                }
                else
                {
                    x1 = older[1], x2 = older[0];
                }
                carried = RoundToFloat(RunPoles<decltype(replace)::value>(poles[j], numerators + at,
                                                                          out + s.offset, s.count, carried));
                at = next;
            }
        };
        if (job.replace)
            feedback(std::true_type{});
        else
            feedback(std::false_type{});
        keepHistories();
        return;
    }

    int32_t k = 0;
    int32_t done = 0; // frames of stretch k already run
    while (k < count)
    {
        // Gather a pass.
        int32_t frames = 0;
        int32_t used = 0;
        int32_t n = 0;
        for (; onePass && k < count; ++k)
        {
            const SectionStretch& s = stretches[k];
            if (s.count <= 0 || s.offset < 0)
                continue;
            pieces[n] = {s.coefficients, s.offset, s.count, used, {x2, x1}};
            const float* x = in + s.offset;
            x2 = s.count >= 2 ? x[s.count - 2] : x1;
            x1 = x[s.count - 1];
            used += (s.count + FRAMES_OF_STEP - 1) & -FRAMES_OF_STEP;
            ++n;
        }
        while (k < count && n < PASS_STRETCHES)
        {
            const SectionStretch& s = stretches[k];
            const int32_t left = s.count - done;
            if (left <= 0 || s.offset < 0)
            {
                ++k, done = 0;
                continue;
            }
            // A stretch splits only at multiples of PASS_FRAMES from its start.
            const int32_t piece = std::min(left, PASS_FRAMES);
            if (frames + piece > PASS_FRAMES)
                break;
            pieces[n] = {s.coefficients, s.offset + done, piece, used, {x2, x1}};
            const float* x = in + s.offset + done;
            x2 = piece >= 2 ? x[piece - 2] : x1;
            x1 = x[piece - 1];
            frames += piece;
            used += (piece + FRAMES_OF_STEP - 1) / FRAMES_OF_STEP * FRAMES_OF_STEP;
            ++n;
            done += piece;
            if (done >= s.count)
                ++k, done = 0;
        }
        if (n == 0)
            break;
        for (int32_t j = 0; j < n; j += 4)
        {
            const SectionCoefficients* const group[4] = {
                pieces[j].coefficients, pieces[std::min(j + 1, n - 1)].coefficients,
                pieces[std::min(j + 2, n - 1)].coefficients, pieces[std::min(j + 3, n - 1)].coefficients};
            DesignPoles(group, weights + j);
        }
        const auto numeratorsOf = [&](const Piece& piece) noexcept {
            Numerators(*piece.coefficients, in + piece.offset, piece.count, piece.older,
                       numerators + piece.numerators);
        };
        // Written or added to, chosen once per pass.
        const auto feedback = [&](auto replace) noexcept {
            numeratorsOf(pieces[0]);
            for (int32_t j = 0; j < n; ++j)
            {
                if (j + 1 < n)
                    numeratorsOf(pieces[j + 1]);
                const Piece& piece = pieces[j];
                carried = RoundToFloat(RunPoles<decltype(replace)::value>(
                    weights[j], numerators + piece.numerators, out + piece.offset, piece.count, carried));
            }
        };
        if (job.replace)
            feedback(std::true_type{});
        else
            feedback(std::false_type{});
    }
    keepHistories();
}

void KernelOneSectionBlockAvx2(const SectionJob& job, int32_t channel) noexcept
{
    const SectionStretch stretch{job.sections[0].coefficients, job.offset, job.count};
    StretchesOneSectionBlockAvx2(job, channel, &stretch, 1);
}

} // namespace

const SectionKernel1 sectionOneSectionBlockAvx2 = &KernelOneSectionBlockAvx2;
const SectionStretchKernel sectionOneSectionBlockStretchesAvx2 = &StretchesOneSectionBlockAvx2;

#else

const SectionKernel1 sectionOneSectionBlockAvx2 = nullptr;
const SectionStretchKernel sectionOneSectionBlockStretchesAvx2 = nullptr;

#endif
