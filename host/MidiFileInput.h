#pragma once

// Standard MIDI File input for the host program.

#include "host/HostMidi.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host
{

// Reads a Standard MIDI File (format 0, 1 or 2, ticks per quarter note) and
// turns its channel messages into messages at frames of `sampleRate`, tempo
// changes followed (120 beats per minute until the first), with the time of
// the last channel message in `endSeconds`. Running status is followed;
// system-exclusive and meta events other than tempo are skipped, as are
// chunks other than track chunks. Every length is checked against what is
// left of its chunk: a malformed file answers false with a message that
// names the file and the byte offset.
bool LoadMidiFile(const std::filesystem::path& path, double sampleRate, std::vector<TimedMidi>& messages,
                  double& endSeconds, std::string& error);

} // namespace host
