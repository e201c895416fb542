/*
 * Holds send levels for the code that mixes the sends: a settings block fills both level arrays, a
 * copy between modules moves one, and processing leaves the audio alone.
 */
#include "engine/effects/SendLevelsEffect.h"

void SendLevelsEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const SendLevelsEffect*>(&other);
    // Another effect type still hands over the base settings.
    if (source == nullptr)
        return;
    for (int32_t i = 0; i < SENDS; ++i)
        levels[i] = source->levels[i];
}

void SendLevelsEffect::Process(int32_t, bool) noexcept {}

void SendLevelsEffect::ApplySettings(const SendLevelsParams& settings) noexcept
{
    for (int32_t i = 0; i < SENDS; ++i)
    {
        levels[i] = settings.level[i];
        currentLevels[i] = settings.level[i];
    }
}
