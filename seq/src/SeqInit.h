#pragma once

// The sequencer module's start-up and shut-down, called by the player's
// module start and exit on the control thread. Init_SEQ checks that it runs
// once, that the general-services module it was built against is the one
// linked (GP_CheckVersion), and the version and build flags its caller was
// built against; every failed check is fatal (GP_Error with the source name
// "Init_SEQ" and the check's line). It also starts the XML library that the
// objects' XML persistence uses. The audio base is checked by the plug-in's
// own start-up, since this module must not depend on it.

#include <cstdint>

inline constexpr uint32_t SEQ_VERSION = 0x01000000;
inline constexpr uint32_t SEQ_BUILD_FLAGS = 0x00060031;

// 1 when the module is ready; 0 when the XML library could not be started
// (the module then stays uninitialised).
int32_t Init_SEQ(uint32_t version, uint32_t flags);
// Stops the XML library and clears the initialised mark; nothing when the
// module is not initialised.
void Exit_SEQ();
bool SEQ_IsInitialised();
