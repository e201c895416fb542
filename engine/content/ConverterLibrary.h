#pragma once

// The format converter library (libquaverly-zconvert.so, boundary in
// FileSpec.h): loaded once per process at module start and let go at module
// exit, it identifies foreign files for Path::GetFileSpec and converts them
// for Engine::LoadThroughConverter into the folder "Temporary Conversions"
// of the installation folder.
//
// The library is loaded by its absolute file name from the folder set with
// SetFolder, else from beside the module that holds the engine, never
// through the system's search order. When it cannot be found or loaded,
// Load shows "zconvert.dll is not installed properly!" once (OK button,
// stop icon) and every later query answers as for a library that is not
// there. A library without the entry GetSamplerObject is let go again
// silently. Its code stays mapped after Unload (module exit runs inside the
// unloading of the engine's own library, where unloading another one is not
// safe); Unload only forgets the entry.
//
// Load and Unload run on the module's start and exit (the loader's thread);
// the entry is read from any thread.

#include "engine/content/FileSpec.h"
#include "engine/content/Path.h"

#include <string>

// The option record of a conversion (thirty 32-bit words).
struct ConversionOptions : ConversionOptionWords
{
    ConversionOptions() : ConversionOptionWords{} {}
    // Every word 0, then: word 1 importLimitFNames31, 5 importWriteAbsPaths,
    // 6 importMapBulkSamples, 8 = 36, 9 = 96, 10 importDistKeySW, 13 = 2000,
    // 17 importSamplesAsAIF (1 when the setting is on); word 15 (the patch
    // conversion flag) stays 0.
    void Init();
};

namespace ConverterLibrary
{
// The library's file name.
inline constexpr const char* FILE_NAME = "libquaverly-zconvert.so";
inline constexpr const char* MISSING_TEXT = "zconvert.dll is not installed properly!";

// An absolute folder searched first; empty (the default) searches only
// beside the engine's module. Before Load.
void SetFolder(const std::string& folder);
// Loads the library (nothing when loaded already); then creates the
// temporary conversions folder when missing and empties it.
void Load();
// Empties the temporary conversions folder and forgets the library.
void Unload();
// The entry while loaded, else null.
GetSamplerObjectEntry Entry() noexcept;
inline bool IsLoaded() noexcept
{
    return Entry() != nullptr;
}
} // namespace ConverterLibrary

// The installation folder's "Temporary Conversions"; empty without an
// installation folder.
Path GetTemporaryConversionsPath();

namespace ForeignFormat
{
// Whether the record's format id is one the converter converts.
bool IsConvertible(const FileSpec& spec) noexcept;
} // namespace ForeignFormat
