#pragma once

// Writes mapped programs as the sampler's own patch files and their samples
// as WAV files: an instrument (one program) or a bank (several programs in
// one slot), each a 170-byte preamble followed by the patch XML as one zlib
// stream, exactly the file layout the sampler's loader reads. Zones refer to
// their samples by file name relative to the patch's folder, so the patch
// and its "<name> Samples" folder move together.
//
// Each sample header of the bank that a zone uses is written once, as a
// 16-bit mono WAV file at its own rate; its file name is made from the
// sample's name and index (only letters, digits, "-" and "_"), so no two
// collide.
//
// Errors are answered as false with a reason; a failed write leaves no
// patch file behind (it is written under a temporary name and renamed).
// Any thread; one writer per call.

#include "extensions/converter/SoundFontMapping.h"

#include <cstdint>

#include <string>
#include <vector>

namespace sfconv
{

// The effect sends of a program that has reverb or chorus amounts: its send
// slots REVERB_SEND and CHORUS_SEND pass the signal on to the outputs whose
// ids are REVERB_OUTPUT_ID and CHORUS_OUTPUT_ID; a multi that has its reverb
// and chorus there plays them (elsewhere the sends reach no output). Each
// group feeds them at its zones' amounts, scaled by the channel's
// controllers 91 (reverb) and 93 (chorus).
inline constexpr int32_t REVERB_SEND = 0;
inline constexpr int32_t CHORUS_SEND = 1;
inline constexpr int32_t REVERB_OUTPUT_ID = 0;
inline constexpr int32_t CHORUS_OUTPUT_ID = 1;

// The patch XML of the programs (a "multi_program" container for a bank,
// else a "single_program" one), sample files named by samplePaths (the
// stored relative path per sample index; empty for unused ones).
std::string PatchXml(const std::vector<MappedProgram>& programs, bool bank, const std::string& containerName,
                     const std::vector<std::string>& samplePaths);

// The file name a sample of the bank gets.
std::string SampleFileName(const SoundFont& font, size_t sampleIndex);

// Writes the WAV files of every sample the programs use into folder/subFolder
// and the patch file at folder/patchName: a bank for a name ending in
// ".zqb", else an instrument (which holds exactly one program). written
// receives the files made, patch last.
bool WritePatch(const SoundFont& font, const std::vector<MappedProgram>& programs, const std::string& folder,
                const std::string& patchName, const std::string& subFolder, std::vector<std::string>& written,
                std::string& error);

// A text as a file name: characters outside letters, digits, "-", "_" and
// blank become "_"; an empty result becomes "_".
std::string SafeFileName(const std::string& text);

} // namespace sfconv
