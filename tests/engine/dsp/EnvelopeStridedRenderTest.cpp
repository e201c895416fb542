// The AHDSR envelope's strided render (the samples a strided reader takes,
// one per stride samples) against its full render: every sample read and
// the state after every block bit for bit, on the plain and the vector
// path; and the strided apply routines of the modulators' base, alone and
// with a reader of the whole signal before or after them in one sub-block.

#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ModulatorKernels.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr float RATE = 44100.0f;
constexpr float UNWRITTEN = -7.0f;

// Envelope settings, the note-off (samples from the start, -1: none), the
// one-shot flag and the block length the envelope renders in.
struct StridedCase
{
    const char* what;
    float sustain;
    float curve;
    float attack;
    float hold;
    float decay;
    float release;
    int32_t noteOff;
    bool oneShot;
    int32_t block;
};

const StridedCase CASES[] = {
    {"modulation envelope: attack, decay to sustain, release in sustain", 0.3f, 0.0f, 8.0f, 0.0f, 600.0f, 300.0f,
     60000, false, 1024},
    {"release inside the attack", 0.8f, 0.0f, 1500.0f, 0.0f, 500.0f, 700.0f, 20000 + 300, false, 1024},
    {"release inside the hold", 0.5f, 0.0f, 2.0f, 400.0f, 300.0f, 200.0f, 5000 + 77, false, 1024},
    {"release inside the decay", 0.2f, 0.0f, 0.0f, 0.0f, 3000.0f, 150.0f, 40000 + 517, false, 1024},
    {"release at a block's first sample", 0.6f, 0.0f, 10.0f, 5.0f, 100.0f, 250.0f, 30 * 1024, false, 1024},
    {"fast attack curve, blocks not a multiple of 32", 0.4f, 1.0f, 40.0f, 20.0f, 800.0f, 400.0f, 50000, false,
     1000},
    {"slow attack curve, short blocks", 0.7f, -1.0f, 60.0f, 0.0f, 200.0f, 100.0f, 20000, false, 103},
    {"blocks below the power steps' length", 0.5f, 0.6f, 3.0f, 2.0f, 40.0f, 30.0f, 3000, false, 15},
    {"one-shot: runs through its sustain, the note-off ignored", 0.5f, 0.0f, 5.0f, 10.0f, 300.0f, 200.0f, 4000,
     true, 1024},
    {"sustain of 0, never released", 0.0f, 0.0f, 0.0f, 0.0f, 900.0f, 100.0f, -1, false, 256},
    {"one-sample segments, odd blocks", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 700, false, 37},
};

struct Path
{
    const char* name;
    bool plain;
};

std::vector<Path> Paths()
{
    std::vector<Path> paths{{"plain", true}};
    if (CpuOffersVectorPath())
        paths.push_back({"vector", false});
    return paths;
}

void Start(AhdsrEnvelope& e, const StridedCase& c)
{
    e.SetSampleRate(RATE);
    e.ApplySettings(c.sustain, c.curve, c.attack, c.hold, c.decay, c.release);
    e.Trigger();
    if (c.oneShot)
        e.SetVoiceFlag(true);
}

// The running state, compared bit for bit.
void ExpectSameState(const AhdsrEnvelope& a, const AhdsrEnvelope& b)
{
    EXPECT_EQ(a.segment, b.segment);
    EXPECT_EQ(a.phase, b.phase);
    for (int32_t s = 0; s < AhdsrEnvelope::SEGMENTS; ++s)
        EXPECT_EQ(std::bit_cast<uint64_t>(a.values[s]), std::bit_cast<uint64_t>(b.values[s])) << "value " << s;
    EXPECT_EQ(std::bit_cast<uint64_t>(a.powerMemo.factor), std::bit_cast<uint64_t>(b.powerMemo.factor));
    EXPECT_EQ(a.powerMemo.samples, b.powerMemo.samples);
    EXPECT_EQ(std::bit_cast<uint64_t>(a.powerMemo.power), std::bit_cast<uint64_t>(b.powerMemo.power));
}

TEST(EnvelopeStridedRender, ReadSamplesAndStateMatchTheFullRenderBitForBit)
{
    for (const Path& path : Paths())
        for (const StridedCase& c : CASES)
            for (const int32_t stride : {32, 7})
            {
                SCOPED_TRACE(std::string(path.name) + ", " + c.what + ", stride " + std::to_string(stride));
                std::optional<ScopedPlainPath> plainPath;
                if (path.plain)
                    plainPath.emplace();
                AhdsrEnvelope full, strided, completed;
                Start(full, c);
                Start(strided, c);
                Start(completed, c);
                alignas(16) float whole[1024];
                alignas(16) float sparse[1024];
                alignas(16) float filled[1024];
                int64_t skipped = 0;
                bool ended = false;
                // Until the end segment has been reached and rendered a block.
                for (int32_t at = 0; at < 400000 && !ended; at += c.block)
                {
                    ended = full.IsFinished();
                    if (c.noteOff >= at && c.noteOff < at + c.block)
                    {
                        full.Release(c.noteOff - at);
                        strided.Release(c.noteOff - at);
                        completed.Release(c.noteOff - at);
                    }
                    std::fill(std::begin(sparse), std::end(sparse), UNWRITTEN);
                    std::fill(std::begin(filled), std::end(filled), UNWRITTEN);
                    full.Render(whole, c.block);
                    strided.RenderStrided(sparse, c.block, stride, 0, at);
                    completed.RenderStrided(filled, c.block, stride, 1, at);
                    // A full reader of another set or sub-block gets nothing.
                    completed.CompleteStridedRender(0, at);
                    completed.CompleteStridedRender(1, at + 1);
                    for (int32_t k = 0; k < c.block; k += stride)
                        ASSERT_EQ(std::bit_cast<uint32_t>(sparse[k]), std::bit_cast<uint32_t>(whole[k]))
                            << "sample " << at + k;
                    for (int32_t k = 0; k < c.block; ++k)
                        skipped += sparse[k] == UNWRITTEN ? 1 : 0;
                    ExpectSameState(strided, full);
                    // The full reader of the same set and sub-block: every
                    // sample, and the state where it was.
                    completed.CompleteStridedRender(1, at);
                    ASSERT_EQ(std::memcmp(filled, whole, sizeof(float) * static_cast<size_t>(c.block)), 0)
                        << "block at " << at;
                    ExpectSameState(completed, full);
                    // Asked again, it renders nothing more.
                    completed.CompleteStridedRender(1, at);
                    ExpectSameState(completed, full);
                }
                EXPECT_TRUE(ended || c.noteOff < 0 || c.oneShot);
                // The power steps' runs were thinned out (blocks below their
                // length run the scalar step throughout).
                if (c.block >= 16)
                    EXPECT_GT(skipped, 0);
                else
                    EXPECT_EQ(skipped, 0);
            }
}

// The apply routines on envelopes with the engine's buffers: the strided
// add alone, after a reader of the whole signal (the gain route) and before
// one, over whole notes.
TEST(EnvelopeStridedRender, StridedApplyAndWholeSignalReadersAgreeInAnyOrder)
{
    dsptest::ModulationArea area;
    for (const Path& path : Paths())
        for (const StridedCase& c : {CASES[0], CASES[2], CASES[5], CASES[6]})
        {
            SCOPED_TRACE(std::string(path.name) + ", " + c.what);
            std::optional<ScopedPlainPath> plainPath;
            if (path.plain)
                plainPath.emplace();
            // 0: strided add alone; 1: gain, then add; 2: add, then gain.
            AhdsrEnvelope e[3];
            for (int32_t n = 0; n < 3; ++n)
            {
                Start(e[n], c);
                e[n].SetBufferBase(area.data());
                e[n].slotIndex = 3 + n;
            }
            const int32_t values = (c.block + 31) / 32;
            bool moved = false;
            for (int32_t at = 0; at < 200000 && !e[1].IsFinished(); at += c.block)
            {
                if (c.noteOff >= at && c.noteOff < at + c.block)
                    for (AhdsrEnvelope& x : e)
                        x.Release(c.noteOff - at);
                // The voice moves between the render threads' buffer sets.
                const int32_t set = (at / c.block / 3) % 2;
                std::vector<float> added[3], gains[3];
                for (int32_t n = 0; n < 3; ++n)
                {
                    added[n].assign(static_cast<size_t>(values), 0.5f);
                    gains[n].assign(static_cast<size_t>(c.block), 0.25f);
                }
                e[0].ApplyAdd(set, at, 0.6f, added[0].data(), c.block, 32, false);
                e[1].ApplyMultiply(set, at, 0.8f, gains[1].data(), c.block, false);
                e[1].ApplyAdd(set, at, 0.6f, added[1].data(), c.block, 32, false);
                e[2].ApplyAdd(set, at, 0.6f, added[2].data(), c.block, 32, false);
                e[2].ApplyMultiply(set, at, 0.8f, gains[2].data(), c.block, false);
                for (int32_t k = 0; k < values; ++k)
                {
                    ASSERT_EQ(std::bit_cast<uint32_t>(added[0][k]), std::bit_cast<uint32_t>(added[1][k]))
                        << "value " << k << " of the block at " << at;
                    ASSERT_EQ(std::bit_cast<uint32_t>(added[2][k]), std::bit_cast<uint32_t>(added[1][k]))
                        << "value " << k << " of the block at " << at;
                    moved = moved || added[1][k] != 0.5f;
                }
                ASSERT_EQ(std::memcmp(gains[2].data(), gains[1].data(), gains[1].size() * sizeof(float)), 0)
                    << "block at " << at;
                ExpectSameState(e[0], e[1]);
                ExpectSameState(e[2], e[1]);
            }
            EXPECT_TRUE(moved);
            EXPECT_TRUE(e[0].IsFinished());
        }
}

} // namespace
