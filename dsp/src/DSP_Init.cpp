/*
 * Guards the module's start-up: the build checks run before a single flag is set, and that flag
 * makes a second start fatal until Exit_DSP clears it.
 */
#include "dsp/src/DSP_Init.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Init.h"

namespace
{
// The lines the fatal errors of this module's start-up name.
constexpr int32_t LINE_INIT_TWICE = 53;
constexpr int32_t LINE_VERSION = 95;
constexpr int32_t LINE_FLAGS_LOW = 98;
constexpr int32_t LINE_FLAGS_HIGH = 101;

bool started = false;
} // namespace

void DSP_CheckVersion(uint32_t version, uint32_t flags)
{
    GP_CheckModuleVersion(__FILE__, version, DSP_VERSION, flags, GP_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
}

bool Init_DSP(uint32_t version, uint32_t flags)
{
    if (started)
        GP_Error(__FILE__, LINE_INIT_TWICE, nullptr);
    GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
    DSP_CheckVersion(version, flags);
    // Set last, so that a start ending in a failed check does not count as started.
    started = true;
    return true;
}

void Exit_DSP()
{
    started = false;
}

bool DSP_IsStarted()
{
    return started;
}
