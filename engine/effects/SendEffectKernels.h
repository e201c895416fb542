#pragma once

// The hot loops of the chorus and the reverb, each twice: a plain body
// (SendEffectScalar.h, frame by frame as the effects describe them) and a
// vector body (SSE2). The vector-path switch picks the table
// (engine/base/VectorPath.h); both give the same bits, and tests check
// them against each other.
//
//   - chorus: one input channel through the two taps. The vector body
//     writes four frames into the ring, steps the LFOs for them, and reads
//     the four taps' Lagrange interpolations in four lanes; the smoothers
//     run frame by frame. It needs every read to stay behind the four frames
//     just written: taps with 0 <= depth < delay and delay + depth + 8 <=
//     the ring length (anything else runs the plain body).
//   - reverb combs: the eight combs of one channel in two four-lane groups
//     (the ring reads and writes stay per comb); the comb sum and the level
//     sum are added in a fixed tree that both bodies share.
//   - reverb all-pass: one all-pass stage over a block, four frames at a
//     time where the stage's distance is 0 or at least 4 and neither ring
//     run wraps; the rest frame by frame.
// No allocation, no locks; every job works on memory its caller owns.

#include <cstdint>

class SineLfo;

// One channel of the chorus over a block (see ChorusEffect.h).
struct ChorusPass
{
    const float* input = nullptr;
    float* output = nullptr;
    float* ring = nullptr; // the channel's ring of RING_FRAMES floats
    int32_t writePosition = 0;
    int32_t frames = 0;
    float base[2] = {};     // per tap: 4096 + the ring position the delay points at
    int32_t delays[2] = {}; // per tap, frames
    double depth = 0.0;
    SineLfo* lfos[2] = {};    // per tap, stepped in place
    float* smoothers[2] = {}; // per tap, in place
};

// The eight combs of one reverb channel over a block (see ReverbEffect.h).
struct ReverbCombPass
{
    static constexpr int32_t COMBS = 8;

    const float* input = nullptr; // the pre-delayed signal
    float* sum = nullptr;         // out: the sum of the comb outputs per frame
    float* level = nullptr;       // out: |input| + the sum of the comb outputs' magnitudes
    float* rings[COMBS] = {};
    int32_t writePositions[COMBS] = {}; // moved on by the block
    int32_t readPosition = 0;
    float* states = nullptr; // the channel's 8 low-pass states, in place
    float feedback = 0.0f;
    float weight = 1.0f; // of the new sample in the low-pass
    int32_t frames = 0;
};

// One all-pass stage of one reverb channel over a block.
struct ReverbAllpassPass
{
    float* signal = nullptr; // in: the stage's input; out: its output
    float* level = nullptr;  // += the magnitude of what the ring returns
    float* ring = nullptr;
    int32_t writePosition = 0; // moved on by the block
    int32_t readPosition = 0;
    float gain = 0.5f;
    int32_t frames = 0;
};

struct SendEffectKernels
{
    void (*chorus)(ChorusPass& pass) noexcept;
    void (*reverbCombs)(ReverbCombPass& pass) noexcept;
    void (*reverbAllpass)(ReverbAllpassPass& pass) noexcept;
};

extern const SendEffectKernels sendEffectPlainKernels;
extern const SendEffectKernels sendEffectVectorKernels;

// The table the vector-path switch selects.
const SendEffectKernels& SendEffectKernelTable() noexcept;
