#pragma once

// Load state of the two companion libraries: the streaming extension ("QSX",
// which reads streamed samples from disk) and the convolution extension
// ("VOV", which the convolution effect runs).
//
// Each has a process-wide flag, false at start, set once the library is
// loaded and all its exports are resolved. The flags are read from any
// thread; the loaders run at module start and the unloaders at module exit.
//
// The streaming extension is our own library, libquaverly-qsx.so (interface
// in StreamingExtension.h). LoadStreamingModule looks for it in the folder
// set with SetStreamingModuleFolder, then beside the module that holds the
// engine (libquaverly.so, or the program the engine is linked into), loads
// it by its absolute file name, checks its version record and resolves the
// six entries; anything amiss leaves it unloaded, with the reason kept for
// StreamingModuleLoadError. A loaded library starts the streaming worker
// (StreamingWorker.h). Unloading stops the worker first and clears the flag,
// after which nothing calls into the library; its code stays mapped until
// the process ends (it is unloaded from inside the unloading of the engine's
// own library, where unloading another library is not safe).
//
// Without the streaming library the engine takes no streaming memory and
// streaming groups play as sampler groups (their samples held in memory).
//
// The convolution extension is our own library too, libquaverly-vov.so
// (interface in engine/effects/ConvolutionExtension.h). LoadConvolutionModule
// finds, checks and resolves it the same way (its own folder setting, its
// own version rule, its eleven entries). The convolution effect reaches the
// entries through the link of ConvolutionSampleLink.h; without the library
// it outputs silence.

#include "engine/content/String.h"
#include "engine/samples/StreamingExtension.h"

#include <cstdint>
#include <string>

struct ConvolutionExports;

struct StreamingModuleVersion
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};

// An absolute folder searched first for the streaming library; empty (the
// default) searches only beside the engine's module. Control thread, before
// LoadStreamingModule.
void SetStreamingModuleFolder(const std::string& folder);

// Loads the streaming extension with its version check; true when loaded
// (also when it already was). Module start ignores the answer.
bool LoadStreamingModule();
// Stops the streaming worker's thread first, then lets go of the library
// (the flag clears). Engines must have closed their clients.
void UnloadStreamingModule();
// The process-wide flag: the streaming extension is loaded.
bool StreamingModuleLoaded() noexcept;
// Why the last LoadStreamingModule found nothing to load (empty after a
// load that succeeded).
std::string StreamingModuleLoadError();
// The resolved entries while loaded, else null. Any thread.
const StreamingExports* GetStreamingExports() noexcept;
// Its version; false (version untouched) when it is not loaded.
bool GetStreamingModuleVersion(StreamingModuleVersion& version) noexcept;

// An absolute folder searched first for the convolution library; empty (the
// default) searches only beside the engine's module. Control thread, before
// LoadConvolutionModule.
void SetConvolutionModuleFolder(const std::string& folder);
// Loads the convolution extension with its version check and resolves its
// exports; true when loaded (also when it already was). Module start
// ignores the answer.
bool LoadConvolutionModule();
// Lets go of the library (the flag clears); convolution modules output
// silence from then on. Module exit, after the engines are gone.
void UnloadConvolutionModule();
bool ConvolutionModuleLoaded() noexcept;
// Why the last LoadConvolutionModule found nothing to load.
std::string ConvolutionModuleLoadError();
// The resolved entries while loaded, else null. Any thread.
const ConvolutionExports* GetConvolutionExports() noexcept;
// Its version as "major.minor.patch"; empty when it is not loaded.
String GetConvolutionModuleVersion();

// The about page's lines: "QSX version: %d.%d.%d" with the version, or
// "QSX version: -" for none; "VOV version: %s" with the text, or
// "VOV version: -" for none.
String FormatStreamingVersion(const StreamingModuleVersion* version);
String FormatConvolutionVersion(const char* versionText);
// The lines for the libraries as loaded now.
String StreamingVersionText();
String ConvolutionVersionText();
