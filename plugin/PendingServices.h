#pragma once

// Stand-ins for the process-wide services of subsystems that are not built
// yet, called by the module's start-up and exit (plugin/PluginModule.h) and
// by the factory. Each keeps the order and the contract of the call it
// stands in for and says what that call will do; the subsystem's own task
// replaces the call site with the real service.
//
// Start-up and exit thread only (the loader's notifications).

#include "platform/vst/PF_Vst2.h"

#include <cstdint>

class EnginePlugin;

namespace placeholder
{

// The streaming file table (StreamFileTable::Init and Shutdown), recorded
// in the trace like the placeholders.
void InitStreamFileTable();
void ShutdownStreamFileTable();
// The format converter library (ConverterLibrary::Load and Unload),
// recorded in the trace like the placeholders.
void LoadConverterLibrary();
void UnloadConverterLibrary();

// The player's plug-in instance (PlayerPlugin: its clock and sequencer
// graph over the engine processor). Null or std::bad_alloc when it cannot be
// had.
EnginePlugin* CreatePlayerPlugin(platform::vst::AudioMasterCallback hostCallback);

// Which stand-ins ran, in the order of their calls since the last reset (at
// most 64 are kept): a
// trace the module tests read to check the order of start-up and exit.
const char* const* StartedServices(int32_t& count) noexcept;
void ResetServiceTrace() noexcept;

} // namespace placeholder
