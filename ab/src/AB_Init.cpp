/*
 * Starts and stops the audio base together with the DSP module below it, with one flag that makes
 * a second start fatal. The build checks run before anything is started, and stopping takes the
 * sequencer's check away before the DSP module goes down.
 */
#include "ab/src/AB_Init.h"

#include "dsp/src/DSP_Init.h"
#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Init.h"
#include "seq/src/SeqInit.h"

namespace
{
// The lines the fatal errors of this module's start-up name.
constexpr int32_t LINE_INIT_TWICE = 58;
constexpr int32_t LINE_VERSION = 110;
constexpr int32_t LINE_FLAGS_LOW = 113;
constexpr int32_t LINE_FLAGS_HIGH = 116;

bool started = false;
} // namespace

void AB_CheckVersion(uint32_t version, uint32_t flags)
{
    GP_CheckModuleVersion(__FILE__, version, AB_VERSION, flags, GP_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
}

bool Init_AB(uint32_t version, uint32_t flags)
{
    if (started)
        GP_Error(__FILE__, LINE_INIT_TWICE, nullptr);
    GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
    DSP_CheckVersion(DSP_VERSION, GP_BUILD_FLAGS);
    AB_CheckVersion(version, flags);
    try
    {
        Init_DSP(DSP_VERSION, GP_BUILD_FLAGS);
    }
    catch (...)
    {
        // Exit_AB doubles as the rollback: started is still false here, so clearing it again
        // changes nothing.
        Exit_AB();
        return false;
    }
    started = true;
    SEQ_SetAudioBaseCheck(&AB_CheckVersion);
    return true;
}

void Exit_AB()
{
    SEQ_SetAudioBaseCheck(nullptr);
    Exit_DSP();
    started = false;
}

bool AB_IsStarted()
{
    return started;
}
