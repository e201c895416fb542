#pragma once

// The module entry. The library has no program entry of its own: the module
// defines one object derived from UIA_AppEntry, built by static
// initialisation; the first such object becomes the process's module entry.
// It holds the module handle (resources and the file version are taken from
// that module), the slot where the application object is installed, and the
// module's start-up and shut-down (Init and Exit), driven by the loader's
// attach and detach notifications through UIA_ProcessAttach and
// UIA_ProcessDetach. The exported OVUIAEntry hands it to outside callers.
//
// Attach and detach are boundaries: no exception leaves them. All of it runs
// on the thread that loads and unloads the library.

#include "platform/kernel/PF_Module.h"

#include <cstdint>
#include <string>

class UIA_Application;
class GP_ResourceDataStream;

class UIA_AppEntry
{
public:
    UIA_AppEntry();
    // Deletes an application this entry still owns. The module-entry pointer
    // is cleared when it names this object.
    virtual ~UIA_AppEntry();
    UIA_AppEntry(const UIA_AppEntry&) = delete;
    UIA_AppEntry& operator=(const UIA_AppEntry&) = delete;

    // The module's start-up and shut-down.
    virtual bool Init() = 0;
    virtual void Exit(bool initResult) = 0;

    // Makes this entry its own context on first use, runs Init and keeps its answer.
    bool AppInit();
    // Runs Exit with the kept answer and leaves the context.
    void AppExit();

    // The context's application slot; need AppInit to have run.
    UIA_Application** GetApplicationSlot();
    UIA_Application* GetApplication();
    bool HasApplication();
    // Installs the application and runs its Init (its Exit(false) at once
    // when Init answers false; it stays installed either way). False without
    // any change when an application is installed already.
    bool SetApplication(UIA_Application* application);
    // Runs the application's Exit and uninstalls it; answers it, or null.
    UIA_Application* ReleaseApplication();
    void DeleteApplication();

    // Opens a resource of the module as a data stream in the byte order; the
    // caller owns it. Null when the module has no such resource.
    GP_ResourceDataStream* OpenResource(uint16_t id, const char* typeName, int32_t byteOrder);
    // Appends the module file's version text, or "?.??.???" (answer false).
    bool GetFileVersion(std::string& text);
    // Opens a document or address with the desktop's program (never through a
    // shell); true when the opener was started. False for null.
    bool ShellOpen(const char* text);

    platform::ModuleHandle GetModuleHandle() const { return moduleHandle; }
    void SetModuleHandle(platform::ModuleHandle handle) { moduleHandle = handle; }
    bool GetInitResult() const { return initResult; }

private:
    UIA_AppEntry* previous = nullptr;
    UIA_AppEntry* next = nullptr;
    bool initResult = false;
    platform::ModuleHandle moduleHandle = nullptr;
    UIA_AppEntry* context = nullptr;
    UIA_Application* applicationSlot = nullptr;
    UIA_Application* ownApplication = nullptr;
    UIA_AppEntry* first = nullptr;
    UIA_AppEntry* last = nullptr;
};

// The module entry, or null.
UIA_AppEntry* UIA_GetAppEntry();
// Stores the module handle in the module entry.
void UIA_SetModuleHandle(platform::ModuleHandle handle);
// The first attach: AppInit of the module entry. Out-of-memory shows
// "Cannot initialize application!"; any failure answers false.
bool UIA_ProcessAttach();
// The last detach: AppExit of the module entry ("Cannot shut down application!").
void UIA_ProcessDetach();

// The exported entry: the module entry when the second argument is 0 or
// negative, else null. The first argument is ignored.
extern "C" __attribute__((visibility("default"))) UIA_AppEntry* OVUIAEntry(int32_t unused, int32_t request);
