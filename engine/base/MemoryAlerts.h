#pragma once

// The modal alerts of the engine's memory code, shown through the engine's
// alert box. They are the only messages the memory layer gives; every other
// failure is a result code. Control threads only (never the audio thread: it
// allocates nothing from the pools in steady state).

// "ERROR: memory corruption!" (OK, error icon). Shown by the pool heap when a
// boundary tag or a tree link does not hold.
void ReportMemoryCorruption() noexcept;

// The low-memory warning of a failed page lock (OK, information icon).
void ShowLowMemoryWarning() noexcept;

// The alert of a pool chunk that could not be obtained (OK, error icon).
void ShowChunkFailure() noexcept;

// Asks whether to run on a machine with less than minimumMb of RAM (Yes/No,
// error icon, No preselected). True when the user answered Yes.
bool AskToRunWithLittleMemory(int minimumMb, const char* productName) noexcept;
