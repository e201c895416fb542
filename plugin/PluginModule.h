#pragma once

// The module object: the library's process-wide life, tied to the loader's
// notifications, and the host's entry call.
//
// Design note. The library has no main loop. The loader's first attach runs
// the module's Init, which starts every process-wide service in a fixed
// order: the framework modules (general services, application layer, GUI
// library, audio base with its DSP tables), the settings and the
// installation folder, the memory check, the interpolation tables, the
// extension libraries, the background worker, the quick-search database,
// the undo folder, the player's interface, the control types, the vector
// path and denormal flush, and last the application object (PluginFactory)
// that builds instances. The detach that balances the last attach runs Exit,
// which stops them in reverse. Exit copes with every service that Init never
// started. A failed start-up leaves the start-up-failed flag set: no
// application object exists and every entry call answers null.
//
// The entry point (PluginMain) asks the host for its version and sends the
// create event to the application; it never throws to the host.
//
// Threads: attach, detach, Init and Exit on the thread that loads and
// unloads the library, which the loader serialises; PluginMain on the
// thread the host calls it on. None of them locks.

#include "uia/src/UIA_AppEntry.h"

#include "platform/kernel/PF_Module.h"
#include "platform/vst/PF_Vst2.h"

#include <cstdint>

class PluginModule : public UIA_AppEntry
{
public:
    PluginModule() = default;
    ~PluginModule() override = default;

    bool Init() override;
    void Exit(bool initResult) override;

    bool IsStarted() const noexcept { return started; }

private:
    bool started = false;
};

// The single module object, made on first use (it becomes the framework's
// module entry).
PluginModule& GetPluginModule();

// The loader's notifications, as the library entry point receives them.
enum class LoaderReason : int32_t
{
    PROCESS_DETACH = 0,
    PROCESS_ATTACH = 1,
    THREAD_ATTACH = 2,
    THREAD_DETACH = 3,
};

// The library entry point: stores the module handle; the first process
// attach runs Init through the module entry, later ones only count; the
// detach that brings the count to 0 runs Exit. Always 1.
int32_t LibraryEntryPoint(platform::ModuleHandle module, LoaderReason reason, void* reserved);
// Process attaches not yet balanced by a detach.
int32_t GetLoadCount() noexcept;

// The installation-folder check of start-up: true when the folder is set,
// exists and is writable, asking the user for another one until it is or the
// user cancels (false).
bool CheckInstallFolder();

// The VST 2 entry: the new effect's AEffect record, or null. Never throws.
platform::vst::AEffect* PluginMain(platform::vst::AudioMasterCallback hostCallback) noexcept;
