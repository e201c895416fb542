#pragma once

// The note-activity flash of a channel strip and a mixer strip: a note
// sets the level to FLASH_LEVEL, which then falls by one per tick. The
// first activity after construction is the channel's own set-up, not a
// note, and does not flash.

#include <cstdint>

class ActivityFlash
{
public:
    static constexpr int32_t FLASH_LEVEL = 15;

    // One tick: active when the engine reported activity since the last.
    // Answers the level to show.
    int32_t Step(bool active)
    {
        if (active)
        {
            if (skipFirst)
                skipFirst = false;
            else
                level = FLASH_LEVEL;
        }
        else if (level > 0)
        {
            --level;
        }
        return level;
    }
    int32_t GetLevel() const { return level; }

private:
    bool skipFirst = true;
    int32_t level = 0;
};
