/*
 * Asks the dynamic loader which loaded object holds an address, and uses that object's base
 * address as its handle.
 */
#include "platform/kernel/PF_Module.h"

#include <dlfcn.h>

namespace platform
{

ModuleHandle ModuleOfAddress(const void* address)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

ModuleHandle CurrentModule()
{
    static const char marker = 0;
    return ModuleOfAddress(&marker);
}

bool GetModuleFileName(ModuleHandle module, std::string& fileName)
{
    Dl_info info;
    // The base address lies inside the module itself, so dladdr finds it again.
    if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr)
        return false;
    fileName = info.dli_fname;
    return true;
}

} // namespace platform
