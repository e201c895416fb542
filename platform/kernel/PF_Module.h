#pragma once

// Module handles: a loaded object (the executable or a shared library) is
// named by its load address. Resources are filed under the module that
// carries them (platform/resources/PF_Resources.h).

#include <string>

namespace platform
{

using ModuleHandle = const void*;

// The module that contains the given code or data address; null when none.
ModuleHandle ModuleOfAddress(const void* address);

// The module this platform library is linked into.
ModuleHandle CurrentModule();

// The file the module was loaded from; false when it cannot be told.
bool GetModuleFileName(ModuleHandle module, std::string& fileName);

} // namespace platform
