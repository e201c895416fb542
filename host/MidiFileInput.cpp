#include "host/MidiFileInput.h"

namespace host
{

bool LoadMidiFile(const std::filesystem::path& path, double /*sampleRate*/, std::vector<TimedMidi>& messages,
                  double& endSeconds, std::string& error)
{
    messages.clear();
    endSeconds = 0.0;
    error = path.string() + ": Standard MIDI File input is not available in this build; use --note";
    return false;
}

} // namespace host
