/*
 * Forwards start-up and exit calls to the real services, noting each one's name just before the
 * call, and creates the player plug-in.
 */
#include "plugin/PendingServices.h"

#include "engine/content/ConverterLibrary.h"
#include "engine/samples/StreamFileTable.h"
#include "plugin/PlayerPlugin.h"

#include <array>

namespace placeholder
{
namespace
{
constexpr int32_t TRACE_CAPACITY = 64;
std::array<const char*, TRACE_CAPACITY> trace{};
int32_t traceCount = 0;

// Stores the pointer without copying the text, so name must outlive the trace, as string literals
// do. Once 64 names are held, further ones are dropped.
void Note(const char* name) noexcept
{
    if (traceCount < TRACE_CAPACITY)
        trace[static_cast<size_t>(traceCount++)] = name;
}
} // namespace

void InitStreamFileTable()
{
    Note("InitStreamFileTable");
    StreamFileTable::Init();
}

void ShutdownStreamFileTable()
{
    Note("ShutdownStreamFileTable");
    StreamFileTable::Shutdown();
}

void LoadConverterLibrary()
{
    Note("LoadConverterLibrary");
    ConverterLibrary::Load();
}

void UnloadConverterLibrary()
{
    Note("UnloadConverterLibrary");
    ConverterLibrary::Unload();
}

EnginePlugin* CreatePlayerPlugin(platform::vst::AudioMasterCallback hostCallback)
{
    return new PlayerPlugin(hostCallback);
}

const char* const* StartedServices(int32_t& count) noexcept
{
    count = traceCount;
    return trace.data();
}

void ResetServiceTrace() noexcept
{
    // Old pointers stay in the array; only entries below the count are meaningful.
    traceCount = 0;
}

} // namespace placeholder
