#pragma once

// The hot loops of the chorus and the reverb: a plain body each
// (SendEffectScalar.h, frame by frame as the effects describe them) and
// vector bodies (SSE2, and AVX picked once at start where the processor
// offers it). The vector-path switch picks the table
// (engine/base/VectorPath.h); all give the same bits, and tests check them
// against each other.
//
//   - chorus: one or two input channels through the two taps. The SSE2
//     body takes a frame at a time with the four taps of two channels in
//     four lanes: the LFO steps, the read positions (in double precision),
//     the four points of each Lagrange read (one load per tap, turned into
//     the points' vectors) and the smoothers. The AVX body takes two frames
//     a step, the reads of both in eight lanes, where every read stays
//     behind the frame written after it (else the SSE2 body runs). A single
//     channel fills the other two lanes with copies whose results it drops.
//     A read whose four points wrap round the ring gathers them one by one.
//   - reverb network: the eight combs and the four all-pass stages of one
//     channel over a block. The plain body runs the combs over the block,
//     then each all-pass stage over it. The vector bodies take four (SSE2)
//     or eight (AVX) frames at a time through the whole network
//     (ReverbNetworkLanes.h): the combs' ring runs are loaded as vectors
//     and turned into frames of combs for the low-pass recursion, turned
//     back and stored; the comb sum, the level and the all-pass stages are
//     computed across the frames. Every ring keeps its own frame order, so
//     this gives the plain body's bits; a step needs every distance between
//     a ring's write and read positions to be 0 or at least its width
//     (anything else runs the plain body); a step across a ring's end
//     takes the runs that wrap through copies gathered before it and
//     scattered after it, and the block's last frames short of a step go
//     through the plain body. The comb sum and the level sum are
//     added in a fixed tree that all bodies share.
// No allocation, no locks; every job works on memory its caller owns.

#include <cstdint>

class SineLfo;

// One or two channels of the chorus over a block (see ChorusEffect.h), from
// the same ring position and LFO states as separate passes would start.
struct ChorusPass
{
    static constexpr int32_t MOST_CHANNELS = 2;

    int32_t channels = 1; // 1 or 2
    const float* inputs[MOST_CHANNELS] = {};
    float* outputs[MOST_CHANNELS] = {};
    float* rings[MOST_CHANNELS] = {}; // each channel's ring of RING_FRAMES floats
    int32_t writePosition = 0;
    int32_t frames = 0;
    float base[2] = {};     // per tap: 4096 + the ring position the delay points at
    int32_t delays[2] = {}; // per tap, frames
    double depth = 0.0;
    SineLfo* lfos[MOST_CHANNELS][2] = {};    // per channel and tap, stepped in place
    float* smoothers[MOST_CHANNELS][2] = {}; // per channel and tap, in place
};

// The comb and all-pass network of one reverb channel over a block (see
// ReverbEffect.h). Every ring is read at the shared read position and
// written at its own write position; both move on by the block.
struct ReverbNetworkPass
{
    static constexpr int32_t COMBS = 8;
    static constexpr int32_t ALLPASSES = 4;

    const float* input = nullptr; // the pre-delayed signal
    float* output = nullptr;      // out: the last all-pass stage's output
    // out: |input| + the sum of the comb outputs' magnitudes + the
    // magnitudes of what each all-pass ring returns, in that order.
    float* level = nullptr;
    float* combRings[COMBS] = {};
    int32_t combWrites[COMBS] = {};
    float* allpassRings[ALLPASSES] = {};
    int32_t allpassWrites[ALLPASSES] = {};
    int32_t readPosition = 0;
    float* states = nullptr; // the channel's 8 comb low-pass states, in place
    float feedback = 0.0f;
    float weight = 1.0f; // of the new sample in the low-pass
    float allpassGain = 0.5f;
    int32_t frames = 0;
};

struct SendEffectKernels
{
    void (*chorus)(ChorusPass& pass) noexcept;
    void (*reverbNetwork)(ReverbNetworkPass& pass) noexcept;
};

extern const SendEffectKernels sendEffectPlainKernels;
extern const SendEffectKernels sendEffectSse2Kernels;
// The bodies built for AVX; null entries where there is none (no AVX body
// of its own, or a build without AVX).
extern const SendEffectKernels sendEffectAvxKernels;
// Chosen once at start: each AVX body where the processor offers AVX, the
// SSE2 body otherwise.
extern const SendEffectKernels sendEffectVectorKernels;

// The table the vector-path switch selects.
const SendEffectKernels& SendEffectKernelTable() noexcept;
