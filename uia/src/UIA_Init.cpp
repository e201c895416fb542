#include "uia/src/UIA_Init.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Gdi.h"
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
    // The key maps and the key names start here, before the default font,
    // once the window wrapper and the key names exist.
    return UIA_CreateDefaultFont() && UIA_InitGdi() && UIA_RegisterWindowClasses() && UIA_DragDrop::Init();
}

void Exit_UIA()
{
    UIA_DragDrop::Exit();
    UIA_UnregisterWindowClasses();
    UIA_ExitGdi();
    UIA_ReleaseDefaultFont();
    // The key names' shut-down follows here once they exist.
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
