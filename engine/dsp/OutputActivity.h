#pragma once

// Activity of the filters that answer from what they last wrote (the
// brindle, ladder and versatile filters): their recursions carry small
// constant offsets that keep them out of denormal numbers, so their states
// never become exactly silent, but their output does.

#include "engine/dsp/ProcessingModule.h"

// True when any of the first `blockLength` samples of an output below
// `inputCount` has a magnitude above 2^-20. Null outputs are skipped.
bool LastBlockSounds(const ProcessingModule& module) noexcept;
