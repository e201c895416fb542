/*
 * Removes a constant offset from float audio with a recursive second-order section computed in
 * double. Design must run before the first Process, because the coefficients start at zero and
 * would replace the signal with STATE_OFFSET. Process carries each channel's history from call to
 * call, so consecutive ranges must come in order; Clear cuts that link, and Sounds tells whether
 * the history is still loud.
 */
#include "engine/effects/DcBlocker.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DcBlocker::Design(float sampleRate) noexcept
{
    SectionCoefficients prototype;
    ChebyshevPolePair(0, 2, 0.0f, prototype);
    const double angle = (static_cast<double>(CORNER_HZ) / (static_cast<double>(sampleRate) * 0.5)) *
                         (3.141592653589793 / 2.0) * 0.99713317384107;
    const double alpha = -PolyCos(0.5 + angle) / PolyCos(angle - 0.5);
    // Each unit delay D of the prototype becomes -(D + alpha) / (1 + alpha D), which turns a
    // low-pass response into a high-pass one. Dividing by d brings the coefficient of y back to 1.
    const double x0 = prototype.a0, x1 = prototype.a1, x2 = prototype.a2;
    const double y1 = prototype.b1, y2 = prototype.b2;
    const double alpha2 = alpha * alpha;
    const double d = 1.0 + y1 * alpha - y2 * alpha2;
    b0 = (x0 - x1 * alpha + x2 * alpha2) / d;
    b1 = -(x1 - 2.0 * x0 * alpha + x1 * alpha2 - 2.0 * x2 * alpha) / d;
    b2 = (x0 * alpha2 - x1 * alpha + x2) / d;
    a1 = -(2.0 * alpha + y1 + y1 * alpha2 - 2.0 * y2 * alpha) / d;
    a2 = (y2 - y1 * alpha - alpha2) / d;
    // The feedback terms are added, so at Nyquist (D = -1) the gain is (b0 - b1 + b2) / (1 + a1 -
    // a2). Scaling only the b terms by its inverse leaves the poles where they are.
    const double nyquist = (1.0 + a1 - a2) / (b0 - b1 + b2);
    b0 *= nyquist;
    b1 *= nyquist;
    b2 *= nyquist;
}

void DcBlocker::Clear() noexcept
{
    std::memset(state, 0, sizeof(state));
}

bool DcBlocker::Sounds(int32_t channels) const noexcept
{
    channels = std::clamp(channels, 0, ProcessingModule::MAX_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
        for (double v : state[c])
            if (std::fabs(v) > BlockFilter::SILENT_STATE)
                return true;
    return false;
}

void DcBlocker::Process(float* const* buffers, int32_t channels, int32_t offset, int32_t count) noexcept
{
    DcBlockerKernelTable().process(*this, buffers, std::clamp(channels, 0, ProcessingModule::MAX_CHANNELS),
                                   offset, count);
}

namespace
{

void PlainDcBlock(DcBlocker& blocker, float* const* buffers, int32_t channels, int32_t offset,
                  int32_t count) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
    {
        float* x = buffers[c] + offset;
        for (int32_t i = 0; i < count; ++i)
            x[i] = dcblockscalar::Step(blocker, blocker.state[c], x[i]);
    }
}

} // namespace

const DcBlockerKernels dcBlockerPlainKernels = {&PlainDcBlock, nullptr};

const DcBlockerKernels& DcBlockerKernelTable() noexcept
{
    return VectorPathEnabled() ? dcBlockerVectorKernels : dcBlockerPlainKernels;
}
