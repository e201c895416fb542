/*
 * Turns recorded impulse responses into the ones to convolve with, on plain vectors and with no
 * state kept between calls. ShapeResponses drives it: it copies each channel and sends the copy
 * through rate conversion, the early and late parts, reversal and envelope. ResampleResponse
 * serves both the rate conversion and the stretching of the parts, with a different gain for each.
 * Automatic gain waits until that loop is done, because its factor depends on the energy of all
 * channels together.
 */
#include "extensions/convolution/ResponseShaping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

// Zero crossings of the interpolation kernel on each side.
constexpr double KERNEL_HALF_WIDTH = 16.0;

double Sinc(double x) noexcept
{
    if (std::fabs(x) < 1e-12)
        return 1.0;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

// Blackman window over -1..1.
double Window(double x) noexcept
{
    if (std::fabs(x) >= 1.0)
        return 0.0;
    const double a = std::numbers::pi * (x + 1.0);
    return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
}

enum class PassKind
{
    LOW,
    HIGH
};

// A second-order Butterworth low- or high-pass at `hz` over the frames, in
// double precision.
void FilterPart(Response& part, PassKind kind, double hz, double rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double cosine = std::cos(w);
    // This is sin(w) / (2 Q) with the Butterworth Q of 1 / sqrt(2).
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    const double b1 = (kind == PassKind::LOW ? 1.0 - cosine : -(1.0 + cosine)) / a0;
    // The low-pass numerator is b0 times 1, 2, 1 and the high-pass one b0 times 1, -2, 1, so the
    // negative sign of b1 is undone for the high-pass.
    const double b0 = b1 * 0.5 * (kind == PassKind::LOW ? 1.0 : -1.0);
    const double b2 = b0;
    const double a1 = -2.0 * cosine / a0;
    const double a2 = (1.0 - alpha) / a0;
    // The history starts at zero on each call, so the late part does not inherit the ringing of
    // the early one.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (float& v : part)
    {
        const double x = v;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(y);
    }
}

bool LowPassActive(float hz, double rate) noexcept
{
    return std::isfinite(hz) && hz > 0.0f && hz < 0.45 * rate;
}

bool HighPassActive(float hz, double rate) noexcept
{
    return std::isfinite(hz) && hz > 20.0f && hz < 0.45 * rate;
}

// A valid length ratio, or 1.
double Ratio(float ratio) noexcept
{
    return std::isfinite(ratio) && ratio > 0.0f ? std::clamp(static_cast<double>(ratio), 0.25, 4.0) : 1.0;
}

void ShapePart(Response& part, double ratio, float lowPass, float highPass, double rate)
{
    // A ratio of 2 gives step 0.5 and twice the frames. The gain of 1 keeps the level of the
    // frames, not their sum. Filtering after the stretch keeps the corner frequencies from
    // shifting with the ratio.
    if (ratio != 1.0 && !part.empty())
        part = ResampleResponse(part.data(), static_cast<int32_t>(part.size()), 1.0 / ratio, 1.0);
    if (LowPassActive(lowPass, rate))
        FilterPart(part, PassKind::LOW, lowPass, rate);
    if (HighPassActive(highPass, rate))
        FilterPart(part, PassKind::HIGH, highPass, rate);
}

void ApplyEnvelope(Response& frames, const ResponseSettings& s)
{
    if (frames.empty())
        return;
    // At least 1, so that a single frame gets t = 0 instead of a division by zero.
    const double last = static_cast<double>(std::max<size_t>(frames.size() - 1, 1));
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const double t = static_cast<double>(i) / last;
        double level = s.envelopeLevels[7];
        if (t <= s.envelopeTimes[0])
            level = s.envelopeLevels[0];
        else
            for (int32_t k = 1; k < 8; ++k)
                if (t <= s.envelopeTimes[k])
                {
                    const double span = s.envelopeTimes[k] - s.envelopeTimes[k - 1];
                    // Reaching k means t lies past the previous time, so the span is positive
                    // unless that time is NaN; then the level of k is taken whole.
                    const double f = span > 0.0 ? (t - s.envelopeTimes[k - 1]) / span : 1.0;
                    // The interpolation is in decibels: halfway from 0 to -6 dB gives -3 dB, a
                    // factor of about 0.71.
                    level = s.envelopeLevels[k - 1] + f * (s.envelopeLevels[k] - s.envelopeLevels[k - 1]);
                    break;
                }
        if (!std::isfinite(level))
            level = 0.0;
        frames[i] = static_cast<float>(frames[i] * std::pow(10.0, level / 20.0));
    }
}

} // namespace

Response ResampleResponse(const float* frames, int32_t count, double step, double gain)
{
    if (count <= 0 || !(step > 0.0))
        return {};
    const auto outCount = static_cast<int64_t>(std::ceil(static_cast<double>(count) / step));
    Response out(static_cast<size_t>(std::max<int64_t>(outCount, 1)));
    const double cutoff = std::min(1.0, 1.0 / step); // of the input's Nyquist
    // Step 2 halves the cutoff to 0.5 and widens the kernel to 32 input frames on each side, still
    // 16 zero crossings.
    const double reach = KERNEL_HALF_WIDTH / cutoff;
    for (size_t k = 0; k < out.size(); ++k)
    {
        const double t = static_cast<double>(k) * step;
        const auto first = static_cast<int64_t>(std::max(0.0, std::ceil(t - reach)));
        const auto last = static_cast<int64_t>(std::min(static_cast<double>(count - 1), std::floor(t + reach)));
        double sum = 0.0;
        for (int64_t m = first; m <= last; ++m)
        {
            const double d = t - static_cast<double>(m);
            // The cutoff factor offsets the wider kernel, which keeps a constant input at about
            // its own level.
            sum += frames[m] * cutoff * Sinc(cutoff * d) * Window(d / reach);
        }
        out[k] = static_cast<float>(sum * gain);
    }
    return out;
}

std::vector<Response> ShapeResponses(const std::vector<Response>& recorded, int32_t recordedRate,
                                     int32_t instanceRate, const ResponseSettings& s)
{
    const double rate = instanceRate > 0 ? instanceRate : 44100.0;
    const double sourceRate = recordedRate > 0 ? recordedRate : rate;
    const double ratioEr = Ratio(s.lengthRatioEr);
    const double ratioLr = Ratio(s.lengthRatioLr);
    const bool shapeParts = ratioEr != 1.0 || ratioLr != 1.0 || LowPassActive(s.lowPassEr, rate) ||
                            LowPassActive(s.lowPassLr, rate) || HighPassActive(s.highPassEr, rate) ||
                            HighPassActive(s.highPassLr, rate);
    std::vector<Response> shaped;
    shaped.reserve(recorded.size());
    for (const Response& input : recorded)
    {
        Response x = input;
        // The gain equals the step to keep the sum of the response: from 24000 to 48000 Hz there
        // are twice as many frames at half the height.
        if (sourceRate != rate && !x.empty())
            x = ResampleResponse(x.data(), static_cast<int32_t>(x.size()), sourceRate / rate, sourceRate / rate);
        if (shapeParts)
        {
            const double crossoverMs =
                std::isfinite(s.crossoverMs) && s.crossoverMs > 0.0f ? s.crossoverMs : ResponseSettings::DEFAULT_CROSSOVER_MS;
            // 80 ms at 48000 Hz splits at frame 3840; a shorter response lands entirely in the
            // early part and the late one stays empty.
            const auto split = static_cast<size_t>(
                std::min(static_cast<double>(x.size()), std::floor(crossoverMs * 0.001 * rate)));
            Response early(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(split));
            Response late(x.begin() + static_cast<std::ptrdiff_t>(split), x.end());
            ShapePart(early, ratioEr, s.lowPassEr, s.highPassEr, rate);
            ShapePart(late, ratioLr, s.lowPassLr, s.highPassLr, rate);
            early.insert(early.end(), late.begin(), late.end());
            x = std::move(early);
        }
        if (s.reverse)
            std::reverse(x.begin(), x.end());
        // This follows the reversal, so envelope time 0 is the first frame of the reversed
        // response.
        if (s.envelopeActive)
            ApplyEnvelope(x, s);
        shaped.push_back(std::move(x));
    }
    if (s.autoGain && !shaped.empty())
    {
        double energy = 0.0;
        for (const Response& x : shaped)
            for (float v : x)
                energy += static_cast<double>(v) * v;
        energy /= static_cast<double>(shaped.size());
        if (energy > 0.0)
        {
            // Channel energies of 3 and 1 have the mean 2 and become 1.5 and 0.5, so the balance
            // between the channels survives.
            const double scale = 1.0 / std::sqrt(energy);
            for (Response& x : shaped)
                for (float& v : x)
                    v = static_cast<float>(v * scale);
        }
    }
    const double preDelayMs = std::isfinite(s.preDelayMs)
                                  ? std::clamp(static_cast<double>(s.preDelayMs), 0.0, double{ResponseSettings::LONGEST_PRE_DELAY_MS})
                                  : 0.0;
    const auto silence = static_cast<size_t>(std::lround(preDelayMs * 0.001 * rate));
    if (silence > 0)
        for (Response& x : shaped)
            x.insert(x.begin(), silence, 0.0f);
    return shaped;
}
