// The envelope-powers bodies (groups of eight samples of a segment formed
// from the group's start value and the powers of the factor) against the
// exact segment, and against one another; and whole AHDSR envelopes with
// the power steps against the scalar step in double precision.

#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ModulatorCurves.h"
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

// The stated bound: every sample within 1e-6 of the envelope's range (its
// scale) of the exact segment, inaudible on any gain it drives (-120 dB).
constexpr double RANGE_BOUND = 1e-6;
constexpr float RATE = 44100.0f;

// The factor of a decay or release of `ms` at 44.1 kHz, as the envelope
// forms it.
double FactorOfMs(float ms)
{
    AhdsrEnvelope e;
    e.SetSampleRate(RATE);
    e.ApplySettings(0.5f, 0.0f, 0.0f, 0.0f, ms, ms);
    return e.factors[AhdsrEnvelope::DECAY];
}

struct Body
{
    const char* name;
    EnvelopePowersBody run;
};

std::vector<Body> Bodies()
{
    std::vector<Body> bodies{{"plain", modulatorPlainKernels.envelopePowers}};
    if (CpuOffersVectorPath())
        bodies.push_back({"sse2", modulatorVectorKernels.envelopePowers});
    if (modulatorEnvelopePowersAvx != nullptr && CpuOffersAvx())
        bodies.push_back({"avx", modulatorEnvelopePowersAvx});
    return bodies;
}

struct SegmentRun
{
    std::vector<float> out;
    double y = 0.0;
    uint32_t phase = 0;
    int32_t done = 0;
};

SegmentRun RunBody(const Body& body, int32_t offset, int32_t count, double y, double m, float scale,
                   float offset0, uint32_t phase, uint32_t step, EnvelopePowerMemo* memo)
{
    SegmentRun r;
    r.out.assign(static_cast<size_t>(offset + count + 8), -7.0f);
    r.y = y;
    r.phase = phase;
    r.done = body.run(r.out.data() + offset, count, r.y, m, scale, offset0, r.phase, step, memo);
    return r;
}

TEST(EnvelopePowerBodies, EveryBodyGivesTheSameBitsWithinTheBoundOfTheExactSegment)
{
    struct Case
    {
        const char* what;
        float ms;      // segment time (0: a factor of 1, hold or sustain)
        float scale;   // decay: 1 - S; release: its start level
        float offset;  // decay: S
        double y;      // the value at the run's start
        uint32_t step; // 0: no end in sight
        uint32_t phase;
    };
    const uint32_t tenMs = SegmentStep(441);
    const Case cases[] = {
        {"short decay to sustain 0.3", 10.0f, 0.7f, 0.3f, 1.075, tenMs, 0},
        {"short decay, run stops at the segment end", 10.0f, 0.7f, 0.3f, 0.4, tenMs,
         SEGMENT_PHASE_END - 40 * tenMs},
        {"one-second release from 0.8", 1000.0f, 0.8f, 0.0f, 0.9, SegmentStep(44100), 123456},
        {"twenty-second decay to 0", 20000.0f, 1.0f, 0.0f, 1.075, SegmentStep(882000), 0},
        // A run of 1024 samples fits the segment exactly, and one step
        // more would take its last group to the segment end.
        {"long decay, 1024 samples to just before its end", 20000.0f, 0.7f, 0.3f, 1.0, SegmentStep(882000),
         SEGMENT_PHASE_END - 1 - 1024 * SegmentStep(882000)},
        {"long decay, 1024 samples to its end", 20000.0f, 0.7f, 0.3f, 1.0, SegmentStep(882000),
         SEGMENT_PHASE_END - 1024 * SegmentStep(882000)},
        {"release near its end", 300.0f, 0.5f, 0.0f, 0.0752, SegmentStep(13230),
         SEGMENT_PHASE_END - 3000 * SegmentStep(13230)},
        {"hold", 0.0f, 1.0f, 0.0f, 1.075, 0, 0},
        // The bodies skip the product by a scale of 1, the sum with an
        // offset of 0 after a positive scale, and the powers of a factor
        // of 1; the cases below meet each the other way round.
        {"decay with a scale of 1 onto an offset", 10.0f, 1.0f, 0.3f, 1.075, tenMs, 0},
        {"sustain at 0.4 (factor 1, scale 1)", 0.0f, 1.0f, 0.4f, 0.7, 0, 0},
        {"flat at the base under a scale of 0.6", 0.0f, 0.6f, 0.0f, 0.075, 0, 0},
        // (0.075 - 0.075) * -0.5 is -0, and only the sum with the offset
        // of 0 makes it +0.
        {"segment from its base under a negative scale", 50.0f, -0.5f, 0.0f, 0.075, SegmentStep(2205), 0},
        {"flat at the base under a negative scale", 0.0f, -0.5f, 0.0f, 0.075, 0, 0},
    };
    const std::vector<Body> bodies = Bodies();
    for (const Case& c : cases)
        for (const int32_t count : {1024, 1021, 37, 7})
            for (const int32_t start : {0, 1, 3})
            {
                SCOPED_TRACE(testing::Message() << c.what << ", " << count << " samples from " << start);
                const double m = c.ms > 0.0f ? FactorOfMs(c.ms) : 1.0;
                // The other bodies find the first one's power in the memo.
                EnvelopePowerMemo memo;
                const SegmentRun first =
                    RunBody(bodies[0], start, count, c.y, m, c.scale, c.offset, c.phase, c.step, &memo);
                // Groups of eight, stopping before the segment ends or the
                // buffer runs out.
                EXPECT_EQ(first.done % 8, 0);
                EXPECT_LE(first.done, count);
                EXPECT_TRUE(count - first.done < 8 ||
                            static_cast<uint64_t>(first.phase) + 8ull * c.step >= SEGMENT_PHASE_END);
                EXPECT_LT(first.phase, SEGMENT_PHASE_END);
                EXPECT_EQ(first.phase, c.phase + static_cast<uint32_t>(first.done) * c.step);
                EXPECT_EQ(first.out[static_cast<size_t>(start + first.done)], -7.0f)
                    << "wrote past its groups";
                if (start > 0)
                    EXPECT_EQ(first.out[static_cast<size_t>(start - 1)], -7.0f) << "wrote before the run";
                double worst = 0.0;
                for (int32_t j = 0; j < first.done; ++j)
                {
                    const long double exact =
                        (static_cast<long double>(c.y) * std::pow(static_cast<long double>(m), j) - 0.075L) *
                            c.scale +
                        c.offset;
                    worst = std::max(worst, static_cast<double>(std::fabs(
                                                first.out[static_cast<size_t>(start + j)] - exact)));
                }
                EXPECT_LE(worst, RANGE_BOUND * std::fabs(c.scale));
                EXPECT_NEAR(first.y, c.y * std::pow(m, first.done), 1e-14);
                // A memo of another factor or length is not taken, and none
                // at all gives the same value.
                const uint64_t firstY = std::bit_cast<uint64_t>(first.y);
                for (EnvelopePowerMemo stale : {EnvelopePowerMemo{std::nextafter(m, 2.0), first.done, 0.5},
                                                EnvelopePowerMemo{m, first.done + 8, 0.5}})
                    EXPECT_EQ(std::bit_cast<uint64_t>(RunBody(bodies[0], start, count, c.y, m, c.scale,
                                                              c.offset, c.phase, c.step, &stale)
                                                          .y),
                              firstY);
                EXPECT_EQ(std::bit_cast<uint64_t>(RunBody(bodies[0], start, count, c.y, m, c.scale, c.offset,
                                                          c.phase, c.step, nullptr)
                                                      .y),
                          firstY);
                for (size_t b = 1; b < bodies.size(); ++b)
                {
                    SCOPED_TRACE(bodies[b].name);
                    const SegmentRun other =
                        RunBody(bodies[b], start, count, c.y, m, c.scale, c.offset, c.phase, c.step, &memo);
                    EXPECT_EQ(other.done, first.done);
                    EXPECT_EQ(other.phase, first.phase);
                    EXPECT_EQ(std::bit_cast<uint64_t>(other.y), std::bit_cast<uint64_t>(first.y));
                    EXPECT_EQ(
                        std::memcmp(other.out.data(), first.out.data(), other.out.size() * sizeof(float)), 0);
                }
            }
}

// Settings of the kind the General MIDI sound set gives its volume and
// modulation envelopes: times in ms, sustain level, attack curve, and the
// note length before the release (samples at 44.1 kHz).
struct EnvelopeCase
{
    const char* what;
    float sustain;
    float curve;
    float attack;
    float hold;
    float decay;
    float release;
    int32_t noteOff;
};

const EnvelopeCase ENVELOPES[] = {
    {"piano: long decay to silence, released in the decay", 0.0f, 0.0f, 0.0f, 0.0f, 9000.0f, 400.0f, 70000},
    {"organ: full sustain, short release", 1.0f, 0.0f, 5.0f, 0.0f, 1.0f, 80.0f, 30000},
    {"strings: slow attack, sustain, long release", 0.7f, -0.5f, 300.0f, 0.0f, 1500.0f, 2500.0f, 90000},
    {"pluck: hold, fast decay, sustain, released in sustain", 0.2f, 0.6f, 2.0f, 20.0f, 350.0f, 900.0f, 40000},
    {"pad: release inside the attack", 0.8f, 0.0f, 2000.0f, 0.0f, 500.0f, 3000.0f, 20000},
    {"release timed in the middle of a block", 0.4f, 0.0f, 0.0f, 0.0f, 200.0f, 10.0f, 5000 + 517},
};

// Renders an envelope in blocks of 1024 with the note-off timed into its
// block, until it ends (or 20 s): the samples and the block it ended in.
std::vector<float> RenderEnvelope(const EnvelopeCase& c, int32_t& endBlock)
{
    AhdsrEnvelope e;
    e.SetSampleRate(RATE);
    e.ApplySettings(c.sustain, c.curve, c.attack, c.hold, c.decay, c.release);
    e.Trigger();
    std::vector<float> out;
    endBlock = -1;
    for (int32_t block = 0; block < 900 && endBlock < 0; ++block)
    {
        const int32_t at = block * 1024;
        if (c.noteOff >= at && c.noteOff < at + 1024)
            e.Release(c.noteOff - at);
        out.resize(static_cast<size_t>(at + 1024));
        e.Render(out.data() + at, 1024);
        if (e.IsFinished())
            endBlock = block;
    }
    return out;
}

TEST(EnvelopePowerSteps, EnvelopesStayWithinTheBoundOfTheScalarStepAndPlainAndVectorAgree)
{
    for (const EnvelopeCase& c : ENVELOPES)
    {
        SCOPED_TRACE(c.what);
        int32_t exactEnd = 0, plainEnd = 0, vectorEnd = 0;
        std::vector<float> exact, plain;
        {
            // The scalar step throughout: double precision, per sample.
            const ScopedPlainPath plainPath;
            SetEnvelopePowerStepsEnabled(false);
            exact = RenderEnvelope(c, exactEnd);
            SetEnvelopePowerStepsEnabled(true);
            plain = RenderEnvelope(c, plainEnd);
        }
        const std::vector<float> vector = RenderEnvelope(c, vectorEnd);
        ASSERT_GE(exactEnd, 0) << "the envelope ends";
        EXPECT_EQ(plainEnd, exactEnd);
        EXPECT_EQ(vectorEnd, exactEnd);
        ASSERT_EQ(plain.size(), exact.size());
        ASSERT_EQ(vector.size(), exact.size());
        double worstPlain = 0.0, worstVector = 0.0;
        for (size_t i = 0; i < exact.size(); ++i)
        {
            worstPlain = std::max(worstPlain, std::fabs(static_cast<double>(plain[i]) - exact[i]));
            worstVector = std::max(worstVector, std::fabs(static_cast<double>(vector[i]) - exact[i]));
        }
        EXPECT_LE(worstPlain, RANGE_BOUND);
        // The attack keeps the single-precision chain on the vector path.
        const size_t attackEnd = std::min(SamplesOfMs(c.attack, RATE), static_cast<uint32_t>(c.noteOff));
        if (attackEnd == 0)
            EXPECT_LE(worstVector, RANGE_BOUND);
        // After the attack, the plain and the vector path give the same bits.
        for (size_t i = attackEnd; i < exact.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(vector[i]), std::bit_cast<uint32_t>(plain[i]))
                << "sample " << i;
        // The envelope did move: a flat line would match anything.
        EXPECT_GT(*std::max_element(exact.begin(), exact.end()), 0.19f);
        EXPECT_EQ(exact.back(), 0.0f);
    }
}

TEST(EnvelopePowerSteps, SwitchedOffTheVectorPathRendersAsBefore)
{
    // Off, hold, decay, sustain and release take the single-precision
    // chain again: its samples differ from the power steps' in the last
    // bits, which is how the switch shows it is honoured.
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector path";
    const EnvelopeCase& c = ENVELOPES[0];
    int32_t end = 0;
    SetEnvelopePowerStepsEnabled(false);
    const std::vector<float> chain = RenderEnvelope(c, end);
    SetEnvelopePowerStepsEnabled(true);
    const std::vector<float> powers = RenderEnvelope(c, end);
    ASSERT_EQ(chain.size(), powers.size());
    EXPECT_NE(std::memcmp(chain.data(), powers.data(), chain.size() * sizeof(float)), 0);
}

} // namespace
