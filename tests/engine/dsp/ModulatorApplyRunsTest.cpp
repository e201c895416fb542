// How the apply routines spend their work: a depth curve's pieces of one
// amount run as one call of the block body and must give the bits of one
// call per piece; a silent modulator must still be heard when one entry of
// its depth curve opens it; and the constant bodies (a resting signal's one
// value) give the plain table's bits on every vector table. The signals are
// those of the real sine LFO.

#include "engine/base/MemoryPool.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/SineLfo.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

using dsptest::ModulationArea;
using dsptest::RenderSamples;
using dsptest::ScriptedModulator;

constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = DspModuleBase::BLOCK_SAMPLES;

// A started sine LFO from the modulator factory, without fade-in.
class Sine
{
public:
    explicit Sine(float hz)
    {
        lfo = static_cast<LfoBase*>(CreateInternalModulator(pool, 1, 0).module);
        lfo->SetSampleRate(RATE);
        lfo->SetFrequency(hz);
        lfo->normalizedRate = NormalizedRateOf(hz);
        lfo->SetFadeIn(0.0f);
        lfo->Trigger();
    }
    ~Sine() { DestroyModuleInPool(pool, lfo); }
    Sine(const Sine&) = delete;
    Sine& operator=(const Sine&) = delete;
    LfoBase* operator->() const { return lfo; }
    LfoBase& operator*() const { return *lfo; }

private:
    MemoryPool pool;
    LfoBase* lfo = nullptr;
};

// Samples of a 7 Hz sine LFO, with every seventh one at 1e-5: where an
// exponential target maps such a sample to a tiny exponent, the plain body
// gives exactly 1 and the vector body its series, so a call split on the
// wrong boundary shows.
std::vector<float> LfoSignal(int32_t count)
{
    Sine sine(7.0f);
    std::vector<float> signal = RenderSamples(*sine, count);
    EXPECT_GT(*std::max_element(signal.begin(), signal.end()), 0.5f) << "the LFO swings";
    for (int32_t i = 0; i < count; i += 7)
        signal[static_cast<size_t>(i)] = 1e-5f;
    return signal;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::string& where)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
        {
            where = "first difference at " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " +
                    std::to_string(b[i]);
            return false;
        }
    return true;
}

enum class Route
{
    MULTIPLY,
    SCREEN,
    SCREEN_STRIDED,
    ADD,
    ADD_STRIDED,
    EXPONENTIAL,
};

struct RunCase
{
    Route route;
    int32_t position; // where the modulator stands on the 32-sample grid
    bool replace;
};

std::string Name(const testing::TestParamInfo<RunCase>& info)
{
    static const char* const ROUTES[] = {"Multiply", "Screen",     "ScreenStrided",
                                         "Add",      "AddStrided", "Exponential"};
    return std::string(ROUTES[static_cast<int>(info.param.route)]) + "At" +
           std::to_string(info.param.position) + (info.param.replace ? "Replacing" : "Combining");
}

class DepthCurveRuns : public testing::TestWithParam<RunCase>
{
protected:
    // The target after applying `count` samples from the modulator's
    // position: in one call, or (piecewise) in one call per piece of the
    // depth curve, each with its own curve entry, as the routines did before
    // pieces of one amount were joined.
    std::vector<float> Apply(const std::vector<float>& curve, int32_t count, bool piecewise)
    {
        const RunCase c = GetParam();
        ScriptedModulator m(ModulatorClass::LFO);
        std::memcpy(m.signal, signal.data(), sizeof(m.signal));
        m.SetBufferBase(area.data());
        m.slotIndex = 5;
        m.position = c.position;
        const int32_t stride = c.route == Route::SCREEN_STRIDED || c.route == Route::ADD_STRIDED ? 32 : 1;
        std::vector<float> target(BLOCK);
        for (size_t i = 0; i < target.size(); ++i)
            target[i] = 0.25f + 0.5f * signal[(i * 3) % signal.size()]; // something to combine with
        int32_t stamp = 100;
        auto call = [&](const float* depth, int32_t written, int32_t n)
        {
            m.depthModulationCurve = depth;
            float* t = target.data() + written;
            switch (c.route)
            {
            case Route::MULTIPLY:
                m.ApplyMultiply(0, stamp, 0.4f, t, n, c.replace);
                break;
            case Route::SCREEN:
            case Route::SCREEN_STRIDED:
                m.ApplyScreen(0, stamp, 0.4f, t, n, stride, c.replace, false);
                break;
            case Route::ADD:
            case Route::ADD_STRIDED:
                m.ApplyAdd(0, stamp, 0.4f, t, n, stride, c.replace);
                break;
            case Route::EXPONENTIAL:
                m.ApplyExponential(0, stamp, 0.4f, t, n, c.replace);
                break;
            }
            stamp += n;
        };
        if (!piecewise)
        {
            call(curve.data(), 0, count);
            return target;
        }
        int32_t done = 0;
        int32_t written = 0; // a strided target takes one value per stride of each piece
        for (int32_t k = 0; done < count; ++k)
        {
            const int32_t grid = (c.position + done) & 31;
            const int32_t n = std::min(count - done, 32 - grid);
            call(curve.data() + k, written, n);
            done += n;
            written += (n + stride - 1) / stride;
        }
        EXPECT_EQ(m.position, c.position + count);
        return target;
    }

    void ExpectJoinedRunsGiveThePieceBits(const std::vector<float>& curve)
    {
        for (const bool plain : {false, true})
        {
            SCOPED_TRACE(plain ? "plain path" : "vector path");
            std::optional<ScopedPlainPath> scope;
            if (plain)
                scope.emplace();
            const int32_t count = BLOCK - GetParam().position; // the pieces end on the grid
            const std::vector<float> joined = Apply(curve, count, false);
            const std::vector<float> pieces = Apply(curve, count, true);
            std::string where;
            EXPECT_TRUE(SameBits(joined, pieces, where)) << where;
        }
    }

    ModulationArea area;
    const std::vector<float> signal = LfoSignal(ScriptedModulator::LENGTH);
};

// A depth controller at rest with a step and a change in the entry only a
// block off the grid reaches.
TEST_P(DepthCurveRuns, GiveTheBitsOfOneCallPerPiece)
{
    std::vector<float> curve(static_cast<size_t>(ModulationTickCount(BLOCK)), 0.5f);
    for (size_t k = 11; k < curve.size(); ++k)
        curve[k] = 0.25f;
    curve.back() = 0.75f;
    ExpectJoinedRunsGiveThePieceBits(curve);
}

// Entries that differ in their last bit give amounts of their own.
TEST_P(DepthCurveRuns, KeepEntriesThatDifferOnlyInTheLastBit)
{
    std::vector<float> curve(static_cast<size_t>(ModulationTickCount(BLOCK)), 0.3f);
    for (size_t k = 1; k < curve.size(); k += 2)
        curve[k] = std::nextafter(0.3f, 1.0f);
    ExpectJoinedRunsGiveThePieceBits(curve);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, DepthCurveRuns,
    testing::Values(RunCase{Route::MULTIPLY, 0, false}, RunCase{Route::MULTIPLY, 13, true},
                    RunCase{Route::SCREEN, 6, false}, RunCase{Route::SCREEN_STRIDED, 0, false},
                    RunCase{Route::SCREEN_STRIDED, 20, true}, RunCase{Route::ADD, 3, false},
                    RunCase{Route::ADD_STRIDED, 0, true}, RunCase{Route::ADD_STRIDED, 9, false},
                    RunCase{Route::EXPONENTIAL, 0, false}, RunCase{Route::EXPONENTIAL, 4, true},
                    RunCase{Route::EXPONENTIAL, 5, false}, RunCase{Route::EXPONENTIAL, 30, false}),
    Name);

// A vibrato at amount 0 whose depth curve opens it in one piece only: that
// piece must be heard, wherever it lies (the last entry serves only a block
// off the grid); a curve of zeros leaves the pitch at exactly 1 and the
// oscillator unrendered.
TEST(SilentVibrato, IsHeardInThePieceItsDepthCurveOpens)
{
    ModulationArea area;
    const int32_t entries = ModulationTickCount(BLOCK);
    for (const int32_t open : {-1, 0, 1, 16, entries - 1})
    {
        SCOPED_TRACE(open);
        Sine sine(6.0f);
        sine->SetBufferBase(area.data());
        sine->slotIndex = 2;
        const int32_t start =
            open == entries - 1 ? 7 : 0; // off the grid, the last piece takes the last entry
        sine->position = start;
        std::vector<float> curve(static_cast<size_t>(entries), 0.0f);
        if (open >= 0)
            curve[static_cast<size_t>(open)] = 0.5f;
        sine->depthModulationCurve = curve.data();
        std::vector<float> pitch(BLOCK, 1.0f);
        sine->ApplyExponential(0, 0, 0.0f, pitch.data(), BLOCK, true);
        int32_t moved = 0;
        int32_t firstMoved = -1;
        for (int32_t i = 0; i < BLOCK; ++i)
            if (pitch[static_cast<size_t>(i)] != 1.0f)
            {
                ++moved;
                firstMoved = firstMoved < 0 ? i : firstMoved;
            }
        if (open < 0)
        {
            EXPECT_EQ(moved, 0);
            continue;
        }
        // Piece k covers the samples from the k-th grid point on.
        const int32_t pieceStart = open == 0 ? 0 : 32 * open - start;
        EXPECT_GT(moved, 0) << "the opened piece is heard";
        EXPECT_GE(firstMoved, pieceStart);
        EXPECT_LT(firstMoved, pieceStart + 32);
    }
}

// The constant bodies on every vector table against the plain table: the
// target holds a real LFO signal, the value comes from it too; counts on
// and off the group sizes (whole steps of four groups, then single groups,
// then single values), targets on and off the 16- and 32-byte
// boundaries.
TEST(ModulatorConstantKernels, VectorTablesGiveThePlainBits)
{
    const std::vector<float> signal = LfoSignal(4096);
    std::vector<const ModulatorConstantKernels*> tables = {&modulatorConstantSse2Kernels};
    if (modulatorConstantAvxKernels.fill != nullptr && CpuOffersAvx())
        tables.push_back(&modulatorConstantAvxKernels);
    const ModulatorConstantKernels& plain = modulatorConstantPlainKernels;
    using Body = void (*ModulatorConstantKernels::*)(float*, int32_t, float) noexcept;
    const Body bodies[] = {&ModulatorConstantKernels::fill, &ModulatorConstantKernels::multiply,
                           &ModulatorConstantKernels::add, &ModulatorConstantKernels::screen};
    for (const ModulatorConstantKernels* table : tables)
        for (const Body body : bodies)
            for (const int32_t count : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 21, 33, 41, 63, 1024})
                for (const int32_t offset : {0, 1, 3, 4, 8})
                {
                    SCOPED_TRACE(std::to_string(count) + " values from " + std::to_string(offset));
                    const float v = signal[static_cast<size_t>(count * 3 + offset)] * 1.7f;
                    std::vector<float> expected(signal.begin(), signal.begin() + 1100);
                    std::vector<float> got = expected;
                    (plain.*body)(expected.data() + offset, count, v);
                    (table->*body)(got.data() + offset, count, v);
                    std::string where;
                    ASSERT_TRUE(SameBits(expected, got, where)) << where;
                }
    EXPECT_EQ(&ModulatorConstantKernelTable(), tables.back()) << "the widest table the processor offers";
    ScopedPlainPath plainPath;
    EXPECT_EQ(&ModulatorConstantKernelTable(), &plain);
}

} // namespace
