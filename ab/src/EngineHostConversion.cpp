// The engine host's rate conversion: choosing an integer ratio, converting
// blocks through the resamplers or the cubic interpolator, and event
// positions between the two rates.

#include "ab/src/CubicResample.h"
#include "ab/src/EngineHost.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
struct Ratio
{
    int32_t up;
    int32_t down;
};

// Rates at or below the host rate are tried before higher ones.
constexpr Ratio CANDIDATES[] = {
    {1, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 3}, {1, 4}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {3, 1}, {4, 1},
};

int32_t RoundUp(int32_t frames, int32_t multiple)
{
    if (frames <= 0)
        return 0;
    return (frames + multiple - 1) / multiple * multiple;
}

void CopyFrames(float* to, const float* from, int32_t frames)
{
    if (frames > 0)
        std::memmove(to, from, sizeof(float) * static_cast<size_t>(frames));
}
} // namespace

int32_t EngineHost::ChooseRatio(int32_t rate, int32_t& up, int32_t& down)
{
    for (const Ratio& ratio : CANDIDATES)
    {
        const auto candidate = static_cast<int32_t>(static_cast<double>(rate) * ratio.up / ratio.down);
        if (candidate >= 1 && processor->CanDoSampleRate(static_cast<float>(candidate)))
        {
            up = ratio.up;
            down = ratio.down;
            return candidate;
        }
    }
    return 0;
}

// Integer ratio U/D. A host frames are rendered as B = A * U / D internal
// frames, A a whole number of groups; output frames beyond the host block
// are held over and delivered first in the next block. Every input goes
// through the held-over buffer, so the input timeline keeps a constant delay
// whether or not a block divides evenly.
void EngineHost::RenderInteger(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                               int32_t frames) noexcept
{
    const int32_t up = ratioUp;
    const int32_t down = ratioDown;
    const int32_t held = pendingOutCount;

    if (held >= frames)
    {
        // The held-over output covers the whole block: nothing to render.
        for (int32_t c = 0; c < outputCount; ++c)
            if (outputs[c] != nullptr)
                CopyFrames(outputs[c], pendingOut[c] + pendingOutOffset, frames);
        pendingOutOffset += frames;
        pendingOutCount -= frames;
        for (int32_t c = 0; c < inputCount; ++c)
        {
            float* keep = pendingIn[c] + pendingInCount;
            if (inputs[c] != nullptr)
                CopyFrames(keep, inputs[c], frames);
            else
                std::memset(keep, 0, sizeof(float) * static_cast<size_t>(frames));
        }
        pendingInCount += frames;
        return;
    }

    int32_t renderHost; // A
    if (held == 0 && (static_cast<int64_t>(frames) * up) % down == 0)
        renderHost = frames;
    else
        renderHost = RoundUp(frames - held, std::lcm(up, down));
    const int32_t renderInternal = static_cast<int32_t>(static_cast<int64_t>(renderHost) * up / down); // B

    for (int32_t c = 0; c < inputCount; ++c)
    {
        float* keep = pendingIn[c];
        if (inputs[c] != nullptr)
            CopyFrames(keep + pendingInCount, inputs[c], frames);
        else
            std::memset(keep + pendingInCount, 0, sizeof(float) * static_cast<size_t>(frames));
        inConverter.Run(c, keep, convIn[c], renderHost);
        CopyFrames(keep, keep + renderHost, pendingInCount + frames - renderHost);
    }
    pendingInCount += frames - renderHost;

    RenderInternal(convIn, convOut, inputCount, outputCount, renderInternal);

    const bool exact = renderHost + held == frames;
    for (int32_t c = 0; c < outputCount; ++c)
    {
        float* out = outputs[c];
        if (out != nullptr && held > 0)
            CopyFrames(out, pendingOut[c] + pendingOutOffset, held);
        if (exact && out != nullptr)
        {
            outConverter.Run(c, convOut[c], out + held, renderInternal);
        }
        else
        {
            outConverter.Run(c, convOut[c], pendingOut[c], renderInternal);
            if (out != nullptr)
                CopyFrames(out + held, pendingOut[c], frames - held);
        }
    }
    if (exact)
    {
        pendingOutCount = 0;
        pendingOutOffset = 0;
    }
    else
    {
        pendingOutOffset = frames - held;
        pendingOutCount = renderHost + held - frames;
    }
}

// Cubic interpolation between 44100 and 48000: nothing is held over except
// the interpolators' histories.
void EngineHost::RenderCubic(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                             int32_t frames) noexcept
{
    const int32_t internalFrames = std::max(1, static_cast<int32_t>(rateRatio * frames));
    blockRatio = static_cast<double>(internalFrames) / frames;
    inverseBlockRatio = static_cast<double>(frames) / internalFrames;
    for (int32_t c = 0; c < inputCount; ++c)
    {
        if (inputs[c] != nullptr)
            CubicResampleBlock(inputs[c], convIn[c], internalFrames, frames, static_cast<float>(inverseBlockRatio),
                               cubicInState[c]);
        else
            std::memset(convIn[c], 0, sizeof(float) * static_cast<size_t>(internalFrames));
    }
    RenderInternal(convIn, convOut, inputCount, outputCount, internalFrames);
    for (int32_t c = 0; c < outputCount; ++c)
        if (outputs[c] != nullptr)
            CubicResampleBlock(convOut[c], outputs[c], frames, internalFrames, static_cast<float>(blockRatio),
                               cubicOutState[c]);
}

int32_t EngineHost::ConvertHostFrames(int64_t n) const noexcept
{
    if (n < 0)
        n = 0;
    if (internalRate != hostRate)
    {
        if (pendingOutCount > 0)
            n = n <= pendingOutCount ? 0 : n - pendingOutCount;
        if (integerRatio)
            n = n * ratioUp / ratioDown;
        else
            n = static_cast<int64_t>(static_cast<double>(n) * blockRatio);
    }
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t EngineHost::HostToInternalFrames(int32_t hostFrames) const noexcept
{
    return ConvertHostFrames(static_cast<int64_t>(hostFrames) - eventWindowStart);
}

int32_t EngineHost::InternalToHostFrames(int32_t internalFrames) const noexcept
{
    int64_t n = std::max(internalFrames, 0);
    if (subBlockMode && !firstBlock)
    {
        // A sub-block frame comes out of the rings one sub-block later.
        n += renderFirstSubBlock * subBlockSize - blockFirstInFrame + subBlockSize;
        if (n < 0)
            n = 0;
    }
    if (internalRate != hostRate)
    {
        if (integerRatio)
            n = n * ratioDown / ratioUp + pendingOutCount;
        else
            n = static_cast<int64_t>(static_cast<double>(n) * inverseBlockRatio);
    }
    n += eventWindowStart;
    const int64_t last = std::max(currentHostFrames - 1, 0);
    return static_cast<int32_t>(std::min(n, last));
}
