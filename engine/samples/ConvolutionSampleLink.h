#pragma once

// The convolution effect's link (engine/effects/ConvolutionLink.h) as the
// samples module fills it: the entries of the convolution extension that
// LoadConvolutionModule loaded, and impulse responses decoded by the sample
// import. The module start installs it with InstallConvolutionLink.

#include "engine/effects/ConvolutionLink.h"

// The table; it lives as long as the process.
const ConvolutionLink& ConvolutionSampleLink() noexcept;

// Decodes an impulse-response file at its own rate: the header first, then
// the frames without rate conversion, as floats on the renderer's scale.
// False when the file cannot be read. Control thread.
bool ReadImpulseResponseFile(const Path& path, ImpulseResponseFile& file);
