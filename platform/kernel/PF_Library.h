#pragma once

// Shared libraries loaded at run time (the companion extension libraries).
//
// Only absolute file names are loaded: the system's library search path
// never decides which code runs. A library is loaded with all its symbols
// bound at once and kept to itself (its symbols do not serve later loads).
//
// Control thread; the handle may be used from any thread while loaded.

#include <string>

namespace platform
{

using LibraryHandle = void*;

// Loads the library file; null on failure, with the system's reason in error.
// A name that is not absolute is refused.
LibraryHandle OpenLibrary(const std::string& absoluteFileName, std::string& error);
// The address of an exported symbol; null when the library has none.
void* FindLibrarySymbol(LibraryHandle library, const char* name) noexcept;
void CloseLibrary(LibraryHandle library) noexcept;

// The folder (without a trailing separator) of the file the module holding
// `address` was loaded from: the executable or a shared library. Empty when
// it cannot be told.
std::string FolderOfModuleAt(const void* address);

// Whether a regular file exists at the name.
bool RegularFileExists(const std::string& nativeName);

} // namespace platform
