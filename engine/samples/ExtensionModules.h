#pragma once

// Load state of the two companion libraries: the streaming extension ("QSX",
// which reads streamed samples from disk) and the convolution extension
// ("VOV", which the convolution effect runs).
//
// Each has a process-wide flag, false at start, set once the library is
// loaded and all its exports are resolved, and never cleared while the
// process runs. Neither library exists for this platform, so the loaders
// stand in for loading them: they find nothing and leave the flags clear.
// The engine then runs without streaming memory (streaming groups play as
// sampler groups) and the convolution effect outputs silence.
//
// The flags are read from any thread; the loaders run once at module start
// and the unloaders at module exit.

#include "engine/content/String.h"

#include <cstdint>

struct StreamingModuleVersion
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};

// Loads the streaming extension with its version check; true when loaded.
// Module start ignores the answer.
bool LoadStreamingModule();
// Stops the streaming worker's thread first, then unloads the library.
void UnloadStreamingModule();
// The process-wide flag: the streaming extension is loaded.
bool StreamingModuleLoaded() noexcept;
// Its version; false (version untouched) when it is not loaded.
bool GetStreamingModuleVersion(StreamingModuleVersion& version) noexcept;

// Loads the convolution extension with its version check and resolves its
// exports; true when loaded. Module start ignores the answer.
bool LoadConvolutionModule();
void UnloadConvolutionModule();
bool ConvolutionModuleLoaded() noexcept;
// Its version text; empty when it is not loaded.
String GetConvolutionModuleVersion();

// The about page's lines: "QSX version: %d.%d.%d" with the version, or
// "QSX version: -" for none; "VOV version: %s" with the text, or
// "VOV version: -" for none.
String FormatStreamingVersion(const StreamingModuleVersion* version);
String FormatConvolutionVersion(const char* versionText);
// The lines for the libraries as loaded now.
String StreamingVersionText();
String ConvolutionVersionText();
