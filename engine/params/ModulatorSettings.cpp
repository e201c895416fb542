/*
 * Writes defaults back into the settings blocks and turns unchecked counts and point indexes into
 * usable ones. The range-checked readers limit a copy on each call and leave the stored fields
 * alone, so a loop point follows releaseEnd whenever that changes.
 */
#include "engine/params/ModulatorSettings.h"

namespace
{

int32_t Limit(int32_t value, int32_t lowest, int32_t highest) noexcept
{
    if (value < lowest)
        return lowest;
    return value > highest ? highest : value;
}

} // namespace

void FlexEnvSettings::SetDefaults() noexcept
{
    const FlexEnvSettings fresh;
    for (int32_t i = 0; i < 3; ++i)
    {
        levels[i] = fresh.levels[i];
        times[i] = fresh.times[i];
        slopes[i] = fresh.slopes[i];
    }
    loopEnd = fresh.loopEnd;
    loopStart = fresh.loopStart;
    releaseEnd = fresh.releaseEnd;
    gridNote = fresh.gridNote;
}

int32_t FlexEnvSettings::PointsInUse() const noexcept
{
    // releaseEnd + 1 without overflow for any stored value.
    return releaseEnd < 0 ? 0 : Limit(releaseEnd, 0, MAX_POINTS - 1) + 1;
}

int32_t FlexEnvSettings::LoopStartPoint() const noexcept
{
    // With releaseEnd 2, three points are in use and a stored loopStart of 7 reads as 2. The zero
    // test keeps Limit from getting a highest of -1, below its lowest.
    const int32_t points = PointsInUse();
    return points == 0 ? 0 : Limit(loopStart, 0, points - 1);
}

int32_t FlexEnvSettings::LoopEndPoint() const noexcept
{
    const int32_t points = PointsInUse();
    return points == 0 ? 0 : Limit(loopEnd, 0, points - 1);
}

void EnvelopeSettings::SetDefaults() noexcept
{
    ahdsr.SetDefaults();
    flex.SetDefaults();
    dbd.SetDefaults();
    subtype = AHDSR;
    version = 0x70;
}

int32_t StepModSettings::StepsInUse() const noexcept
{
    return Limit(numSteps, 1, MAX_STEPS);
}

bool StepModSettings::SetStep(int32_t index, float value) noexcept
{
    if (!IsStepIndex(index))
        return false;
    steps[index] = value;
    return true;
}
