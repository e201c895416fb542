/*
 * Supplies the default display curve, which leaves the caller's buffer untouched.
 */
#include "engine/dsp/FilterModule.h"

void FilterModule::GetMagnitudeResponse(double*, int32_t) noexcept {}
