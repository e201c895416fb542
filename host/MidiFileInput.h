#pragma once

// Standard MIDI File input for the host program.

#include "host/HostMidi.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host
{

// Reads a Standard MIDI File and turns its events into messages at frames of
// `sampleRate` (tempo changes followed), with the file's end in `endSeconds`.
//
// Placeholder: stands in for the sequencer module's MIDI file reader, which
// this function will call once that module exists. Until then it answers
// false with a message saying that MIDI file input is not available, and the
// program reports that as a usage error.
bool LoadMidiFile(const std::filesystem::path& path, double sampleRate, std::vector<TimedMidi>& messages,
                  double& endSeconds, std::string& error);

} // namespace host
