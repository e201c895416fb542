/*
 * Turns a sample's resident audio into two lists of marks, one spaced by pitch period and one
 * anchored on onsets. AnalyseSample mixes the channels down once and hands the same mono signal to
 * both analyses, which see plain frames and a rate, not the Sample. Each analysis builds its own
 * transform and buffers, so the planner lock is the one thing they share. PrepareSampleMarks does
 * not call the analysis directly: it goes through Sample::UpdateSideFile, which runs whatever
 * function InstallSampleAnalysis or another caller registered, so the installation has to come
 * first.
 */
#include "engine/samples/SampleAnalysis.h"

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SideFile.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
constexpr double DEFAULT_RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;

// ---- Spectral marks
constexpr double PERIOD_WINDOW_SECONDS = 0.04; // at least two periods of the lowest pitch
constexpr double LOWEST_PITCH_HZ = 50.0;
constexpr double HIGHEST_PITCH_HZ = 1200.0;
constexpr double VOICED_CORRELATION = 0.5; // normalised autocorrelation of a clear period
constexpr double OCTAVE_PREFERENCE = 0.85; // a shorter lag this close to the best wins
constexpr double SILENCE_RMS = 1e-4;       // -80 dB: no period
constexpr double UNVOICED_SECONDS = 0.005; // segments where there is no period
// Also the smallest step between two marks in ComputeSpectralMarks, which is what guarantees that
// its loop moves forward and ends.
constexpr int32_t MIN_SEGMENT_FRAMES = 16;
constexpr int32_t MAX_ALIGN_FRAMES = 512; // frames compared when a mark is aligned

// ---- Transient marks
constexpr double ONSET_WINDOW_SECONDS = 0.023;
constexpr int32_t ONSET_HOPS_PER_WINDOW = 8;
constexpr double ONSET_FLOOR = 1e-10;        // power floor, relative to the sample's peak (-100 dB)
constexpr double ONSET_MEDIAN_SECONDS = 0.1; // half-width of the running median
constexpr double ONSET_SPACING_SECONDS = 0.03;
constexpr double ONSET_MIN_RISE = 0.5;       // nepers of power per bin above the median
constexpr double ONSET_STRENGTH_SCALE = 2.5; // rise for strength 1 - 1/e
constexpr double SEGMENT_SECONDS = 0.025;

// The mutex is a function-local static, so it is built on first use, by one thread only, whatever
// the start-up order of other static objects.
std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

// Doubles `least` until it reaches `frames`, so the result is a power of two only if `least` is
// one; the callers pass 512 and 256. Doubling stops at 1 << 20, so a larger request gets less than
// it asked for. Example: 1764 frames from 512 goes 1024, then 2048.
int32_t PowerOfTwoAtLeast(double frames, int32_t least)
{
    int32_t n = least;
    while (n < frames && n < (1 << 20))
        n *= 2;
    return n;
}

// A real transform of size n and its inverse over buffers of their own.
class RealTransform
{
public:
    explicit RealTransform(int32_t n) : size(n)
    {
        std::lock_guard<std::mutex> guard(PlannerLock());
        time = fftwf_alloc_real(static_cast<size_t>(n));
        // A real signal's spectrum is conjugate symmetric, so n / 2 + 1 bins hold all of it.
        bins = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
        if (time != nullptr && bins != nullptr)
        {
            // FFTW_ESTIMATE picks a plan without timing trial transforms, which keeps the time
            // under the lock short. The plans are tied to these two buffers, so callers must fill
            // and read `time` and `bins` in place.
            forward = fftwf_plan_dft_r2c_1d(n, time, bins, FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d(n, bins, time, FFTW_ESTIMATE);
        }
    }
    ~RealTransform()
    {
        // Destroying a plan touches planner state as well, so the destructor takes the same lock
        // as the constructor.
        std::lock_guard<std::mutex> guard(PlannerLock());
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(bins);
    }
    // A copy would free the same plans and buffers a second time.
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    // False when a buffer or a plan could not be made. Callers check it before the first Forward
    // or Inverse, which execute the plans unchecked.
    bool Ready() const noexcept { return forward != nullptr && inverse != nullptr; }
    void Forward() noexcept { fftwf_execute(forward); }
    // Overwrites `time` (the inverse is unscaled: n times the signal).
    void Inverse() noexcept { fftwf_execute(inverse); }

    const int32_t size;
    float* time = nullptr;
    fftwf_complex* bins = nullptr;

private:
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// The half-frame offset makes the window symmetric without a zero at either end: n = 4 gives about
// 0.146, 0.854, 0.854, 0.146. With every weight positive, the window's autocorrelation is positive
// at each lag FramePeriods divides by.
std::vector<float> Hann(int32_t n)
{
    std::vector<float> w(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / n));
    return w;
}

// Window x[centre - n/2 .. centre + n/2) (zeros outside the signal) into
// the transform's input, zero-padded to its size.
void LoadFrame(RealTransform& t, const float* x, int32_t frames, int64_t centre,
               const std::vector<float>& window)
{
    const auto n = static_cast<int32_t>(window.size());
    // Clears what the last transform left behind; this also provides the zero padding and the
    // zeros for positions outside the signal.
    std::fill(t.time, t.time + t.size, 0.0f);
    const int64_t first = centre - n / 2;
    for (int32_t i = 0; i < n; ++i)
    {
        const int64_t k = first + i;
        if (k >= 0 && k < frames)
            t.time[i] = x[k] * window[static_cast<size_t>(i)];
    }
}

double Rms(const float* x, int64_t from, int64_t to)
{
    // An empty span counts as silence and avoids a division by zero.
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int64_t k = from; k < to; ++k)
        sum += static_cast<double>(x[k]) * x[k];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Per analysis frame (centres hop apart): the frame's period in frames, 0
// where it has none.
std::vector<int32_t> FramePeriods(const float* x, int32_t frames, double rate, int32_t n, int32_t hop)
{
    // At 44100 Hz the lags run from 36 to 882 frames, that is from 1200 Hz down to 50 Hz. The
    // lower bound of 2 matters at very low rates.
    const int32_t minLag = std::max(2, static_cast<int32_t>(rate / HIGHEST_PITCH_HZ));
    const int32_t maxLag = std::min(n / 2, static_cast<int32_t>(std::ceil(rate / LOWEST_PITCH_HZ)));
    // Twice the window length, half of it zeros: the transform correlates in a circle, and without
    // the padding the end of the window would wrap round onto its start.
    RealTransform t(2 * n);
    std::vector<int32_t> periods(static_cast<size_t>(frames / hop + 1), 0);
    // Without a transform or a usable lag range all periods stay 0, and ComputeSpectralMarks falls
    // back to its fixed unvoiced step.
    if (!t.Ready() || minLag >= maxLag)
        return periods;
    const std::vector<float> window = Hann(n);

    // The window's own autocorrelation, which the signal's is divided by.
    auto autocorrelate = [&t](std::vector<double>& out)
    {
        t.Forward();
        for (int32_t k = 0; k <= t.size / 2; ++k)
        {
            // Replacing each bin by its squared magnitude and transforming back gives the
            // autocorrelation. The inverse's missing scale does no harm, as rho uses only ratios
            // to lag 0.
            const float re = t.bins[k][0];
            const float im = t.bins[k][1];
            t.bins[k][0] = re * re + im * im;
            t.bins[k][1] = 0.0f;
        }
        t.Inverse();
        out.assign(t.time, t.time + t.size / 2 + 1);
    };
    // The bare window goes through the same steps once, before the frames, because the transform's
    // buffers are reused for each of them.
    std::fill(t.time, t.time + t.size, 0.0f);
    std::copy(window.begin(), window.end(), t.time);
    std::vector<double> windowCorrelation;
    autocorrelate(windowCorrelation);

    std::vector<double> r;
    for (size_t f = 0; f < periods.size(); ++f)
    {
        const int64_t centre = static_cast<int64_t>(f) * hop;
        if (Rms(x, std::max<int64_t>(centre - n / 2, 0), std::min<int64_t>(centre + n / 2, frames)) <
            SILENCE_RMS)
            continue;
        LoadFrame(t, x, frames, centre, window);
        autocorrelate(r);
        // Written as a negated comparison so that a NaN is skipped along with zero energy.
        if (!(r[0] > 0.0))
            continue;
        auto rho = [&](int32_t lag)
        {
            // The window's taper makes the raw correlation fall with the lag even for a perfectly
            // periodic signal. Dividing by the window's own fall undoes that, so such a signal
            // reads about 1 at its period and at the multiples of it.
            return r[static_cast<size_t>(lag)] / r[0] * windowCorrelation[0] /
                   windowCorrelation[static_cast<size_t>(lag)];
        };
        int32_t best = minLag;
        for (int32_t lag = minLag; lag <= maxLag; ++lag)
            if (rho(lag) > rho(best))
                best = lag;
        const double top = rho(best);
        if (!(top >= VOICED_CORRELATION))
            continue;
        // The shortest clear peak nearly as high as the best: the period,
        // not a multiple of it.
        int32_t lag = best;
        // Example: a period of 100 frames also peaks at 200 and 300. If 300 wins with 0.98, the
        // threshold is 0.833, and a peak of 0.95 at lag 100 is taken instead. Starting at minLag +
        // 1 and ending before best keeps both neighbours inside the searched range.
        for (int32_t l = minLag + 1; l < best; ++l)
        {
            if (rho(l) >= OCTAVE_PREFERENCE * top && rho(l) >= rho(l - 1) && rho(l) >= rho(l + 1))
            {
                lag = l;
                break;
            }
        }
        periods[f] = lag;
    }
    return periods;
}

// The offset within +-reach of `candidate` whose following frames match the
// frames after `mark` best.
int32_t AlignToPrevious(const float* x, int32_t frames, int32_t mark, int32_t candidate, int32_t period)
{
    // A period of 100 frames gives offsets from -12 to 12 and compares 100 frames at each.
    const int32_t reach = std::max(period / 8, 1);
    const int32_t span = std::min(period, MAX_ALIGN_FRAMES);
    int32_t bestOffset = 0;
    double best = -1e300;
    for (int32_t d = -reach; d <= reach; ++d)
    {
        const int64_t at = static_cast<int64_t>(candidate) + d;
        // Keeps the result strictly after `mark`. It also bounds the reads: x[mark + j] lies
        // before x[at + j], which stays below `frames` through n.
        if (at <= mark)
            continue;
        const int64_t n = std::min<int64_t>(span, frames - at);
        // Larger offsets lie even further past the end, so the search can stop here.
        if (n <= 0)
            break;
        double sum = 0.0;
        for (int64_t j = 0; j < n; ++j)
            sum += static_cast<double>(x[mark + j]) * x[at + j];
        if (sum > best)
        {
            best = sum;
            bestOffset = d;
        }
    }
    return candidate + bestOffset;
}

// Running median of v over [i - half, i + half], of the values that are
// numbers (frames without a measure are not numbers).
std::vector<double> RunningMedian(const std::vector<double>& v, int32_t half)
{
    std::vector<double> out(v.size(), 0.0);
    std::vector<double> window;
    const auto count = static_cast<int64_t>(v.size());
    for (int64_t i = 0; i < count; ++i)
    {
        window.clear();
        // The range is clipped at both ends of v, so values near the edges get the median of fewer
        // neighbours.
        for (int64_t j = std::max<int64_t>(i - half, 0); j < std::min<int64_t>(i + half + 1, count); ++j)
            if (v[static_cast<size_t>(j)] == v[static_cast<size_t>(j)])
                window.push_back(v[static_cast<size_t>(j)]);
        // With no numbers in reach the median stays 0.
        if (window.empty())
            continue;
        // For an even count this is the upper of the two middle values: of 1, 2, 3, 4 it takes 3.
        // nth_element puts just that position in order, which is cheaper than a full sort, and may
        // shuffle the rest because the window is refilled for each i.
        auto mid = window.begin() + static_cast<ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), mid, window.end());
        out[static_cast<size_t>(i)] = *mid;
    }
    return out;
}

// The first clear rise of level in [from, to): the block of 32 frames whose
// mean power stands highest over the 128 frames before it, then the first
// frame in it that reaches half its peak.
int32_t LocateRise(const float* x, int32_t frames, int64_t from, int64_t to)
{
    constexpr int32_t AFTER = 32;
    constexpr int32_t BEFORE = 128;
    constexpr double EPSILON = 1e-20;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, frames);
    // Nothing to search after clipping: the start is returned, forced into 0 to `frames`, so the
    // caller still has to reject a result at either end.
    if (to <= from)
        return static_cast<int32_t>(std::clamp<int64_t>(from, 0, frames));
    auto power = [&](int64_t a, int64_t b)
    {
        // Averages over the frames that exist, so a block cut off by either end of the signal is
        // not diluted by missing frames; a block wholly outside reads 0.
        a = std::max<int64_t>(a, 0);
        b = std::min<int64_t>(b, frames);
        double sum = 0.0;
        for (int64_t k = a; k < b; ++k)
            sum += static_cast<double>(x[k]) * x[k];
        return b > a ? sum / static_cast<double>(b - a) : 0.0;
    };
    int64_t best = from;
    double bestRatio = -1.0;
    for (int64_t at = from; at < to; at += 4)
    {
        // EPSILON keeps the quotient finite when silence comes before: 1e-4 after silence gives
        // about 1e16, while silence after silence gives 1.
        const double ratio = (power(at, at + AFTER) + EPSILON) / (power(at - BEFORE, at) + EPSILON);
        // Strictly greater, so the earliest of equal rises is kept. The start value of -1 lets the
        // first block in, as ratios are not negative.
        if (ratio > bestRatio)
        {
            bestRatio = ratio;
            best = at;
        }
    }
    const int64_t end = std::min<int64_t>(best + AFTER, frames);
    float peak = 0.0f;
    for (int64_t k = best; k < end; ++k)
        peak = std::max(peak, std::fabs(x[k]));
    // The block search moves in steps of 4 frames, and this pass refines it to a single one. With
    // a peak of 0.8 the first frame at 0.4 or more is returned; in an all-zero block the first
    // frame qualifies at once.
    for (int64_t k = best; k < end; ++k)
        if (std::fabs(x[k]) >= 0.5f * peak)
            return static_cast<int32_t>(k);
    return static_cast<int32_t>(best);
}

// Overwrites each entry's value with the level of the segment up to the next entry. The starts
// must be ascending and within the signal, since they are used as read bounds.
void AppendLevels(MarkList& list, const float* x)
{
    for (size_t k = 0; k < list.entries.size(); ++k)
    {
        const bool last = k + 1 == list.entries.size();
        list.entries[k].value =
            last ? 0.0f : static_cast<float>(Rms(x, list.entries[k].start, list.entries[k + 1].start));
    }
}

template <class F>
void AddChannel(std::vector<float>& mono, const std::byte* frames, int32_t count, float weight)
{
    for (int32_t k = 0; k < count; ++k)
        mono[static_cast<size_t>(k)] += weight * SampleElementAt<F>(frames, k);
}

// The mean of the sample's channels over the frames it holds.
std::vector<float> MonoSignal(const Sample& sample)
{
    std::vector<float> mono;
    const SampleDataArray* array = sample.DataArray(sample.storageFormat);
    // The empty result tells AnalyseSample that there may be nothing to analyse.
    if (array == nullptr || !sample.IsDataLoaded() || sample.purged)
        return mono;
    const auto format = static_cast<SampleFormat>(sample.storageFormat);
    const auto channels = static_cast<int32_t>(array->GetCount());
    int32_t frames = std::max(sample.frameCount, 0);
    // The shortest channel sets the length, so no channel is read past its block: a frameCount of
    // 1000 with channels holding 900 and 1000 gives 900. A channel without a block brings it to 0,
    // and its null FrameZero is then never read.
    for (int32_t c = 0; c < channels; ++c)
        frames = std::min(frames, array->At(c)->ResidentFrames(format));
    if (channels <= 0)
        return mono;
    mono.assign(static_cast<size_t>(frames), 0.0f);
    // Weighting before summing keeps the mix within the channels' own range.
    const float weight = 1.0f / static_cast<float>(channels);
    for (int32_t c = 0; c < channels; ++c)
    {
        const std::byte* data = array->At(c)->FrameZero(format);
        switch (format)
        {
        case SampleFormat::INT16:
            AddChannel<SampleInt16>(mono, data, frames, weight);
            break;
        case SampleFormat::INT24:
            AddChannel<SampleInt24>(mono, data, frames, weight);
            break;
        case SampleFormat::FLOAT32:
            AddChannel<SampleFloat32>(mono, data, frames, weight);
            break;
        }
    }
    return mono;
}
} // namespace

MarkList ComputeSpectralMarks(const float* mono, int32_t frames, double rate)
{
    // The negated test also catches a NaN rate.
    if (!(rate > 0.0))
        rate = DEFAULT_RATE;
    frames = std::max(frames, 0);
    MarkList list;
    list.end = frames;
    list.entries.push_back(MarkEntry{0, 0.0f});
    // At 44100 Hz the window is 2048 frames with a hop of 512, a four-fold overlap.
    const int32_t n = PowerOfTwoAtLeast(rate * PERIOD_WINDOW_SECONDS, 512);
    const int32_t hop = n / 4;
    const std::vector<int32_t> periods =
        frames > 0 ? FramePeriods(mono, frames, rate, n, hop) : std::vector<int32_t>{};
    const int32_t unvoiced = std::max(static_cast<int32_t>(rate * UNVOICED_SECONDS), MIN_SEGMENT_FRAMES);

    int32_t mark = 0;
    while (!periods.empty())
    {
        // Picks the analysis frame whose centre is nearest to the mark: with a hop of 512, mark
        // 700 gives (700 + 256) / 512 = 1, the frame centred on 512.
        const auto f = static_cast<size_t>(std::clamp<int64_t>((static_cast<int64_t>(mark) + hop / 2) / hop,
                                                               0, static_cast<int64_t>(periods.size()) - 1));
        const int32_t period = periods[f];
        int64_t next = static_cast<int64_t>(mark) + (period > 0 ? period : unvoiced);
        if (period > 0 && next < frames)
            next = AlignToPrevious(mono, frames, mark, static_cast<int32_t>(next), period);
        // Forces progress when a period is shorter than the minimum, as a 1200 Hz pitch is at a
        // rate of 8000 Hz with its 6 frames.
        next = std::max<int64_t>(next, static_cast<int64_t>(mark) + MIN_SEGMENT_FRAMES);
        if (next >= frames)
            break;
        mark = static_cast<int32_t>(next);
        list.entries.push_back(MarkEntry{mark, 0.0f});
    }
    // For an empty signal the mark at 0 already is the end, and the list keeps that single entry.
    if (list.entries.back().start < frames)
        list.entries.push_back(MarkEntry{frames, 0.0f});
    AppendLevels(list, mono);
    return list;
}

MarkList ComputeTransientMarks(const float* mono, int32_t frames, double rate,
                               const SampleAnalysisOptions& options)
{
    if (!(rate > 0.0))
        rate = DEFAULT_RATE;
    frames = std::max(frames, 0);
    MarkList list;
    list.end = frames;

    // Onset measure per frame: the mean rise of log power per bin against
    // the frame half a window earlier.
    const int32_t n = PowerOfTwoAtLeast(rate * ONSET_WINDOW_SECONDS, 256);
    // At 44100 Hz n is 1024, hop 128 and back 4, so each frame is compared with the one 512 frames
    // earlier.
    const int32_t hop = n / ONSET_HOPS_PER_WINDOW;
    const int32_t back = ONSET_HOPS_PER_WINDOW / 2;
    const int32_t bins = n / 2 + 1;
    const auto count = static_cast<int32_t>(frames / hop + 1);
    // Only frames whose window and whose compared frame's window lie inside
    // the signal have a measure: silence beyond either end is no onset.
    std::vector<double> measure(static_cast<size_t>(count), std::numeric_limits<double>::quiet_NaN());
    float peak = 0.0f;
    for (int32_t k = 0; k < frames; ++k)
        peak = std::max(peak, std::fabs(mono[k]));
    RealTransform t(n);
    if (frames > 0 && peak > 0.0f && t.Ready())
    {
        const std::vector<float> window = Hann(n);
        const double scale = 4.0 / n; // a full-scale sine's bin reads 1
        // Tied to the sample's own peak, so a quiet copy of a sample gives the same measure as a
        // loud one; it also keeps the logarithm away from zero.
        const double floor = static_cast<double>(peak) * peak * ONSET_FLOOR;
        // A ring of back + 1 spectra. Frame f writes slot f % 5 and reads slot (f + 1) % 5, which
        // frame f - 4 filled: frame 7 writes slot 2 and reads slot 3, written by frame 3. Frames
        // that are not compared must still store their levels, for later ones to read.
        std::vector<std::vector<float>> history(static_cast<size_t>(back) + 1,
                                                std::vector<float>(bins, 0.0f));
        for (int32_t f = 0; f < count; ++f)
        {
            LoadFrame(t, mono, frames, static_cast<int64_t>(f) * hop, window);
            t.Forward();
            std::vector<float>& now = history[static_cast<size_t>(f % (back + 1))];
            const std::vector<float>& before = history[static_cast<size_t>((f + 1) % (back + 1))];
            const bool compared = static_cast<int64_t>(f - back) * hop - n / 2 >= 0 &&
                                  static_cast<int64_t>(f) * hop + n / 2 <= frames;
            double rise = 0.0;
            for (int32_t k = 0; k < bins; ++k)
            {
                const double re = t.bins[k][0] * scale;
                const double im = t.bins[k][1] * scale;
                const auto level = static_cast<float>(std::log(re * re + im * im + floor));
                // Falling bins count as 0 and do not cancel rising ones, so a decay that overlaps
                // an attack cannot hide it.
                if (compared)
                    rise += std::max(0.0, static_cast<double>(level) - before[static_cast<size_t>(k)]);
                now[static_cast<size_t>(k)] = level;
            }
            if (compared)
                measure[static_cast<size_t>(f)] = rise / bins;
        }
    }

    // Onsets: peaks of the measure above its running median.
    const auto half = static_cast<int32_t>(std::lround(ONSET_MEDIAN_SECONDS * rate / hop));
    const auto spacing = std::max(static_cast<int32_t>(std::lround(ONSET_SPACING_SECONDS * rate / hop)), 1);
    const std::vector<double> median = RunningMedian(measure, half);
    std::vector<MarkEntry> onsets;
    for (int32_t f = 0; f < count; ++f)
    {
        const double value = measure[static_cast<size_t>(f)];
        const double rise = value - median[static_cast<size_t>(f)];
        // A frame without a measure gives a NaN rise, which fails this test and is skipped.
        if (!(rise >= ONSET_MIN_RISE))
            continue;
        // The highest within the spacing (the first of equal ones).
        bool top = true;
        for (int32_t g = std::max(f - spacing, 0); g <= std::min(f + spacing, count - 1) && top; ++g)
        {
            const double other = measure[static_cast<size_t>(g)];
            // NaN neighbours compare false both ways and do not take the peak away.
            top = !(other > value) && !(other == value && g < f);
        }
        if (!top)
            continue;
        const int64_t centre = static_cast<int64_t>(f) * hop;
        // The measure tells only roughly where the onset lies, so the search covers half a window
        // before the centre to one hop after it: frame 20 at 44100 Hz searches from 2048 up to
        // 2688.
        const int32_t at = LocateRise(mono, frames, centre - n / 2, centre + hop);
        // Position 0 is dropped because the list starts with its own entry there. Requiring each
        // onset to lie after the last one keeps the list strictly ascending even if two peaks are
        // located on the same rise.
        if (at <= 0 || at >= frames || (!onsets.empty() && at <= onsets.back().start))
            continue;
        onsets.push_back(MarkEntry{at, static_cast<float>(1.0 - std::exp(-rise / ONSET_STRENGTH_SCALE))});
    }

    // Regular segments between the onsets, each span cut evenly.
    const int32_t segment =
        options.segmentFrames > 0
            ? options.segmentFrames
            : std::max(static_cast<int32_t>(std::lround(rate * SEGMENT_SECONDS)), MIN_SEGMENT_FRAMES);
    int64_t anchor = 0;
    float anchorStrength = 0.0f;
    auto cutUpTo = [&](int64_t next)
    {
        const int64_t span = next - anchor;
        // Rounds to the nearest number of segments, at least one: a span of 2500 with segments of
        // 1000 gives 3 pieces, starting at 0, 833 and 1666 from the anchor.
        const int64_t pieces = std::max<int64_t>((span + segment / 2) / segment, 1);
        list.entries.push_back(MarkEntry{static_cast<int32_t>(anchor), anchorStrength});
        // Multiplying before dividing keeps rounding errors from adding up from cut to cut. Only
        // the anchor itself carries a strength.
        for (int64_t j = 1; j < pieces; ++j)
            list.entries.push_back(MarkEntry{static_cast<int32_t>(anchor + span * j / pieces), 0.0f});
    };
    for (const MarkEntry& onset : onsets)
    {
        cutUpTo(onset.start);
        anchor = onset.start;
        anchorStrength = onset.value;
    }
    // Closes the last span. Accepted onsets lie before `frames`, so the other branch is taken only
    // for an empty signal.
    if (frames > anchor)
        cutUpTo(frames);
    else
        list.entries.push_back(MarkEntry{static_cast<int32_t>(anchor), anchorStrength});
    if (list.entries.back().start < frames)
        list.entries.push_back(MarkEntry{frames, 0.0f});
    return list;
}

void AnalyseSample(Sample& sample)
{
    const std::vector<float> mono = MonoSignal(sample);
    // Without data the stored lists are left as they are. A loaded sample with zero frames goes on
    // and gets lists with a single mark at 0.
    if (mono.empty() && (sample.purged || !sample.IsDataLoaded()))
        return;
    const auto frames = static_cast<int32_t>(mono.size());
    StoreMarkList(sample.spectralMarks, ComputeSpectralMarks(mono.data(), frames, sample.sampleRate));
    StoreMarkList(sample.transientMarks, ComputeTransientMarks(mono.data(), frames, sample.sampleRate));
}

void InstallSampleAnalysis() noexcept
{
    SetSampleAnalysis(&AnalyseSample);
}

// Marks already present are accepted without another analysis, whether they came from a side file
// or from an earlier run.
bool PrepareSampleMarks(Sample& sample, int32_t playbackMode)
{
    AlignedMemoryBlock* needed = playbackMode == 1 || playbackMode == 2 ? &sample.spectralMarks
                                 : playbackMode == 5                    ? &sample.transientMarks
                                                                        : nullptr;
    if (needed == nullptr)
        return true;
    if (needed->IsAllocated())
        return true;
    if (sample.UpdateSideFile() && needed->IsAllocated())
        sample.WriteSideFile(); // a side file that cannot be written is made again at the next load
    // Checked again because UpdateSideFile reports only that an analysis ran, not that it stored
    // this list.
    return needed->IsAllocated();
}
