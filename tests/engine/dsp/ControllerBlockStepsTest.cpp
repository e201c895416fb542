// The controller smoother's block form (groups of eight samples from the
// state at their start) against the exact smoother, a double-precision
// recursion per sample on the exact ramp; the plain and the vector bodies
// against each other; and the holds of a flat ramp, which must agree with
// RenderResting so that resting and rendered blocks join up.

#include "engine/base/VectorPath.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/ModulatorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = 1024;
// The stated bound while the smoother moves: 1e-6 of the controller's
// range (a gain within 0.00001 dB, a pitch within 0.001 cent at a bend
// range of an octave).
constexpr double MOVING_BOUND = 1e-6;

struct Change
{
    int32_t block;
    float value;
};

struct Case
{
    const char* what;
    float smoothingMs;
    float start;
    std::vector<Change> changes;
    int32_t blocks;
};

const Case CASES[] = {
    {"volume moved up and down, 10 ms", 10.0f, 0.8f, {{1, 0.3f}, {2, 0.31f}, {3, 0.9f}, {6, 0.9f}}, 10},
    {"expression swell over many blocks, 50 ms",
     50.0f,
     0.0f,
     {{1, 0.1f}, {2, 0.25f}, {3, 0.5f}, {4, 0.8f}, {5, 1.0f}},
     14},
    {"bend down and back, slow smoother", 200.0f, 0.0f, {{1, -0.6f}, {3, -0.61f}, {4, 0.0f}}, 45},
    {"unsmoothed ramps", 0.0f, 0.4f, {{1, 0.0f}, {2, 1.0f}}, 5},
    {"a short block after a change", 5.0f, 0.2f, {{1, 0.7f}}, 6},
};

// The controller's signal, block by block, with the resting answers asked
// before each block (on a copy, as the apply routines' probe would see it).
struct Signal
{
    std::vector<float> samples;
    std::vector<int32_t> blockStart;
    std::vector<float> blockRamp; // the ramp's end value of each block
    std::vector<bool> blockResting;
};

int32_t BlockLength(const Case& c, int32_t b)
{
    // One odd-sized block shows the scalar tail after the groups.
    return std::string(c.what).find("short") != std::string::npos && b == 1 ? 517 : BLOCK;
}

Signal Drive(const Case& c)
{
    ControllerModulator m;
    m.SetSampleRate(RATE);
    m.ApplySettings(true, c.smoothingMs);
    m.target = c.start;
    m.Trigger();
    Signal s;
    std::vector<float> buffer(BLOCK);
    for (int32_t b = 0; b < c.blocks; ++b)
    {
        for (const Change& change : c.changes)
            if (change.block == b)
                m.target = change.value;
        ControllerModulator probe(m);
        float value = 0.0f;
        const bool resting = probe.RenderResting(value);
        const int32_t n = BlockLength(c, b);
        m.Render(buffer.data(), n);
        if (resting)
            for (int32_t i = 0; i < n; ++i)
                EXPECT_EQ(buffer[static_cast<size_t>(i)], value)
                    << c.what << ", block " << b << " rests on " << value;
        s.blockStart.push_back(static_cast<int32_t>(s.samples.size()));
        s.blockRamp.push_back(m.target);
        s.blockResting.push_back(resting);
        s.samples.insert(s.samples.end(), buffer.begin(), buffer.begin() + n);
    }
    return s;
}

// The exact smoother: y' = y + g + (r - y) a per sample in double
// precision, r running from the previous value to the new one across each
// block as R + k d. Each block starts where the signal under test ended
// the block before (the block form starts each block from its output, and
// a hold may leave it short of the value): the error measured is the
// block's own.
std::vector<double> Exact(const Case& c, const Signal& s)
{
    ControllerModulator m;
    m.SetSampleRate(RATE);
    m.ApplySettings(true, c.smoothingMs);
    const double a = m.smoothingCoefficient;
    float from = c.start;
    float to = c.start;
    std::vector<double> out;
    for (int32_t b = 0; b < c.blocks; ++b)
    {
        for (const Change& change : c.changes)
            if (change.block == b)
                to = change.value;
        double y = b == 0 ? c.start : s.samples[out.size() - 1];
        const int32_t n = BlockLength(c, b);
        const double d = static_cast<double>(static_cast<float>((to - from) / static_cast<float>(n)));
        for (int32_t k = 0; k < n; ++k)
        {
            const double r = static_cast<double>(from) + k * d;
            y = y + 1e-28 + (r - y) * a;
            out.push_back(y);
        }
        from = to;
    }
    return out;
}

TEST(ControllerBlockSteps, StayWithinTheBoundOfTheExactSmootherAndHoldWhereTheyMayRest)
{
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.what);
        SetControllerBlockStepsEnabled(false);
        const Signal recursion = Drive(c);
        SetControllerBlockStepsEnabled(true);
        const Signal block = Drive(c);
        const std::vector<double> exact = Exact(c, block);
        const std::vector<double> exactOfRecursion = Exact(c, recursion);
        ASSERT_EQ(block.samples.size(), exact.size());
        double worstMoving = 0.0, worstRecursion = 0.0;
        for (size_t b = 0; b < block.blockStart.size(); ++b)
        {
            const size_t begin = static_cast<size_t>(block.blockStart[b]);
            const size_t end = b + 1 < block.blockStart.size() ? static_cast<size_t>(block.blockStart[b + 1])
                                                               : block.samples.size();
            // A flat ramp may hold from some sample on: where the block's
            // tail is one value, that value must be one the smoother may
            // hold (within the settle tolerance, or a step leaves it).
            size_t held = end;
            while (held > begin && block.samples[held - 1] == block.samples[end - 1])
                --held;
            const bool flat = b > 0 && block.blockRamp[b] == block.blockRamp[b - 1];
            // (A run shorter than two groups may be a smoother still moving
            // by less than a float step.)
            if (!flat || end - held < 16)
                held = end;
            else
            {
                const float v = block.samples[end - 1];
                const float r = block.blockRamp[b];
                const float a = [&]
                {
                    ControllerModulator m;
                    m.SetSampleRate(RATE);
                    m.ApplySettings(true, c.smoothingMs);
                    return m.smoothingCoefficient;
                }();
                EXPECT_TRUE(std::fabs(r - v) <= ControllerModulator::SETTLE_TOLERANCE ||
                            v + 1e-28f + (r - v) * a == v)
                    << "block " << b << " holds " << v << " short of " << r;
            }
            for (size_t i = begin; i < held; ++i)
            {
                worstMoving = std::max(worstMoving, std::fabs(block.samples[i] - exact[i]));
                worstRecursion =
                    std::max(worstRecursion, std::fabs(recursion.samples[i] - exactOfRecursion[i]));
            }
        }
        EXPECT_LE(worstMoving, MOVING_BOUND);
        RecordProperty(std::string(c.what) + ": block form", std::to_string(worstMoving));
        RecordProperty(std::string(c.what) + ": per-sample recursion", std::to_string(worstRecursion));
        // Settled at the end: both ways rest.
        EXPECT_TRUE(block.blockResting.back()) << c.what;
        EXPECT_TRUE(recursion.blockResting.back()) << c.what;
        // The block form did run: its samples are not the recursion's.
        EXPECT_NE(
            std::memcmp(block.samples.data(), recursion.samples.data(), block.samples.size() * sizeof(float)),
            0);
    }
}

TEST(ControllerBlockSteps, PlainAndVectorBodiesGiveTheSameBits)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector path";
    for (const Case& c : CASES)
        for (const bool approximate : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.what << (approximate ? "" : ", exact settling"));
            SetModulationApproximationsEnabled(approximate);
            Signal plain;
            {
                const ScopedPlainPath plainPath;
                plain = Drive(c);
            }
            const Signal vector = Drive(c);
            SetModulationApproximationsEnabled(true);
            ASSERT_EQ(plain.samples.size(), vector.samples.size());
            EXPECT_EQ(std::memcmp(plain.samples.data(), vector.samples.data(),
                                  plain.samples.size() * sizeof(float)),
                      0);
            EXPECT_EQ(plain.blockResting, vector.blockResting);
        }
}

TEST(ControllerBlockSteps, TheBodiesStopAfterTheGroupThatSettlesAndMoveTheStateOn)
{
    // Bodies called directly, any alignment: a flat ramp from 0.5 to 0.6
    // with a fast smoother settles within the block, a ramp never stops.
    ControllerSteps steps;
    DesignControllerSteps(steps, 0.05f, 1e-28f);
    for (const ModulatorKernels* table : {&modulatorPlainKernels, &modulatorVectorKernels})
        for (const double slope : {0.0, 1e-4})
        {
            std::vector<float> out(8 * 128 + 1, -5.0f);
            double y = 0.5;
            const int32_t groups = table->controllerSteps(out.data() + 1, 128, y, 0.6, slope, steps,
                                                          ControllerModulator::SETTLE_TOLERANCE);
            EXPECT_EQ(out[0], -5.0f);
            ASSERT_GT(groups, 0);
            const float last = out[static_cast<size_t>(8 * groups)];
            EXPECT_EQ(static_cast<float>(y), last) << "the state is the last output";
            // Settled: within the tolerance, or a single-precision step
            // leaves the output as it is.
            const auto settled = [](float v)
            {
                return std::fabs(0.6f - v) <= ControllerModulator::SETTLE_TOLERANCE ||
                       v + 1e-28f + (0.6f - v) * 0.05f == v;
            };
            if (slope == 0.0)
            {
                EXPECT_LT(groups, 128);
                EXPECT_TRUE(settled(last));
                EXPECT_FALSE(settled(out[static_cast<size_t>(8 * groups - 8)]))
                    << "stops after the first group that settles";
                EXPECT_EQ(out[static_cast<size_t>(8 * groups + 1)], -5.0f);
            }
            else
                EXPECT_EQ(groups, 128);
        }
}

TEST(ControllerBlockSteps, EveryStepsBodyGivesThePlainBodysOutputsStopAndState)
{
    // The bodies called directly, out of alignment: rising and falling
    // ramps, flat ramps that settle by the tolerance or only by a step that
    // leaves the output (no tolerance), one that starts settled, slow and
    // fast smoothers. Outputs, the groups returned and the state to the bit.
    struct BodyCase
    {
        float a;
        double y;
        double ramp;
        double slope;
        float settle;
    };
    const BodyCase cases[] = {
        {0.05f, 0.5, 0.6, 0.0, ControllerModulator::SETTLE_TOLERANCE},
        {0.05f, 0.5, 0.6, 0.0, -1.0f},
        {0.002f, 0.9, 0.1, 0.0, ControllerModulator::SETTLE_TOLERANCE},
        {0.3f, 0.25, 0.25, 0.0, -1.0f},
        {0.01f, 0.2, 0.2, 3e-4, ControllerModulator::SETTLE_TOLERANCE},
        {0.01f, 0.8, 0.8, -7e-4, -1.0f},
        {1.0f, -0.4, 0.3, 1e-3, -1.0f},
    };
    std::vector<std::pair<const char*, ControllerStepsBody>> bodies{
        {"plain", modulatorPlainKernels.controllerSteps}};
    if (CpuOffersVectorPath())
        bodies.emplace_back("sse2", modulatorVectorKernels.controllerSteps);
    if (modulatorControllerStepsAvx != nullptr && CpuOffersAvx())
        bodies.emplace_back("avx", modulatorControllerStepsAvx);
    for (const BodyCase& c : cases)
        for (const int32_t groups : {1, 2, 5, 128})
        {
            ControllerSteps steps;
            DesignControllerSteps(steps, c.a, 1e-28f);
            std::vector<float> expected;
            int32_t expectedGroups = 0;
            double expectedY = 0.0;
            for (const auto& [name, body] : bodies)
            {
                SCOPED_TRACE(testing::Message()
                             << name << ", a " << c.a << " from " << c.y << " to " << c.ramp << ", slope "
                             << c.slope << ", " << groups << " groups");
                std::vector<float> out(static_cast<size_t>(8 * groups + 3), -5.0f);
                double y = c.y;
                const int32_t done = body(out.data() + 3, groups, y, c.ramp, c.slope, steps, c.settle);
                if (expected.empty())
                {
                    expected = out;
                    expectedGroups = done;
                    expectedY = y;
                    continue;
                }
                EXPECT_EQ(done, expectedGroups);
                EXPECT_EQ(std::bit_cast<uint64_t>(y), std::bit_cast<uint64_t>(expectedY));
                EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
            }
        }
}

} // namespace
