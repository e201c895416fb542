#pragma once

// An effect set up the way an insert slot sets it up: the engine's
// processing area, one buffer per channel processed in place, the sample
// rate, settled output ramps; and a runner that feeds whole signals through
// it in blocks on the audio thread.

#include "engine/base/VectorPath.h"
#include "engine/dsp/ProcessingModule.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace effecttest
{

using Signal = std::vector<float>;
using Signals = std::vector<Signal>;

constexpr double PI = 3.141592653589793;

template <typename Effect> struct Rig
{
    explicit Rig(int channels = 2, float rate = 44100.0f)
        : fx(std::make_unique<Effect>()), buffers(ProcessingModule::MAX_CHANNELS)
    {
        fx->SetBufferBase(area.data());
        fx->SetSampleRate(rate);
        fx->Update();
        SetChannels(channels);
        fx->SettleRamps();
    }

    // Input and output count, each channel in place on its own buffer.
    void SetChannels(int channels)
    {
        fx->SetChannelCount(channels);
        for (int c = 0; c < ProcessingModule::MAX_CHANNELS; ++c)
        {
            fx->SetInput(buffers[c], c);
            fx->SetOutput(buffers[c], c);
        }
    }

    // One block of `frames` frames of every channel through Process (set 0,
    // replacing) on the audio thread.
    void Block(int frames)
    {
        fx->SetBlockLength(frames);
        platform::RealtimeScope audio;
        fx->Process(0, true);
    }

    // Feeds each channel's signal through the effect in blocks of `block`
    // frames; returns what came out of each channel.
    Signals Run(const Signals& in, int block = 256)
    {
        const size_t frames = in.empty() ? 0 : in[0].size();
        Signals out(in.size(), Signal(frames));
        for (size_t done = 0; done < frames;)
        {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - done));
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(in[c].begin() + static_cast<long>(done), n, buffers[static_cast<int>(c)]);
            Block(n);
            for (size_t c = 0; c < in.size(); ++c)
                std::copy_n(buffers[static_cast<int>(c)], n, out[c].begin() + static_cast<long>(done));
            done += static_cast<size_t>(n);
        }
        return out;
    }

    Signal RunMono(const Signal& in, int block = 256) { return Run({in}, block)[0]; }

    std::unique_ptr<Effect> fx;
    dsptest::ProcessingArea area;
    dsptest::Channels buffers;
};

inline Signal Constant(float value, int frames)
{
    return Signal(static_cast<size_t>(frames), value);
}

inline Signal Sine(double hz, double amplitude, int frames, double rate = 44100.0)
{
    Signal x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * PI * hz * i / rate));
    return x;
}

// Uniform noise in -amplitude..amplitude, reproducible per seed.
inline Signal Noise(uint32_t seed, int frames, float amplitude = 1.0f)
{
    dsptest::Channels one(1, frames);
    one.FillNoise(seed);
    Signal x(one[0], one[0] + frames);
    for (float& v : x)
        v *= amplitude;
    return x;
}

// Whether two renders hold the same bits in every channel; the first
// difference is reported.
inline testing::AssertionResult SameBits(const Signals& a, const Signals& b)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " channels against " << b.size();
    for (size_t c = 0; c < a.size(); ++c)
    {
        if (a[c].size() != b[c].size())
            return testing::AssertionFailure() << "channel " << c << ": lengths differ";
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << a[c][i] << " against " << b[c][i];
    }
    return testing::AssertionSuccess();
}

inline bool AllFinite(const Signal& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Amplitude of the component at hz in x[from..] (least squares against a
// sine and a cosine).
inline double Amplitude(const Signal& x, size_t from, double hz, double rate = 44100.0)
{
    double re = 0.0;
    double im = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        const double phase = 2.0 * PI * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

// Runs the test body on the vector path and on the forced plain path.
class BothPaths : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!GetParam())
            plain.emplace();
    }
    std::optional<ScopedPlainPath> plain;
};

inline std::string PathName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "Vector" : "Plain";
}

} // namespace effecttest
