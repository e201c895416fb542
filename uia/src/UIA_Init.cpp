/*
 * Chains the layer's start-up and shut-down steps. Init_UIA checks both versions before it touches
 * anything, then joins its steps with &&, so the first one that answers false keeps the later ones
 * from running. UIA_Startup turns an exception into the same false and cleans up through Exit_UIA.
 */
#include "uia/src/UIA_Init.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Gdi.h"
#include "uia/src/UIA_KeyCodes.h"
#include "uia/src/UIA_KeyNames.h"
#include "uia/src/UIA_WindowClasses.h"

#include "gp/src/Common/GP_Init.h"

#include <exception>

namespace
{
// The lines the fatal errors of this layer's start-up name.
constexpr int32_t LINE_VERSION = 188;
constexpr int32_t LINE_FLAGS_LOW = 191;
constexpr int32_t LINE_FLAGS_HIGH = 194;
} // namespace

void UIA_CheckVersion(uint32_t version, uint32_t flags)
{
    GP_CheckModuleVersion(__FILE__, version, UIA_VERSION, flags, GP_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
}

bool Init_UIA(uint32_t version, uint32_t flags)
{
    GP_CheckVersion(GP_VERSION, GP_BUILD_FLAGS);
    UIA_CheckVersion(version, flags);
    return UIA_InitKeyMaps() && UIA_KeyNames::Init() && UIA_CreateDefaultFont() && UIA_InitGdi() &&
           UIA_RegisterWindowClasses() && UIA_DragDrop::Init();
}

void Exit_UIA()
{
    // The reverse of the start-up order; the key maps stay filled, so a later Init_UIA passes that
    // step at once.
    UIA_DragDrop::Exit();
    UIA_UnregisterWindowClasses();
    UIA_ExitGdi();
    UIA_ReleaseDefaultFont();
    UIA_KeyNames::Exit();
}

bool UIA_Startup(uint32_t version, uint32_t flags)
{
    bool ok = false;
    try
    {
        ok = Init_UIA(version, flags);
    }
    catch (...)
    {
        ok = false;
    }
    if (!ok)
        Exit_UIA();
    return ok;
}
