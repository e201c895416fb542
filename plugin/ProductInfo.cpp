/*
 * Holds the product's constants and process-wide flags. During static initialisation a lambda
 * copies the name, version and counts into the audio base's descriptor; callers then read the
 * constants through GetProductInfo and share the flags through get and set calls.
 */
#include "plugin/ProductInfo.h"

#include "ab/src/ProcessorBase.h"
#include "engine/core/Engine.h"

#include "platform/vst/PF_Vst2.h"

#include <atomic>

namespace
{
// Values are matched to the fields of ProductInfo by position, so swapping two of the same type
// would compile unnoticed.
constexpr ProductInfo PRODUCT = {
    2, // product kind
    2, // edition word
    "Quaverly",
    "Quaverly",
    "Orvale Quaverly",
    "Quaverly",
    0x00010000,
    128,
    1,
    platform::vst::FourCharCode("OvQu"),
};

std::atomic<bool> startupFailed{false};
std::atomic<bool> editorFailure{false};

// Fills the audio base's descriptor before any loader notification.
const bool descriptorFilled = [] {
    PluginDescriptor& descriptor = GetPluginDescriptor();
    descriptor.productName = PRODUCT.descriptorProductName;
    descriptor.vendorVersion = PRODUCT.vendorVersion;
    descriptor.parameterCount = PRODUCT.parameterCount;
    descriptor.programCount = PRODUCT.programCount;
    descriptor.midiChannelCount = 1;
    return true;
}();
} // namespace

const ProductInfo& GetProductInfo() noexcept
{
    (void)descriptorFilled;
    return PRODUCT;
}

// Separate from parameterCount, which is also 128: changing one leaves the other as it is.
int32_t GetProductTableLength() noexcept
{
    return 128;
}

bool IsStartupFailed() noexcept
{
    return startupFailed.load();
}

void SetStartupFailed(bool failed) noexcept
{
    startupFailed.store(failed);
}

bool IsEditorFailure() noexcept
{
    return editorFailure.load();
}

void SetEditorFailure(bool failed) noexcept
{
    editorFailure.store(failed);
}

bool IsDenormalFlushOn() noexcept
{
    return IsDenormalFlushRequested();
}

void SetDenormalFlushOn(bool on) noexcept
{
    SetDenormalFlushRequested(on); // kept by the engine core, whose block render reads it
}
