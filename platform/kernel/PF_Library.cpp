/*
 * Wraps the dynamic loader and answers where loaded code lives on disk. A handle from OpenLibrary
 * goes to FindLibrarySymbol and at last to CloseLibrary, and both accept null. The folder and file
 * queries need no handle, and no state is kept here between calls.
 */
#include "platform/kernel/PF_Library.h"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

namespace platform
{

LibraryHandle OpenLibrary(const std::string& absoluteFileName, std::string& error)
{
    error.clear();
    if (absoluteFileName.empty() || absoluteFileName[0] != '/')
    {
        error = "not an absolute file name";
        return nullptr;
    }
    // Clears any older error, so that the reason read below belongs to this dlopen.
    dlerror();
    void* handle = dlopen(absoluteFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "the library could not be loaded";
    }
    return handle;
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) noexcept
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    return dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) noexcept
{
    if (library != nullptr)
        dlclose(library);
}

std::string FolderOfModuleAt(const void* address)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string name = info.dli_fname;
    // A bare name (the executable started through the search path) is made
    // absolute through the system's record of the running program.
    if (name.find('/') == std::string::npos || name[0] != '/')
    {
        char resolved[PATH_MAX];
        // A relative name with a slash, such as ./app, is resolved against the current working
        // folder.
        if (realpath(name.find('/') == std::string::npos ? "/proc/self/exe" : name.c_str(), resolved) == nullptr)
            return std::string();
        name = resolved;
    }
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // /opt/app/x.so gives /opt/app; /app has its slash at index 0 and gives / instead of an empty
    // string.
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

bool RegularFileExists(const std::string& nativeName)
{
    struct stat info;
    // stat follows links, so a link to a regular file counts.
    return !nativeName.empty() && stat(nativeName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace platform
