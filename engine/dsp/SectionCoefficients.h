#pragma once

// One second-order recursive section, in the order its users store it:
// y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2] + b1 y[n-1] + b2 y[n-2].
// The feedback coefficients carry their own sign (a positive b1 feeds back
// positively), so the transfer function is
// (a0 + a1 z^-1 + a2 z^-2) / (1 - b1 z^-1 - b2 z^-2).
// The design routines write it, the recursive filters, the equalisers and
// the section loops read it.
struct SectionCoefficients
{
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a0 = 0.0f;
};

static_assert(sizeof(SectionCoefficients) == 5 * sizeof(float), "five floats, no padding");
