#pragma once

// The conversions the converter library and the content tool run: a
// SoundFont's presets of one bank as one bank patch, or single presets as
// instrument patches, each with its WAV files.
//
// Any thread; one conversion per SoundFont object at a time.

#include "extensions/converter/PatchWriter.h"
#include "extensions/converter/SoundFontMapping.h"

#include <functional>
#include <string>
#include <vector>

namespace sfconv
{

// Progress of a conversion: the stage's name and its fraction 0..1.
using ConversionProgress = std::function<void(const char* stage, float fraction)>;

// The index of the preset of bank and program; -1 when there is none.
int32_t FindPreset(const SoundFont& font, int32_t bank, int32_t program) noexcept;

// Converts every preset of the bank (in program order) into one bank patch
// folder/"<name>.zqb" with its samples in folder/"<name> Samples"; name is
// the font's name made safe (the file's base name when it has none).
// written receives the files made, the patch last. false with a reason when
// the bank has no such presets or a file cannot be written.
bool ConvertBank(const SoundFont& font, int32_t bank, const std::string& folder, const std::string& name,
                 std::vector<std::string>& written, std::string& error, const ConversionProgress& progress = {});

// Converts one preset into folder/patchName with its samples in
// folder/subFolder (shared by every preset converted into that folder).
bool ConvertPreset(const SoundFont& font, size_t presetIndex, const std::string& programName,
                   const std::string& folder, const std::string& patchName, const std::string& subFolder,
                   std::vector<std::string>& written, std::string& error);

} // namespace sfconv
