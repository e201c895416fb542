#pragma once

// The framework's DSP module: small tables and converters shared by the audio
// base and the engine.
//
// Design
// - GainTable (dsp/src/GainTable.h): a process-wide exponential table from a
//   position in sixtieths of an octave (0 to 2400) to a linear factor between
//   2^-20 and 2^20, with a step per entry for linear interpolation. It is
//   built by static initialisation and read-only afterwards, so any thread
//   may read it.
// - Resampler (dsp/src/Resampler.h): a block converter between two rates
//   whose ratio is one of eleven small integer pairs. Each pair has one short
//   fixed filter written once as a template over the write mode (replace or
//   add). The owner configures it on its control thread and calls the chosen
//   kernel per channel on the audio thread; a channel's history lives in its
//   own six-float state, so a signal split across calls comes out the same
//   as in one call.
// - Init_DSP and Exit_DSP (dsp/src/DSP_Init.h): the module's start-up with
//   its build check, run by the audio base's Init_AB.

#include "dsp/src/DSP_Init.h"
#include "dsp/src/GainTable.h"
#include "dsp/src/Resampler.h"
