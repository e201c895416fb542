/*
 * Ties one reference on the region node pool to a single running flag. Init_Kelt checks all
 * versions before it takes the pool, and Exit_Kelt empties the registries in any case but releases
 * the pool only when the flag is set.
 */
#include "kelt/src/Init_Kelt/Init_Kelt.h"

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Init.h"
#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Init.h"

namespace
{
bool initialised = false;

constexpr int32_t LINE_VERSION = 1001;
constexpr int32_t LINE_FLAGS_LOW = 1002;
constexpr int32_t LINE_FLAGS_HIGH = 1003;
} // namespace

void Kelt_CheckVersion(uint32_t version, uint32_t buildFlags)
{
    GP_CheckModuleVersion("kelt/src/Init_Kelt", version, KELT_VERSION, buildFlags, GP_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
}

bool Init_Kelt(uint32_t version, uint32_t buildFlags)
{
    if (initialised)
        GP_Error("kelt/src/Init_Kelt", __LINE__, "The GUI library is initialised already!");
    GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
    UIA_CheckVersion(UIA_VERSION, GP_BUILD_FLAGS);
    Kelt_CheckVersion(version, buildFlags);
    // On failure the flag stays false, so Exit_Kelt will not release a reference that was not
    // taken.
    if (!GP_AcquireRegionNodePool())
        return false;
    initialised = true;
    return true;
}

void Exit_Kelt()
{
    Form_Kelt::ClearFormRegistry();
    Control_Kelt::ClearRegistry();
    if (initialised)
        GP_ReleaseRegionNodePool();
    // Clearing the flag keeps a second exit from releasing the pool again and lets Init_Kelt run
    // anew.
    initialised = false;
}

bool Kelt_IsInitialised()
{
    return initialised;
}

uint32_t Kelt_GetWriteVersion()
{
    return KELT_WRITE_VERSION;
}
