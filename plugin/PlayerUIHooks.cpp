/*
 * Keeps one process-wide hook record, with null hooks until the setter overwrites it whole.
 */
#include "plugin/PlayerUIHooks.h"

namespace
{
PlayerUIHooks& Current()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    static PlayerUIHooks hooks;
    return hooks;
}
} // namespace

void SetPlayerUIHooks(const PlayerUIHooks& hooks)
{
    Current() = hooks;
}

const PlayerUIHooks& GetPlayerUIHooks()
{
    return Current();
}
