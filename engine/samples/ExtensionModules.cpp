#include "engine/samples/ExtensionModules.h"

#include <atomic>

namespace
{

std::atomic<bool> streamingLoaded{false};
std::atomic<bool> convolutionLoaded{false};

} // namespace

bool LoadStreamingModule()
{
    // Stands in for loading the streaming extension library: there is none
    // for this platform, so the flag stays clear.
    return streamingLoaded.load();
}

void UnloadStreamingModule()
{
    // Nothing was loaded; the flag is never cleared once set.
}

bool StreamingModuleLoaded() noexcept
{
    return streamingLoaded.load(std::memory_order_acquire);
}

bool GetStreamingModuleVersion(StreamingModuleVersion&) noexcept
{
    return false;
}

bool LoadConvolutionModule()
{
    // Stands in for loading the convolution extension library and resolving
    // its exports: there is none for this platform, so the flag stays clear.
    return convolutionLoaded.load();
}

void UnloadConvolutionModule()
{
}

bool ConvolutionModuleLoaded() noexcept
{
    return convolutionLoaded.load(std::memory_order_acquire);
}

String GetConvolutionModuleVersion()
{
    return String();
}

String FormatStreamingVersion(const StreamingModuleVersion* version)
{
    String text;
    if (version != nullptr)
        text.Format("QSX version: %d.%d.%d", version->major, version->minor, version->patch);
    else
        text = "QSX version: -";
    return text;
}

String FormatConvolutionVersion(const char* versionText)
{
    String text;
    if (versionText != nullptr && versionText[0] != '\0')
        text.Format("VOV version: %s", versionText);
    else
        text = "VOV version: -";
    return text;
}

String StreamingVersionText()
{
    StreamingModuleVersion version;
    return FormatStreamingVersion(GetStreamingModuleVersion(version) ? &version : nullptr);
}

String ConvolutionVersionText()
{
    if (!ConvolutionModuleLoaded())
        return FormatConvolutionVersion(nullptr);
    String version = GetConvolutionModuleVersion();
    return FormatConvolutionVersion(version.CStr());
}
