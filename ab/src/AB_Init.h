#pragma once

// The audio base's start-up and shut-down, run from the module object's
// Init and Exit (after the application layer and the GUI library, before
// everything that uses audio). Control thread.

#include <cstdint>

inline constexpr uint32_t AB_VERSION = 0x01030003;

// Checks the general-services and DSP builds, then its own
// (AB_CheckVersion), starts the DSP module (Init_DSP), marks the module
// started and installs AB_CheckVersion as the sequencer's audio-base check
// (SEQ_SetAudioBaseCheck); true. When starting the DSP module throws,
// Exit_AB runs and the answer is false. Starting twice without Exit_AB is
// fatal.
bool Init_AB(uint32_t version, uint32_t flags);
// Removes the sequencer's audio-base check, Exit_DSP, then clears the
// started mark.
void Exit_AB();
bool AB_IsStarted();

// The module's own build check: the version must be AB_VERSION and both
// halves of the flags those of GP_BUILD_FLAGS; each mismatch is a fatal
// error naming this module's init source and its own line.
void AB_CheckVersion(uint32_t version, uint32_t flags);
