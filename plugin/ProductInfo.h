#pragma once

// The values that make this build this product, and the process-wide flags
// that the module start-up, the entry point and the shell plug-in share.
//
// ProductInfo is constant. Static initialisation fills the audio base's
// PluginDescriptor (ab/src/ProcessorBase.h) from it before any loader
// notification arrives, so the effect and processor classes read the
// product's name and counts without knowing the product.
//
// The flags start false when the library is loaded. The start-up-failed flag
// is written by the module's Init (loader thread) and read by the shell
// plug-in's open step; the editor-failure flag is written by the open step
// and read by the entry point; the denormal-flush flag is written by Init
// and read by the engine's block render. Atomics, so any thread may read them.

#include "engine/patchfiles/ProductVersion.h" // GetProductId, GetProgramVersionWord

#include <cstdint>

struct ProductInfo
{
    int32_t productKind;
    int32_t editionWord;
    const char* settingsName;
    const char* applicationName;
    const char* fullName;
    const char* descriptorProductName;
    int32_t vendorVersion;
    int32_t parameterCount;
    int32_t programCount;
    int32_t effectUniqueId;
};

// This product.
const ProductInfo& GetProductInfo() noexcept;

// The vendor named to the host.
inline constexpr const char* VENDOR_STRING = "Orvale Sound Systems";

// Entries of the engine table that product kind 4 sizes: 128.
int32_t GetProductTableLength() noexcept;

// The process-wide flags.
bool IsStartupFailed() noexcept;
void SetStartupFailed(bool failed) noexcept;
bool IsEditorFailure() noexcept;
void SetEditorFailure(bool failed) noexcept;
bool IsDenormalFlushOn() noexcept;
void SetDenormalFlushOn(bool on) noexcept;
