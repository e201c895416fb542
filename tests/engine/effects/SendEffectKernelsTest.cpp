// The send-effect kernels' vector bodies against their plain bodies on the
// same state, bit for bit, for short and odd lengths and positions that
// wrap round the rings.

#include "engine/effects/SendEffectKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/SendEffectScalar.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Ring contents of noise, made once: every network starts from them.
const std::vector<float>& RingNoise(uint32_t seed)
{
    static std::vector<float> noise[32];
    std::vector<float>& ring = noise[seed % 32];
    if (ring.empty())
        ring = testsupport::UniformNoise(sendfx::REVERB_RING_FRAMES, seed);
    return ring;
}

// One reverb channel's network with its rings, states and buffers, filled
// with noise from fixed seeds, so two of them start from the same bits.
struct Network
{
    static constexpr int32_t RING = sendfx::REVERB_RING_FRAMES;

    std::vector<float> combRings[ReverbNetworkPass::COMBS];
    std::vector<float> allpassRings[ReverbNetworkPass::ALLPASSES];
    std::vector<float> input, output, level;
    float states[ReverbNetworkPass::COMBS];
    ReverbNetworkPass pass;

    // The comb writes sit combDistance + j x 1013 frames, the all-pass
    // writes allpassDistance + k x 3001 frames ahead of the read position;
    // the block's buffers start `offset` floats into their storage.
    Network(int32_t frames, int32_t read, int32_t combDistance, int32_t allpassDistance, int32_t offset)
    {
        const auto n = static_cast<size_t>(frames + offset);
        input = testsupport::UniformNoise(n, 1);
        output.assign(n, 0.0f);
        level.assign(n, 0.0f);
        for (int32_t j = 0; j < ReverbNetworkPass::COMBS; ++j)
        {
            combRings[j] = RingNoise(static_cast<uint32_t>(10 + j));
            pass.combRings[j] = combRings[j].data();
            pass.combWrites[j] = (read + combDistance + j * 1013) & (RING - 1);
            states[j] = 0.1f * static_cast<float>(j);
        }
        for (int32_t k = 0; k < ReverbNetworkPass::ALLPASSES; ++k)
        {
            allpassRings[k] = RingNoise(static_cast<uint32_t>(20 + k));
            pass.allpassRings[k] = allpassRings[k].data();
            pass.allpassWrites[k] = (read + allpassDistance + k * 3001) & (RING - 1);
        }
        pass.input = input.data() + offset;
        pass.output = output.data() + offset;
        pass.level = level.data() + offset;
        pass.readPosition = read;
        pass.states = states;
        pass.feedback = 0.93f;
        pass.weight = 0.71f;
        pass.allpassGain = 0.5f;
        pass.frames = frames;
    }
};

void ExpectSameNetworks(const Network& a, const Network& b)
{
    ASSERT_EQ(a.output, b.output);
    ASSERT_EQ(a.level, b.level);
    for (int32_t j = 0; j < ReverbNetworkPass::COMBS; ++j)
    {
        ASSERT_EQ(a.combRings[j], b.combRings[j]) << "comb " << j;
        ASSERT_EQ(a.states[j], b.states[j]) << "comb " << j;
        ASSERT_EQ(a.pass.combWrites[j], b.pass.combWrites[j]) << "comb " << j;
    }
    for (int32_t k = 0; k < ReverbNetworkPass::ALLPASSES; ++k)
    {
        ASSERT_EQ(a.allpassRings[k], b.allpassRings[k]) << "stage " << k;
        ASSERT_EQ(a.pass.allpassWrites[k], b.pass.allpassWrites[k]) << "stage " << k;
    }
}

} // namespace

// The vector tables this processor runs: SSE2, and AVX where it has bodies
// and the processor offers it.
std::vector<const SendEffectKernels*> VectorTables()
{
    std::vector<const SendEffectKernels*> tables = {&sendEffectSse2Kernels};
    if (CpuOffersAvx())
        tables.push_back(&sendEffectAvxKernels);
    return tables;
}

void ExpectNetworkBodiesAgree(int32_t frames, int32_t read, int32_t combDistance, int32_t allpassDistance,
                              int32_t offset)
{
    for (const SendEffectKernels* table : VectorTables())
    {
        if (table->reverbNetwork == nullptr)
            continue;
        SCOPED_TRACE(testing::Message() << (table == &sendEffectSse2Kernels ? "SSE2, " : "AVX, ") << frames
                                        << " frames at " << read << ", distances " << combDistance << " and "
                                        << allpassDistance << ", offset " << offset);
        Network plain(frames, read, combDistance, allpassDistance, offset);
        Network vector(frames, read, combDistance, allpassDistance, offset);
        sendEffectPlainKernels.reverbNetwork(plain.pass);
        table->reverbNetwork(vector.pass);
        ExpectSameNetworks(plain, vector);
    }
}

TEST(SendEffectKernels, ReverbNetworkAgrees)
{
    constexpr int32_t ring = Network::RING;
    // Distances of 0, below a step (plain), a step and more, and near the
    // ring's end, for the combs and for the stages in turn (the other at a
    // distance the vector bodies take).
    for (const int32_t frames : {9, 63})
        for (const int32_t read : {0, ring - 9})
            for (const int32_t distance : {0, 1, 3, 4, 7, 8, 225, 1116, 8190, 8191})
            {
                ExpectNetworkBodiesAgree(frames, read, distance, 557, 0);
                ExpectNetworkBodiesAgree(frames, read, 1116, distance, 0);
            }
    // Short and odd lengths, and read runs that reach the ring's end inside
    // a step or at its edge, with writes far from and close to theirs.
    for (const int32_t frames : {0, 1, 3, 4, 5, 8, 17, 1024})
        for (const int32_t read : {0, 7, ring - 3, ring - 8})
        {
            ExpectNetworkBodiesAgree(frames, read, 1116, 557, 0);
            ExpectNetworkBodiesAgree(frames, read, 8191, 8, 0);
        }
    // Buffers off the 16-byte grid.
    for (const int32_t frames : {5, 17, 31, 1021})
        for (const int32_t offset : {1, 2, 3})
            ExpectNetworkBodiesAgree(frames, ring - 2, 225, 8, offset);
}

// How the chorus LFOs start: by default fast, each at its own phase; a
// given speed (hz above 0) starts every LFO at the same sine.
struct LfoStart
{
    float hz = 0.0f;
    float sine = 0.0f;
};

// One or two chorus channels with their rings, LFOs and smoothers, the
// same for the same arguments.
struct Chorus
{
    std::vector<float> rings[2];
    std::vector<float> inputs[2];
    std::vector<float> outputs[2];
    SineLfo lfos[2][2];
    float smoothers[2][2] = {{0.1f, -0.2f}, {0.3f, 0.05f}};
    ChorusPass pass;

    // The first tap `delay` frames behind the write, the second half as far.
    Chorus(int32_t channels, int32_t frames, int32_t write, int32_t offset, double depth, int32_t delay = 882,
           LfoStart start = {})
    {
        const auto n = static_cast<size_t>(frames + offset);
        pass.channels = channels;
        pass.writePosition = write;
        pass.frames = frames;
        pass.delays[0] = delay;
        pass.delays[1] = delay / 2;
        pass.base[0] = static_cast<float>(4096 + ((4096 + write - delay) & 4095));
        pass.base[1] = static_cast<float>(4096 + ((4096 + write - delay / 2) & 4095));
        pass.depth = depth;
        for (int32_t c = 0; c < 2; ++c)
        {
            rings[c] = testsupport::UniformNoise(4096, static_cast<uint32_t>(6 + c));
            inputs[c] = testsupport::UniformNoise(n, static_cast<uint32_t>(8 + c));
            outputs[c].assign(n, 0.0f);
            pass.inputs[c] = inputs[c].data() + offset;
            pass.outputs[c] = outputs[c].data() + offset;
            pass.rings[c] = rings[c].data();
            for (int32_t t = 0; t < 2; ++t)
            {
                SineLfo& lfo = lfos[c][t];
                lfo.SetSampleRate(44100.0f);
                // Fast enough that a short block sweeps the taps over
                // many frames; each LFO at its own phase.
                lfo.SetFrequency(40.0f + 7.0f * static_cast<float>(2 * c + t));
                lfo.sine = 0.6f - 0.3f * static_cast<float>(c + t);
                if (start.hz > 0.0f)
                {
                    lfo.SetFrequency(start.hz);
                    lfo.sine = start.sine;
                }
                lfo.cosine = std::sqrt(1.0f - lfo.sine * lfo.sine);
                pass.lfos[c][t] = &lfo;
                pass.smoothers[c][t] = &smoothers[c][t];
            }
        }
    }
};

void ExpectSameChorus(int32_t channels, int32_t frames, int32_t write, int32_t offset, double depth,
                      const SendEffectKernels& table, int32_t delay = 882, LfoStart start = {})
{
    Chorus plain(channels, frames, write, offset, depth, delay, start);
    Chorus vector(channels, frames, write, offset, depth, delay, start);
    sendEffectPlainKernels.chorus(plain.pass);
    table.chorus(vector.pass);
    for (int32_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ(plain.outputs[c], vector.outputs[c]) << "channel " << c;
        ASSERT_EQ(plain.rings[c], vector.rings[c]) << "channel " << c;
        for (int32_t t = 0; t < 2; ++t)
        {
            ASSERT_EQ(plain.lfos[c][t].sine, vector.lfos[c][t].sine);
            ASSERT_EQ(plain.lfos[c][t].cosine, vector.lfos[c][t].cosine);
            ASSERT_EQ(plain.smoothers[c][t], vector.smoothers[c][t]);
        }
    }
}

TEST(SendEffectKernels, ChorusAgrees)
{
    // The taps reach the ring's end from both sides with the write at 0 or
    // near the end; a depth of 0 reads whole frames, one of 440 reads up to
    // the frame just written (the shorter delay is 441), one of 600 past it
    // (the AVX body hands that to the SSE2 body); one channel or two; the
    // lengths leave every count of frames after the AVX body's four-frame
    // steps, and odd ones a last frame.
    for (const int32_t channels : {1, 2})
        for (const int32_t frames : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 1022, 1024})
            for (const int32_t write : {0, 3300, 4093})
                for (const double depth : {0.0, 56.25, 440.0, 600.0})
                    for (const int32_t offset : {0, 3})
                    {
                        for (const SendEffectKernels* table : VectorTables())
                        {
                            if (table->chorus == nullptr)
                                continue;
                            SCOPED_TRACE(testing::Message()
                                         << (table == &sendEffectSse2Kernels ? "SSE2, " : "AVX, ") << channels
                                         << " channels, " << frames << " frames at " << write << ", depth "
                                         << depth << ", offset " << offset);
                            ExpectSameChorus(channels, frames, write, offset, depth, *table);
                        }
                    }
}

TEST(SendEffectKernels, ChorusAgreesWhenTheTapsReachBackTowardsTheBlocksOwnWrites)
{
    // A long delay reads frames that lie nearly a ring behind: less than a
    // block short of the ring's length, the reads of the block's first
    // frames reach positions its last frames write. The block just inside
    // that limit, just outside it, and well past it.
    struct Case
    {
        int32_t delay;
        double depth;
        int32_t frames;
    };
    for (const Case c : {Case{3000, 64.0, 1024}, Case{3000, 64.0, 1025}, Case{3001, 64.0, 1024},
                         Case{3800, 56.25, 1024}, Case{3990, 90.0, 200}, Case{2000, 1.5, 2097}})
        for (const int32_t channels : {1, 2})
            for (const int32_t write : {0, 3300})
                for (const SendEffectKernels* table : VectorTables())
                {
                    if (table->chorus == nullptr)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << (table == &sendEffectSse2Kernels ? "SSE2, " : "AVX, ") << channels
                                 << " channels, delay " << c.delay << ", depth " << c.depth << ", " << c.frames
                                 << " frames at " << write);
                    ExpectSameChorus(channels, c.frames, write, 0, c.depth, *table, c.delay);
                }
}

TEST(SendEffectKernels, ChorusAgreesWhereTheTapsSweepAcrossTheRingsEnd)
{
    // Slow LFOs held near a sine of 1, -1 or 0.3 move the reads by nearly
    // the whole depth (or less) off the delay for the whole block. The
    // write position puts the first tap's read across the ring's end at
    // every frame around the block's start, its middle and its end (the
    // second tap's falls half a delay later): every place of the wrap in a
    // four-frame step, on both sides of each place where the reads may
    // wrap, and the reads whose points wrap at depth 0. A reach taken too
    // short reads past the ring or a wrong run.
    constexpr int32_t DELAY = 882;
    for (const int32_t frames : {1024, 258})
    {
        std::vector<int32_t> crossings;
        for (int32_t d = -8; d <= 8; ++d)
        {
            crossings.push_back(d);
            crossings.push_back(frames + d);
            if (d >= -4 && d <= 4)
                crossings.push_back(frames / 2 + d);
        }
        for (const int32_t channels : {1, 2})
            for (const double depth : {0.0, 20.5, 75.0})
                for (const float sine : {1.0f, -1.0f, 0.3f})
                    for (const int32_t crossing : crossings)
                    {
                        const auto shift = static_cast<int32_t>(std::lround(depth * sine));
                        const int32_t write = (DELAY + 2 * 4096 - crossing - shift) & 4095;
                        for (const SendEffectKernels* table : VectorTables())
                        {
                            if (table->chorus == nullptr)
                                continue;
                            SCOPED_TRACE(testing::Message()
                                         << (table == &sendEffectSse2Kernels ? "SSE2, " : "AVX, ") << channels
                                         << " channels, " << frames << " frames, depth " << depth << ", sine "
                                         << sine << ", across the end at frame " << crossing);
                            ExpectSameChorus(channels, frames, write, 0, depth, *table, DELAY, LfoStart{0.5f, sine});
                        }
                    }
    }
}
