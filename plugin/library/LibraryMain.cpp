// The shared object's own part: its three exports and the loader's
// notifications. Loading the object runs the process attach (the module's
// Init on the first one); unloading it runs the detach (Exit).
//
// Order. The attach runs from the object's last initialiser, after every
// static object of the library is constructed (the build links this file's
// object after all others). It registers the detach as an exit handler of
// this object, so the detach runs before any static object of the library is
// destroyed, whether the host unloads the library or the process ends with
// it loaded.

#include "VODivevoUI/Forms/PlayerUI.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "plugin/PluginModule.h"

#include "platform/kernel/PF_Module.h"
#include "platform/vst/PF_Vst2.h"

#include <cstdlib>

#define QUAVERLY_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
void Detach()
{
    LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_DETACH, nullptr);
    // Every lock is destroyed by now; the lock blocks made before or without
    // the framework's start-up go with them.
    GP_DestroyLockBlockPool();
}

struct LoaderNotifications
{
    LoaderNotifications()
    {
        // The shared object shows the player's own editor.
        InstallPlayerUI();
        LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_ATTACH, nullptr);
        std::atexit(Detach);
    }
} loaderNotifications;
} // namespace

QUAVERLY_EXPORT platform::vst::AEffect* VSTPluginMain(platform::vst::AudioMasterCallback hostCallback)
{
    return PluginMain(hostCallback);
}

QUAVERLY_EXPORT platform::vst::AEffect* QuaverlyMainEntry(platform::vst::AudioMasterCallback hostCallback) __asm__("main");
QUAVERLY_EXPORT platform::vst::AEffect* QuaverlyMainEntry(platform::vst::AudioMasterCallback hostCallback)
{
    return PluginMain(hostCallback);
}
