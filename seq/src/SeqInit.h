#pragma once

// The sequencer module's start-up and shut-down, called by the player's
// module start and exit on the control thread. Init_SEQ checks that it runs
// once, that the general-services module it was built against is the one
// linked (GP_CheckVersion), then the audio base, then the version and build
// flags its caller was built against; every failed check is fatal (GP_Error;
// the module's own checks name the source "Init_SEQ" and the check's line,
// the other modules' checks their own). It also starts the XML library that
// the objects' XML persistence uses.
//
// The audio base depends on this module, so this module reaches the audio
// base's build check through a hook: the audio base installs its check when
// it starts and removes it when it stops. Init_SEQ runs the installed check
// with the audio-base version and build flags this module was built
// against; a process without a running audio base (a tool that only reads
// MIDI files) has none to run.

#include <cstdint>

inline constexpr uint32_t SEQ_VERSION = 0x01000000;
inline constexpr uint32_t SEQ_BUILD_FLAGS = 0x00060031;
// The audio base this module was built against.
inline constexpr uint32_t SEQ_AUDIO_BASE_VERSION = 0x01030003;
inline constexpr uint32_t SEQ_AUDIO_BASE_BUILD_FLAGS = 0x00060031;

// A module's build check: returns when version and flags are the module's
// own, ends the process through GP_Error otherwise.
using SEQ_BuildCheck = void (*)(uint32_t version, uint32_t flags);
// Installs (or, with null, removes) the audio base's build check. Control
// thread, at the audio base's start and exit.
void SEQ_SetAudioBaseCheck(SEQ_BuildCheck check);
SEQ_BuildCheck SEQ_GetAudioBaseCheck();

// 1 when the module is ready; 0 when the XML library could not be started
// (the module then stays uninitialised).
int32_t Init_SEQ(uint32_t version, uint32_t flags);
// Stops the XML library and clears the initialised mark; nothing when the
// module is not initialised.
void Exit_SEQ();
bool SEQ_IsInitialised();
