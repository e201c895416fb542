#pragma once

// The filter branch of the processing modules.
//
// FilterModule adds two operations to the module table: GetMagnitudeResponse
// (the curve of the filter display) and ProcessRange (filter a stretch of
// the block, the channel loop of the class). The equalisers derive from it
// directly; every cutoff-and-resonance filter derives from BlockFilter
// (BlockFilter.h), which drives ProcessRange at control rate.

#include "engine/dsp/ProcessingModule.h"

#include <cstdint>

class FilterModule : public ProcessingModule
{
public:
    FilterModule() noexcept = default;

    // Writes |H| of the filter's current coefficients at `points`
    // frequencies of the display grid (ComputeMagnitudeResponse). Base:
    // writes nothing. Control thread.
    virtual void GetMagnitudeResponse(double* out, int32_t points) noexcept;
    // Filters frames offset .. offset + count - 1 of input c into output c
    // for every channel c below `inputCount`, writing the output (replace)
    // or adding to it. Input and output may be the same buffer. `set` names
    // the caller's scratch set. Audio thread.
    virtual void ProcessRange(int32_t set, int32_t offset, int32_t count, bool replace) noexcept = 0;

    // Fraction of the remaining distance the cutoff moves towards its
    // target at each control step.
    float cutoffGlide = 0.015f;
    // The same for the equaliser bands' centre frequencies.
    float eqGlide = 0.01f;
    // 1 in the equalisers, which take the group's modulation through their
    // band offsets; 0 in every BlockFilter, which takes it through the
    // cutoff and resonance offsets.
    uint8_t bufferedModulation = 0;
};
