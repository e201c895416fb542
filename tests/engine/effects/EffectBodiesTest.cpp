// What every effect of the library shares: the vector and plain bodies give
// the same results, defaults stay finite on noise, and output channels
// without an input come out silent.
#include "engine/base/MemoryPool.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/CurveKernels.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/effects/InverterEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "tests/engine/effects/EffectRig.h"

#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace
{

using namespace effecttest;

// A drive modulation that moves every step.
const float* DriveSteps()
{
    // The array is static because a module keeps only the pointer in driveModulation and reads it
    // long after this call. Each call refills it with the same values, so a vector and a plain
    // module share one modulation.
    static float steps[64];
    for (int i = 0; i < 64; ++i)
        steps[i] = 0.6f * std::sin(0.7f * static_cast<float>(i));
    return steps;
}

// Holds a factory rather than a finished module, because each comparison needs two independent
// modules with the same settings. A std::function can also be copied, as a test parameter must be,
// while a unique_ptr could not.
struct Variant
{
    const char* name;
    std::function<std::unique_ptr<ProcessingModule>()> make;
};

// The settings are captured by value, since the argument is gone by the time a test calls the
// factory. The rate is set before the settings, as time constants such as the limiter's release
// are computed from it.
template <typename Effect, typename Settings> Variant Make(const char* name, Settings settings)
{
    return {name, [settings]
            {
                auto fx = std::make_unique<Effect>();
                fx->SetSampleRate(44100.0f);
                fx->Update();
                fx->ApplySettings(settings);
                return std::unique_ptr<ProcessingModule>(std::move(fx));
            }};
}

// The attack and release times are the same for all models, so the compressor variants differ only
// in model, linking and threshold.
CompressorParams Compressor(int model, bool link, float threshold = 0.125f)
{
    CompressorParams p;
    p.model = model;
    p.stereoLink = link;
    p.threshold = threshold;
    p.attack = 5.0f;
    p.release = 80.0f;
    return p;
}

DistortionParams Distortion(int type, float drive)
{
    DistortionParams p;
    p.type = type;
    p.drive = drive;
    p.damping = 0.3f;
    return p;
}

std::vector<Variant> Variants()
{
    // GoogleTest uses these names as test name suffixes, so each must be unique and made of
    // letters, digits or underscores. The settings in braces are positional and follow the field
    // order of their structs.
    std::vector<Variant> v = {
        Make<LimiterEffect>("Limiter", LimiterParams{2.0f, 50.0f}),
        Make<CompressorEffect>("ClassicLinked", Compressor(0, true)),
        Make<CompressorEffect>("ClassicUnlinked", Compressor(0, false, 0.3f)),
        Make<CompressorEffect>("EnhancedLinked", Compressor(1, true)),
        Make<CompressorEffect>("EnhancedUnlinked", Compressor(1, false, 0.3f)),
        Make<CompressorEffect>("Pro", Compressor(2, true)),
        Make<ShaperEffect>("ShaperDrive", ShaperParams{0.3f}),
        Make<ShaperEffect>("ShaperCubic", ShaperParams{-0.3f}),
        Make<ShaperEffect>("ShaperBlend", ShaperParams{0.05f}),
        Make<DistortionEffect>("Tube", Distortion(0, 0.6f)),
        Make<DistortionEffect>("TubeFull", Distortion(0, 1.0f)),
        Make<DistortionEffect>("Transistor", Distortion(1, 0.4f)),
        Make<DistortionEffect>("TransistorFull", Distortion(1, 1.0f)),
    };
    // Written out by hand because the drive modulation is a field of the module and not part of
    // DistortionParams, so Make cannot set it.
    v.push_back({"TransistorModulated", []
                 {
                     auto fx = std::make_unique<DistortionEffect>();
                     fx->SetSampleRate(44100.0f);
                     fx->Update();
                     fx->ApplySettings(Distortion(1, 0.5f));
                     fx->driveModulation = DriveSteps();
                     return std::unique_ptr<ProcessingModule>(std::move(fx));
                 }});
    return v;
}

// Noise with a quiet stretch, a loud burst and silence, per channel.
Signals TestInput(int channels, int frames)
{
    // Every channel gets its own seed (11, 12, ...), so a body that mixes up channels cannot pass
    // by having equal inputs.
    Signals in;
    for (int c = 0; c < channels; ++c)
    {
        Signal x = Noise(static_cast<uint32_t>(11 + c), frames, 0.8f);
        for (int i = 0; i < frames; ++i)
        {
            // Integer division cuts the signal into quarters. With 12000 frames, 0 to 2999 are
            // scaled by 0.05, 3000 to 5999 by 3, 6000 to 8999 by 0, and the rest stay as they are.
            // The jumps in level make a compressor or limiter both attack and release.
            const int part = 4 * i / frames;
            x[static_cast<size_t>(i)] *= part == 0 ? 0.05f : part == 1 ? 3.0f : part == 2 ? 0.0f : 1.0f;
        }
        in.push_back(std::move(x));
    }
    return in;
}

// Drives one module through a long signal in blocks of varying length. The module keeps its state
// from block to block, so blocks must be fed in order and the vector and plain runs each need a
// Runner of their own.
struct Runner
{
    explicit Runner(std::unique_ptr<ProcessingModule> module, int channels)
        : fx(std::move(module)), buffers(channels)
    {
        // The body uses fx and not the parameter, which the initialiser list has already moved
        // from.
        fx->SetBufferBase(area.data());
        fx->SetChannelCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            // Input and output share one buffer, so the bodies are tested in place, where a write
            // that runs ahead of a read would spoil the input.
            fx->SetInput(buffers[c], c);
            fx->SetOutput(buffers[c], c);
        }
        fx->SettleRamps();
    }

    // Copies the slice starting at frame "from" into the channel buffers, processes it there and
    // copies the result to the same position in out. The caller sizes out beforehand, and frames
    // must fit into a buffer.
    void Block(const Signals& in, Signals& out, size_t from, int frames, bool plainPath)
    {
        for (size_t c = 0; c < in.size(); ++c)
            std::copy_n(in[c].begin() + static_cast<long>(from), frames, buffers[static_cast<int>(c)]);
        fx->SetBlockLength(frames);
        {
            // The optional lets the guard exist conditionally and still live until the end of this
            // inner block. It is gone before the next call, so the other Runner's vector run is
            // not forced onto the plain path.
            std::optional<ScopedPlainPath> plain;
            if (plainPath)
                plain.emplace();
            // Opened just around Process, so the copying on either side does not count as audio
            // work.
            platform::RealtimeScope audio;
            fx->Process(0, true);
        }
        for (size_t c = 0; c < in.size(); ++c)
            std::copy_n(buffers[static_cast<int>(c)], frames, out[c].begin() + static_cast<long>(from));
    }

    std::unique_ptr<ProcessingModule> fx;
    dsptest::ProcessingArea area;
    dsptest::Channels buffers;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Variant. Without it a failure would show the raw bytes of the struct.
void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class EffectBodies : public testing::TestWithParam<Variant>
{
};

TEST_P(EffectBodies, VectorAndPlainBodiesAgree)
{
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    // One round of nine blocks covers 2465 frames. Lengths such as 1, 3, 31 and 333 leave a
    // remainder after groups of four, while 4, 64 and 1024 divide evenly, and changing between
    // them checks that state carries over from either kind of block.
    const int lengths[] = {1, 3, 31, 64, 333, 1024, 4, 5, 1000};
    for (int channels : {1, 2, 3, 5})
    {
        constexpr int FRAMES = 12000;
        const Signals in = TestInput(channels, FRAMES);
        Runner vector(GetParam().make(), channels);
        Runner plain(GetParam().make(), channels);
        Signals vectorOut(in.size(), Signal(FRAMES));
        Signals plainOut = vectorOut;
        size_t done = 0;
        for (int b = 0; done < FRAMES; ++b)
        {
            // The last block is cut to what remains. After four rounds and eight more blocks 11325
            // frames are done, so the 1000 becomes 675.
            const int n = std::min(lengths[b % 9], FRAMES - static_cast<int>(done));
            vector.Block(in, vectorOut, done, n, false);
            plain.Block(in, plainOut, done, n, true);
            done += static_cast<size_t>(n);
        }
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < FRAMES; ++i)
            {
                const float a = vectorOut[static_cast<size_t>(c)][i];
                const float b = plainOut[static_cast<size_t>(c)][i];
                // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-6 for
                // a sample of 0.01, but 2e-6 for one of 2.0.
                ASSERT_NEAR(a, b, 1e-6 * std::max(1.0f, std::fabs(b)))
                    << channels << " channels, channel " << c << ", frame " << i;
            }
    }
}

// The variant's name replaces the running index, giving tests such as
// Effects/EffectBodies.VectorAndPlainBodiesAgree/Tube.
INSTANTIATE_TEST_SUITE_P(Effects, EffectBodies, testing::ValuesIn(Variants()),
                         [](const testing::TestParamInfo<Variant>& info) { return info.param.name; });

TEST(CurveBodies, VectorAndPlainCurvesAgreeOverTheWholeRange)
{
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    // Magnitudes from 1e-7 to 10 on a logarithmic grid, both signs, with the
    // breakpoints of the curves and the special values among them.
    Signal x;
    // The exponent runs evenly from -7 to 1: i = 0 gives 1e-7, i = 20000 gives 1e-3 and i = 40000
    // gives 10.
    for (int i = 0; i <= 40000; ++i)
    {
        const float v = std::pow(10.0f, -7.0f + 8.0f * static_cast<float>(i) / 40000.0f);
        x.push_back(v);
        x.push_back(-v);
    }
    for (float v : {0.0f, -0.0f, 0.25f, -0.25f, 0.000244140625f, 1.0f, -1.0f, 2.0f, INFINITY, -INFINITY})
        x.push_back(v);
    Signal vector(x.size());
    Signal plain(x.size());
    // Captures the two result buffers by reference, so each call checks whatever the kernels wrote
    // last. The ASSERT leaves just this lambda, so the remaining curves still run after a failure.
    const auto Compare = [&](const char* what, float setting, double tolerance)
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Infinity minus infinity is NaN, which ASSERT_NEAR would reject, and NaN never equals
            // itself, so both cases are accepted here first.
            if (vector[i] == plain[i] || (std::isnan(vector[i]) && std::isnan(plain[i])))
                continue; // also equal infinities
            ASSERT_NEAR(vector[i], plain[i], tolerance * std::max(1.0f, std::fabs(plain[i])))
                << what << " " << setting << " at x = " << x[i];
        }
    };
    const int n = static_cast<int>(x.size());
    for (float shape : {-0.5f, -0.2f, 0.0f, 0.05f, 0.125f, 0.3f, 0.5f})
    {
        curveVectorKernels.shaper(x.data(), vector.data(), n, ShaperCurve::For(shape));
        curvePlainKernels.shaper(x.data(), plain.data(), n, ShaperCurve::For(shape));
        // A tolerance of zero demands equal values, although +0 and -0 still count as equal.
        Compare("shape", shape, 0.0);
    }
    for (float drive : {0.0f, 0.2f, 0.5f, 0.75f, 1.0f})
    {
        curveVectorKernels.tube(x.data(), vector.data(), n, TubeCurve::For(drive));
        curvePlainKernels.tube(x.data(), plain.data(), n, TubeCurve::For(drive));
        Compare("tube", drive, 0.0);
        curveVectorKernels.transistor(x.data(), vector.data(), n, TransistorCurve::For(drive));
        curvePlainKernels.transistor(x.data(), plain.data(), n, TransistorCurve::For(drive));
        // The transistor curve alone is allowed a small difference, again relative for results
        // above 1.
        Compare("transistor", drive, 1e-7);
    }
}

TEST(CurveBodies, VectorBitReductionGivesThePlainBits)
{
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    // Small values of both signs (whose truncation is +0 or -0), values on
    // and around whole steps, products beyond the 32-bit range on either
    // side and beyond 2^23 (whole already), and NaN and infinities.
    Signal x = Noise(5, 4001, 1.0f);
    for (float v : {0.0f, -0.0f, 1e-9f, -1e-9f, 0.5f, -0.5f, 1.0f, -1.0f, 3e4f, -3e4f, 1e12f, -1e12f, 2.5e-3f,
                    -2.5e-3f, 128.0f, -129.0f, NAN, -NAN, INFINITY, -INFINITY})
        x.push_back(v);
    // 4001 noise samples and 20 special values make 4021, an odd count, so an even group size
    // leaves a tail to handle.
    const int n = static_cast<int>(x.size());
    Signal vector(x.size());
    Signal plain(x.size());
    for (float depth : {1.0f, 4.0f, 8.0f, 15.5f, 16.0f, 31.0f, 40.0f})
    {
        // The kernel takes the scale and its reciprocal. A depth of 8 gives 256 and 1/256, while
        // at 40 even an input of 1.0 scales to about 1.1e12, far beyond 32 bits.
        const float up = std::pow(2.0f, depth);
        curveVectorKernels.bitReduce(x.data(), vector.data(), n, up, 1.0f / up);
        curvePlainKernels.bitReduce(x.data(), plain.data(), n, up, 1.0f / up);
        // Compared as bits, because float equality would let +0 pass for -0 and would never accept
        // two NaNs.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(vector[i]), std::bit_cast<uint32_t>(plain[i]))
                << "depth " << depth << " at x = " << x[i] << ": " << vector[i] << " against " << plain[i];
    }
    // In place, with a tail that is not a whole group.
    Signal inPlace(x.begin(), x.begin() + 11);
    // Eleven samples are two groups of four and three left over. The plain reference reads x,
    // which the in-place call leaves untouched.
    curveVectorKernels.bitReduce(inPlace.data(), inPlace.data(), 11, 256.0f, 1.0f / 256.0f);
    curvePlainKernels.bitReduce(x.data(), plain.data(), 11, 256.0f, 1.0f / 256.0f);
    for (size_t i = 0; i < inPlace.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(inPlace[i]), std::bit_cast<uint32_t>(plain[i]));
}

// The settings application of the slot's default record, by type.
void ApplyDefaults(ProcessingModule& module, EffectType type)
{
    const EffectSlotParams record;
    // The casts are unchecked, so the type must be the one the module was created with.
    switch (type)
    {
    case EffectType::COMPRESSOR:
        static_cast<CompressorEffect&>(module).ApplySettings(record.compressor);
        break;
    case EffectType::LIMITER:
        static_cast<LimiterEffect&>(module).ApplySettings(record.limiter);
        break;
    case EffectType::INVERTER:
        static_cast<InverterEffect&>(module).ApplySettings(record.inverter);
        break;
    case EffectType::SHAPER:
        static_cast<ShaperEffect&>(module).ApplySettings(record.shaper);
        break;
    case EffectType::LOFI:
        static_cast<LoFiEffect&>(module).ApplySettings(record.lofi);
        break;
    case EffectType::STEREO:
        static_cast<StereoModellerEffect&>(module).ApplySettings(record.stereo);
        break;
    case EffectType::DISTORTION:
        static_cast<DistortionEffect&>(module).ApplySettings(record.distortion);
        break;
    case EffectType::SEND_LEVELS:
        static_cast<SendLevelsEffect&>(module).ApplySettings(record.sendLevels);
        break;
    default:
        // FAIL returns from this function only. The caller carries on with an unconfigured module,
        // but the test is already marked as failed.
        FAIL() << "no module for type " << static_cast<int>(type);
    }
}

// A type added here also needs a case in ApplyDefaults.
constexpr EffectType TYPES[] = {EffectType::COMPRESSOR, EffectType::LIMITER,    EffectType::INVERTER,
                                EffectType::SHAPER,     EffectType::LOFI,       EffectType::STEREO,
                                EffectType::DISTORTION, EffectType::SEND_LEVELS};

// A module made by the factory and set up as a slot sets it up: the
// processing area, the rate, the default settings, its inputs and outputs
// each on a buffer of their own channel, processed in place.
struct SlotModule
{
    SlotModule(MemoryPool& memory, EffectType type, int inputs, int outputs)
        : pool(memory), module(CreateEffectModule(memory, type)), buffers(std::max(inputs, outputs))
    {
        // A constructor cannot use ASSERT, so it stops early and leaves the null pointer for the
        // test to check.
        if (module == nullptr)
            return;
        module->SetBufferBase(area.data());
        module->SetSampleRate(44100.0f);
        module->Update();
        ApplyDefaults(*module, type);
        module->SetInputCount(inputs);
        module->SetOutputCount(outputs);
        // Every buffer is registered on both sides. With one input and two outputs, input 1 has a
        // buffer too, but the input count of 1 excludes it.
        for (int c = 0; c < buffers.size(); ++c)
        {
            module->SetInput(buffers[c], c);
            module->SetOutput(buffers[c], c);
        }
        module->SettleRamps();
    }
    // The destructor body runs before the members go, so the module is destroyed while its area
    // and buffers still exist. The pool is held by reference and must outlive this object.
    ~SlotModule() { DestroyModuleInPool(pool, module); }

    void Block(int frames)
    {
        module->SetBlockLength(frames);
        platform::RealtimeScope audio;
        module->Process(0, true);
    }

    MemoryPool& pool;
    ProcessingModule* module;
    dsptest::ProcessingArea area;
    dsptest::Channels buffers;
};

TEST(EffectDefaults, EveryModuleAtItsDefaultsStaysFiniteOnASecondOfNoise)
{
    MemoryPool pool;
    for (const EffectType type : TYPES)
    {
        SlotModule slot(pool, type, 2, 2);
        ASSERT_NE(slot.module, nullptr);
        const Signals in = {Noise(21, 44100, 1.0f), Noise(22, 44100, 1.0f)};
        for (size_t done = 0; done < 44100; done += 512)
        {
            // 44100 frames are 86 blocks of 512 and a last one of 68.
            const int n = static_cast<int>(std::min<size_t>(512, 44100 - done));
            for (int c = 0; c < 2; ++c)
                std::copy_n(in[static_cast<size_t>(c)].begin() + static_cast<long>(done), n, slot.buffers[c]);
            slot.Block(n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(slot.buffers[c][i])) << "type " << static_cast<int>(type);
        }
    }
}

TEST(EffectOutputs, AnOutputWithoutAnInputGetsSilenceNotLeftovers)
{
    MemoryPool pool;
    for (const EffectType type : TYPES)
    {
        if (type == EffectType::STEREO || type == EffectType::SEND_LEVELS)
            continue; // the modeller fills two outputs from one input; send levels write nothing
        SlotModule slot(pool, type, 1, 2);
        ASSERT_NE(slot.module, nullptr);
        // Leftovers of another module in the shared scratch set.
        std::fill(slot.module->scratchSets[0][1], slot.module->scratchSets[0][1] + 1024, 9.0f);
        // Noise goes into the buffers before the block, so zeros found on channel 1 afterwards
        // have to come from the processing.
        slot.buffers.FillNoise(4);
        slot.Block(256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(slot.buffers[1][i], 0.0f) << "type " << static_cast<int>(type) << " frame " << i;
    }
}

} // namespace
