#include "seq/src/SeqInit.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Init.h"
#include "seq/src/SeqXml.h"

namespace
{
// The source name and lines the fatal errors of the module's start-up name.
constexpr const char* SOURCE = "Init_SEQ";
constexpr int32_t LINE_INIT_TWICE = 52;
constexpr int32_t LINE_VERSION = 112;
constexpr int32_t LINE_FLAGS_LOW = 115;
constexpr int32_t LINE_FLAGS_HIGH = 118;

bool initialised = false;
SEQ_BuildCheck audioBaseCheck = nullptr;
} // namespace

void SEQ_SetAudioBaseCheck(SEQ_BuildCheck check)
{
    audioBaseCheck = check;
}

SEQ_BuildCheck SEQ_GetAudioBaseCheck()
{
    return audioBaseCheck;
}

int32_t Init_SEQ(uint32_t version, uint32_t flags)
{
    if (initialised)
        GP_Error(SOURCE, LINE_INIT_TWICE, nullptr);
    GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
    if (audioBaseCheck != nullptr)
        audioBaseCheck(SEQ_AUDIO_BASE_VERSION, SEQ_AUDIO_BASE_BUILD_FLAGS);
    GP_CheckModuleVersion(SOURCE, version, SEQ_VERSION, flags, SEQ_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
    if (!SeqXmlStart())
        return 0;
    initialised = true;
    return 1;
}

void Exit_SEQ()
{
    if (!initialised)
        return;
    SeqXmlStop();
    initialised = false;
}

bool SEQ_IsInitialised()
{
    return initialised;
}
