#pragma once

// A filter module set up the way its owners set it up, and measurements of
// what it does to test tones: for the tests of the multi-pole, character
// and versatile filters and the equalisers.

#include "engine/dsp/BlockFilter.h"
#include "engine/dsp/BrindleFilter.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/FourPoleFilter.h"
#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/PhaserFilter.h"
#include "engine/dsp/SixPoleFilter.h"
#include "engine/dsp/VersatileFilter.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace dsptest
{

inline constexpr double PI = 3.141592653589793;

enum class FilterKind
{
    LP4,
    HP4,
    BP4,
    BR4,
    VOWEL_A,
    VOWEL_B,
    LP6,
    PHASER,
    BRINDLE,
    LADDER,
    VERSATILE,
    EQ1,
    EQ2,
    EQ3,
};

inline const std::vector<FilterKind>& AllFilterKinds()
{
    static const std::vector<FilterKind> kinds = {
        FilterKind::LP4,     FilterKind::HP4,    FilterKind::BP4,       FilterKind::BR4, FilterKind::VOWEL_A,
        FilterKind::VOWEL_B, FilterKind::LP6,    FilterKind::PHASER,    FilterKind::BRINDLE,
        FilterKind::LADDER,  FilterKind::VERSATILE, FilterKind::EQ1,    FilterKind::EQ2, FilterKind::EQ3};
    return kinds;
}

inline const char* NameOf(FilterKind kind)
{
    switch (kind)
    {
    case FilterKind::LP4:
        return "lp4pole";
    case FilterKind::HP4:
        return "hp4pole";
    case FilterKind::BP4:
        return "bp4pole";
    case FilterKind::BR4:
        return "br4pole";
    case FilterKind::VOWEL_A:
        return "vowelA";
    case FilterKind::VOWEL_B:
        return "vowelB";
    case FilterKind::LP6:
        return "lp6pole";
    case FilterKind::PHASER:
        return "phaser";
    case FilterKind::BRINDLE:
        return "brindle";
    case FilterKind::LADDER:
        return "ladder";
    case FilterKind::VERSATILE:
        return "versatile";
    case FilterKind::EQ1:
        return "eq1band";
    case FilterKind::EQ2:
        return "eq2band";
    case FilterKind::EQ3:
        return "eq3band";
    }
    return "?";
}

inline std::unique_ptr<FilterModule> MakeFilter(FilterKind kind)
{
    switch (kind)
    {
    case FilterKind::LP4:
        return std::make_unique<FourPoleLowpass>();
    case FilterKind::HP4:
        return std::make_unique<FourPoleHighpass>();
    case FilterKind::BP4:
        return std::make_unique<FourPoleBandpass>();
    case FilterKind::BR4:
        return std::make_unique<FourPoleBandReject>();
    case FilterKind::VOWEL_A:
        return std::make_unique<VowelFilterA>();
    case FilterKind::VOWEL_B:
        return std::make_unique<VowelFilterB>();
    case FilterKind::LP6:
        return std::make_unique<SixPoleLowpass>();
    case FilterKind::PHASER:
        return std::make_unique<PhaserFilter>();
    case FilterKind::BRINDLE:
        return std::make_unique<BrindleFilter>();
    case FilterKind::LADDER:
        return std::make_unique<LadderFilter>();
    case FilterKind::VERSATILE:
        return std::make_unique<VersatileFilter>();
    case FilterKind::EQ1:
        return std::make_unique<Eq1Band>();
    case FilterKind::EQ2:
        return std::make_unique<Eq2Band>();
    case FilterKind::EQ3:
        return std::make_unique<Eq3Band>();
    }
    return nullptr;
}

// Settings that make every kind do something audible: the cutoff filters at
// `cutoff` and `resonance`; the versatile filter with all three stages
// mixed in; the equalisers with bands of +-6 dB at 300 Hz, 2 kHz and 9 kHz.
inline void Configure(FilterModule& filter, float cutoff, float resonance)
{
    if (auto* eq = dynamic_cast<EqualizerBase*>(&filter))
    {
        eq->SetBand(0, 300.0f, 0.8f, 1.41f);
        eq->SetBand(1, 2000.0f, 0.5f, 0.71f);
        eq->SetBand(2, 9000.0f, 1.2f, 1.41f);
        return;
    }
    auto& block = dynamic_cast<BlockFilter&>(filter);
    block.SetCutoffAndResonance(cutoff, resonance);
    if (auto* v = dynamic_cast<VersatileFilter*>(&filter))
    {
        v->SetShift2(0.2f);
        v->SetShift3(0.15f);
        v->SetResonance2(0.4f, true);
        v->SetType2(0.5f, true);
        v->SetType3(0.9f, true);
        v->SetAmount1(1.0f, true);
        v->SetAmount2(0.6f, true);
        v->SetAmount3(0.5f, true);
    }
}

// A filter on `channels` channels processed in place, set up as owners do:
// rate, settings, Update.
struct FilterRig
{
    explicit FilterRig(std::unique_ptr<FilterModule> module, int channelCount = 1, float rate = 44100.0f)
        : filter(std::move(module)), buffers(channelCount)
    {
        filter->SetSampleRate(rate);
        filter->SetChannelCount(channelCount);
        for (int c = 0; c < channelCount; ++c)
        {
            filter->SetInput(buffers[c], c);
            filter->SetOutput(buffers[c], c);
        }
    }

    FilterRig(FilterKind kind, float cutoff, float resonance, int channelCount = 1, float rate = 44100.0f)
        : FilterRig(MakeFilter(kind), channelCount, rate)
    {
        Configure(*filter, cutoff, resonance);
        filter->Update();
    }

    template <typename T> T& As() { return dynamic_cast<T&>(*filter); }

    // One Process of `frames` frames on the buffers as they stand.
    void Block(int frames, bool replace = true)
    {
        filter->SetBlockLength(frames);
        platform::RealtimeScope audio;
        filter->Process(0, replace);
    }

    // Filters `input` on every channel in blocks of `block` frames and
    // answers channel 0.
    std::vector<float> Run(const std::vector<float>& input, int block = 1024)
    {
        std::vector<float> output(input.size());
        for (size_t done = 0; done < input.size(); done += static_cast<size_t>(block))
        {
            const int frames = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - done));
            for (int c = 0; c < buffers.size(); ++c)
                std::copy(input.begin() + static_cast<long>(done), input.begin() + static_cast<long>(done) + frames,
                          buffers[c]);
            Block(frames);
            std::copy(buffers[0], buffers[0] + frames, output.begin() + static_cast<long>(done));
        }
        return output;
    }

    std::unique_ptr<FilterModule> filter;
    Channels buffers;
};

// A test tone of amplitude `level`: a constant at 0 Hz, +-level at Nyquist.
inline std::vector<float> Tone(double hz, double rate, int frames, float level)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (hz == 0.0)
            x[i] = level;
        else if (hz == rate / 2.0)
            x[i] = (i % 2 == 0) ? level : -level;
        else
            x[i] = level * static_cast<float>(std::sin(2.0 * PI * hz * static_cast<double>(i) / rate));
    }
    return x;
}

// Amplitude of the component at hz in x from frame `from` on (the mean
// level at 0 Hz, the alternating level at Nyquist).
inline double Amplitude(const std::vector<float>& x, size_t from, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * PI * hz * static_cast<double>(i) / rate);
    const double scale = (hz == 0.0 || hz == rate / 2.0) ? 1.0 : 2.0;
    return scale * std::abs(sum) / static_cast<double>(x.size() - from);
}

// The gain of a rig's filter at hz for a tone of amplitude `level`, after
// `settle` frames; the measurement spans whole periods of the tone.
inline double MeasureGain(FilterRig& rig, double hz, float level = 0.25f, int settle = 16384, double rate = 44100.0)
{
    const int measure = hz > 0.0 && hz < rate / 2.0
                            ? static_cast<int>(std::ceil(16384.0 * hz / rate) * rate / hz + 0.5)
                            : 4096;
    const std::vector<float> output = rig.Run(Tone(hz, rate, settle + measure, level));
    return Amplitude(output, static_cast<size_t>(settle), hz, rate) / level;
}

// A fresh rig of `kind` at the settings, measured at hz.
inline double MeasureGain(FilterKind kind, float cutoff, float resonance, double hz, float level = 0.25f)
{
    FilterRig rig(kind, cutoff, resonance);
    return MeasureGain(rig, hz, level);
}

} // namespace dsptest
