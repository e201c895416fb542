/*
 * Limits loop points to a sample length and translates loop modes to and from patch words.
 */
#include "engine/model/ZoneLoop.h"

#include <algorithm>
#include <cstring>

void ZoneLoop::ClampToFrames(int32_t frames) noexcept
{
    if (frames < 0)
        return;
    // Start goes first because both other limits use it: start 900 and length 300 in 1000 frames
    // give length 100.
    loopStart = std::clamp(loopStart, 0, frames);
    loopLength = std::clamp(loopLength, 0, frames - loopStart);
    xfadeLength = std::clamp(xfadeLength, 0, loopStart);
}

const char* GetLoopModeWord(int32_t mode) noexcept
{
    switch (mode)
    {
    case 1:
        return "oneshot";
    case 3:
        return "until_end";
    case 4:
        return "until_release";
    default:
        return nullptr;
    }
}

int32_t GetLoopModeByWord(const char* word) noexcept
{
    if (word == nullptr)
        return -1;
    // Each listed mode needs a word, as strcmp must not get null.
    for (int32_t mode : {1, 3, 4})
        if (std::strcmp(word, GetLoopModeWord(mode)) == 0)
            return mode;
    return -1;
}
