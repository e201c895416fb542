#pragma once

// quaverly-gm-content: builds the player's General MIDI content from a
// SoundFont 2 bank.
//
//   quaverly-gm-content --sf2 FILE --out DIR
//
// fills DIR/Default with
//   - "NNN_Name.zqi" for the General MIDI programs 1 to 128 (NNN the number
//     with three digits, Name the General MIDI name with "_" for blanks),
//     each the bank-0 preset of that program (preset 0 when the bank has
//     none), named as its file;
//   - "NNN_<Kit>_Set.zqi" for the drum kits of programs 1, 9, 17, 25, 26,
//     33, 41, 49 and 57, each the bank-128 preset of program NNN - 1
//     (preset 0 of bank 128 when there is none);
//   - "GM.zqm", the default multi: slot c on MIDI channel c + 1 with
//     program 1 (slot 9 the first kit), the General MIDI multi scripts in
//     their slots, output 0 with a three-band equaliser in insert 0 and a
//     limiter in insert 3;
//   - "Samples", the WAV files all of them share.
// Every instrument and kit carries the "General Settings" script (see
// GMScripts.h) in its first script slot. Every patch is converted from the
// SoundFont, loaded into an engine (the script compiled and started there)
// and saved by the engine's patch saver with its samples (sample mode 1),
// so what lies in the folder is exactly what the engine writes.
//
// Exit status: 0 done, 1 a conversion, load or save failed, 2 bad command
// line, 3 the SoundFont cannot be read. Messages go to err, a one-line
// summary to out.

#include "tools/gmcontent/GMScripts.h"

#include <ostream>
#include <string>
#include <vector>

namespace gmcontent
{

// The General MIDI program names (1 to 128), as the General MIDI standard
// names them.
const std::array<const char*, 128>& GMProgramNames();

// The drum kits: their General MIDI program numbers and names.
struct KitName
{
    int32_t program;
    const char* name;
};
const std::array<KitName, 9>& GMKitNames();

// The file names the tool writes (programs and kits).
GMContentNames MakeContentNames();

int RunGMContentTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace gmcontent
