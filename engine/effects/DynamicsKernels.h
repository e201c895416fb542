#pragma once

// The block bodies of the limiter and the compressor models, each twice:
//   - plain: frame by frame as the effects describe them;
//   - vector (SSE2; the limiter also built for AVX, picked once at start
//     where the processor offers it, eight frames a step): the stateless
//     stages run four frames at a time
//     (peaks over the channels, the 33-frame hold maximum by doubling
//     windows or by scans down and up, levels, knee, gain computers, the delayed output), and only
//     the recursions (envelope, release, smoothing) run frame by frame,
//     through the same steps as the plain body (DynamicsScalar.h). The
//     classic compressor runs two channels at once in double precision.
// Both give the same results to float rounding; tests check them against
// each other.
//
// A body computes `block.frames` frames of `block.count` channels into
// `block.outputs` (the scratch set) and updates the effect's state; the
// effect calls MixToOutputs afterwards. Work arrays live on the stack, so
// two render threads can run bodies of different modules at once. No
// allocation, no locks.

#include <cstdint>

class CompressorEffect;
class LimiterEffect;
struct EffectChannels;

struct DynamicsKernels
{
    void (*limiter)(LimiterEffect& fx, const EffectChannels& block) noexcept;
    // `detector`: per channel the signal that steers its gain.
    void (*classic)(CompressorEffect& fx, const EffectChannels& block, const float* const* detector) noexcept;
    void (*enhanced)(CompressorEffect& fx, const EffectChannels& block,
                     const float* const* detector) noexcept;
    void (*lookahead)(CompressorEffect& fx, const EffectChannels& block) noexcept;
};

extern const DynamicsKernels dynamicsPlainKernels;
extern const DynamicsKernels dynamicsSse2Kernels;
// The bodies built for AVX; null entries where there is none (no AVX body
// of its own, or a build without AVX).
extern const DynamicsKernels dynamicsAvxKernels;
// Chosen once at start: each AVX body where the processor offers AVX, the
// SSE2 body otherwise.
extern const DynamicsKernels dynamicsVectorKernels;

// The serial middle of the limiter's vector bodies, built for the baseline
// instruction set and shared by them: from the block's peaks (n frames)
// the envelope, the 33-frame held maximum and the smoothing recursion,
// which move the effect's state on; states[i] is frame i's smoothing state
// value w (DynamicsScalar.h, LimiterSmoothState).
void LimiterHoldStates(LimiterEffect& fx, const float* peaks, int32_t n, float* states) noexcept;
// The display value of a gain (DynamicsScalar.h, LimiterDisplayDb).
float LimiterGainDb(float gain) noexcept;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const DynamicsKernels& DynamicsKernelTable() noexcept;
