/*
 * Ties the loading and unloading of the module to one entry object and lends out the application
 * installed in it. The first entry constructed is recorded in moduleEntry, and the free functions
 * at the end act on that object. UIA_ProcessAttach runs AppInit, which opens the context that the
 * application slot depends on, so SetApplication can succeed only after that. UIA_ProcessDetach
 * runs AppExit, which closes the context again.
 */
#include "uia/src/UIA_AppEntry.h"

#include "uia/src/UIA_Application.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Memory.h"
#include "gp/src/Common/GP_ResourceDataStream.h"
#include "platform/resources/PF_Resources.h"
#include "platform/user/PF_Shell.h"

#include <exception>
#include <memory>
#include <new>

namespace
{
UIA_AppEntry* moduleEntry = nullptr;
} // namespace

UIA_AppEntry::UIA_AppEntry()
{
    if (moduleEntry == nullptr)
        moduleEntry = this;
}

UIA_AppEntry::~UIA_AppEntry()
{
    if (ownApplication != nullptr)
        DeleteApplication();
    if (moduleEntry == this)
        moduleEntry = nullptr;
}

bool UIA_AppEntry::AppInit()
{
    // The context must be set before Init runs: without it GetApplicationSlot answers null and a
    // SetApplication made from Init would be refused.
    if (context == nullptr)
    {
        context = this;
        previous = next = nullptr;
        first = last = this;
    }
    // If Init throws, initResult keeps its former value, false on a first start, and that is what
    // a later AppExit hands to Exit.
    initResult = Init();
    return initResult;
}

void UIA_AppEntry::AppExit()
{
    // Exit comes first so that it can still reach the application through the context.
    Exit(initResult);
    if (context == this)
    {
        context = nullptr;
        first = last = nullptr;
        previous = next = nullptr;
    }
}

UIA_Application** UIA_AppEntry::GetApplicationSlot()
{
    return context != nullptr ? &context->applicationSlot : nullptr;
}

UIA_Application* UIA_AppEntry::GetApplication()
{
    UIA_Application** slot = GetApplicationSlot();
    return slot != nullptr ? *slot : nullptr;
}

bool UIA_AppEntry::HasApplication()
{
    return GetApplication() != nullptr;
}

bool UIA_AppEntry::SetApplication(UIA_Application* application)
{
    UIA_Application** slot = GetApplicationSlot();
    if (slot == nullptr || *slot != nullptr || ownApplication != nullptr || application == nullptr)
        return false;
    *slot = application;
    // Slot, owner and entry are all filled in before the application's Init, so code called from
    // there already finds it through GetApplication.
    ownApplication = application;
    application->SetEntry(this);
    bool ok = application->Init();
    if (!ok)
        application->Exit(false);
    return ok;
}

UIA_Application* UIA_AppEntry::ReleaseApplication()
{
    UIA_Application** slot = GetApplicationSlot();
    if (ownApplication == nullptr || slot == nullptr || *slot == nullptr)
        return nullptr;
    UIA_Application* application = ownApplication;
    // The application stays installed while its Exit runs; the slot is emptied only afterwards, so
    // GetApplication still answers it there.
    application->Exit(initResult);
    application->SetEntry(nullptr);
    ownApplication = nullptr;
    *slot = nullptr;
    return application;
}

void UIA_AppEntry::DeleteApplication()
{
    delete ReleaseApplication();
}

GP_ResourceDataStream* UIA_AppEntry::OpenResource(uint16_t id, const char* typeName, int32_t byteOrder)
{
    std::unique_ptr<GP_ResourceDataStream> stream(new (std::nothrow) GP_ResourceDataStream);
    if (stream == nullptr || !stream->Open(moduleHandle, id, typeName))
        return nullptr;
    stream->SetByteOrder(byteOrder);
    return stream.release();
}

bool UIA_AppEntry::GetFileVersion(std::string& text)
{
    std::string fileName;
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (platform::GetModuleFileName(moduleHandle, fileName) &&
        platform::FindResource(moduleHandle, platform::VERSION_RESOURCE_TYPE, 1, data, size) && size > 0)
    {
        std::string version(reinterpret_cast<const char*>(data), size);
        // The resource is read as text up to its first zero byte, if it has one: the characters
        // 1.2.3 followed by zeros give 1.2.3. An empty result falls through to the placeholder.
        version.resize(version.find('\0') == std::string::npos ? version.size() : version.find('\0'));
        if (!version.empty())
        {
            text += version;
            return true;
        }
    }
    text += "?.??.???";
    return false;
}

bool UIA_AppEntry::ShellOpen(const char* text)
{
    if (text == nullptr)
        return false;
    // Copied before the hook runs, so the text that is opened stays the same even if OnShellOpen
    // changes the caller's buffer.
    std::string copy = text;
    if (UIA_Application* app = GetApplication())
        app->OnShellOpen(copy.c_str(), true);
    return platform::ShellOpen(copy);
}

UIA_AppEntry* UIA_GetAppEntry()
{
    return moduleEntry;
}

void UIA_SetModuleHandle(platform::ModuleHandle handle)
{
    if (moduleEntry != nullptr)
        moduleEntry->SetModuleHandle(handle);
}

bool UIA_ProcessAttach()
{
    if (moduleEntry == nullptr)
        return false;
    // std::bad_alloc derives from std::exception, so its handler has to stay first or it would
    // never be chosen.
    try
    {
        return moduleEntry->AppInit();
    }
    catch (const std::bad_alloc&)
    {
        GP_OutOfMemory("Cannot initialize application!");
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Start-up failed: %s\n", e.what());
    }
    catch (...)
    {
        GP_DebugPrint("Start-up failed with an unknown exception\n");
    }
    return false;
}

void UIA_ProcessDetach()
{
    if (moduleEntry == nullptr)
        return;
    try
    {
        moduleEntry->AppExit();
    }
    catch (const std::bad_alloc&)
    {
        GP_OutOfMemory("Cannot shut down application!");
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Shut-down failed: %s\n", e.what());
    }
    catch (...)
    {
        GP_DebugPrint("Shut-down failed with an unknown exception\n");
    }
}

extern "C" UIA_AppEntry* OVUIAEntry(int32_t, int32_t request)
{
    return request <= 0 ? moduleEntry : nullptr;
}
