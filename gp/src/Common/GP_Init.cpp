/*
 * Brings the module up and down as a unit. Init_GP checks the caller's version and flags, installs
 * a new-handler and then sets up the lock-block pool, the main thread and the file types. A failed
 * step or an exception runs Exit_GP, which also releases the settings store and the memory
 * reserve. The state flags have no lock, so start-up and shut-down must not overlap on two
 * threads.
 */
#include "gp/src/Common/GP_Init.h"

#include "gp/src/Common/GP_CriticalSection.h"
#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Memory.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "gp/src/Common/GP_SystemInfo.h"
#include "gp/src/Common/GP_Thread.h"

#include <exception>
#include <new>

namespace
{
// The lines the fatal errors of this module's start-up name.
constexpr int32_t LINE_INIT_TWICE = 51;
constexpr int32_t LINE_VERSION = 121;
constexpr int32_t LINE_FLAGS_LOW = 124;
constexpr int32_t LINE_FLAGS_HIGH = 127;

bool initialised = false;
bool handlerRemembered = false;
std::new_handler previousHandler = nullptr;

void InstalledNewHandler()
{
    // Returning makes operator new try again. The reserve is gone by then, so a second failure
    // throws unless a new reserve was set.
    if (GP_NewHandler(0) != 0)
        return; // the reserve was freed: retry the allocation
    throw std::bad_alloc();
}
} // namespace

void GP_CheckModuleVersion(const char* source, uint32_t version, uint32_t expectedVersion, uint32_t flags,
                           uint32_t expectedFlags, const GP_VersionCheckLines& lines)
{
    if (version != expectedVersion)
        GP_Error(source, lines.version, nullptr);
    // The halves are compared apart so that each reports its own line: against 0x00060031, flags
    // of 0x00070031 pass here and fail the next test.
    if ((flags & 0xFFFFu) != (expectedFlags & 0xFFFFu))
        GP_Error(source, lines.flagsLow, nullptr);
    if ((flags & 0xFFFF0000u) != (expectedFlags & 0xFFFF0000u))
        GP_Error(source, lines.flagsHigh, nullptr);
}

void GP_CheckVersion(uint32_t version, uint32_t flags)
{
    GP_CheckModuleVersion(__FILE__, version, GP_VERSION, flags, GP_BUILD_FLAGS,
                          {LINE_VERSION, LINE_FLAGS_LOW, LINE_FLAGS_HIGH});
}

int32_t Init_GP(uint32_t version, uint32_t flags)
{
    if (initialised)
        GP_Error(__FILE__, LINE_INIT_TWICE, nullptr);
    GP_CheckVersion(version, flags);
    bool ok = true;
    try
    {
        GP_ReadSystemInfo();
        if (!handlerRemembered)
        {
            std::new_handler before = std::set_new_handler(&InstalledNewHandler);
            // Remembering our own handler as the previous one would make Exit_GP install it again
            // instead of removing it.
            if (before != &InstalledNewHandler)
                previousHandler = before;
            handlerRemembered = true;
        }
        GP_InitLockBlockPool();
        if (GP_InitMainThread() == 0)
            ok = false;
        else
            GP_FileTypes::Init();
    }
    catch (...)
    {
        ok = false;
    }
    if (!ok)
    {
        Exit_GP();
        return 0;
    }
    initialised = true;
    return 1;
}

int32_t Exit_GP()
{
    GP_ReleaseSettingsStore();
    GP_FileTypes::Exit();
    GP_ExitMainThread();
    GP_DestroyLockBlockPool();
    GP_SetMemoryReserve(0);
    if (handlerRemembered)
    {
        std::set_new_handler(previousHandler);
        previousHandler = nullptr;
        handlerRemembered = false;
    }
    initialised = false;
    return 1;
}

bool GP_IsInitialised()
{
    return initialised;
}
