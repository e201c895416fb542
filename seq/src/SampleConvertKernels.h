#pragma once

// The WAV writer's commonest conversion, two channels to interleaved 16-bit
// samples (WaveFileWriter.h: round (clamp (x) × 32767), halves to even,
// little-endian), twice: a plain body, sample by sample, and a vector body
// (SSE2, part of every x86-64 processor) that takes four frames a step: the
// clamp in single precision (NaN to −1), the product in double precision
// (exact, as in the plain body), the conversion to integers in the
// processor's rounding mode (nearest, halves to even, which the plain body's
// rounding also follows), then packed and interleaved. Both give the same
// bytes; tests check them against each other. The writer takes the vector
// body where the build has it.

#include <cstdint>

struct SampleConvertKernels
{
    // frames frames of left and right into 4 x frames bytes at out.
    void (*stereo16)(const float* left, const float* right, uint8_t* out, uint32_t frames);
};

extern const SampleConvertKernels sampleConvertPlainKernels;
// Null entries in a build without SSE2.
extern const SampleConvertKernels sampleConvertVectorKernels;
