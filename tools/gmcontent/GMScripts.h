#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gmcontent
{

// The file names of the General MIDI content, as the content tool writes
// them into the content folder's "Default" folder.
struct GMContentNames
{
    // programs[p] is the file of GM program p + 1, e.g. "001_Acoustic_Grand_Piano.zqi".
    std::array<std::string, 128> programs;
    // The drum kits: GM program number (1-based) and file name,
    // e.g. {1, "001_Standard_Set.zqi"}, in ascending program order.
    std::vector<std::pair<int32_t, std::string>> kits;
};

// One script of the General MIDI multi: the multi-script slot it goes to,
// its name (the section name the player binds to) and its source text.
struct MultiScriptSource
{
    int32_t slot = 0;
    std::string name;
    std::string source;
};

// The General MIDI multi's scripts, in slot order: the program loader and
// MIDI filter, the master controls and the master equaliser.
std::vector<MultiScriptSource> GMMultiScripts(const GMContentNames& names);

} // namespace gmcontent
