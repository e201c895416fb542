/*
 * Turns SoundFont presets into patch files: presets are picked by bank or by index, MapPreset
 * makes a program of each, and WritePatch stores the programs with their samples. A bank
 * conversion gathers its programs into one patch, while a preset conversion passes exactly one.
 * Both return false with the reason in error.
 */
#include "extensions/converter/Conversion.h"

#include <algorithm>

namespace sfconv
{

int32_t FindPreset(const SoundFont& font, int32_t bank, int32_t program) noexcept
{
    for (size_t i = 0; i < font.presets.size(); ++i)
        if (font.presets[i].bank == bank && font.presets[i].program == program)
            return static_cast<int32_t>(i);
    return -1;
}

bool ConvertBank(const SoundFont& font, int32_t bank, const std::string& folder, const std::string& name,
                 std::vector<std::string>& written, std::string& error, const ConversionProgress& progress)
{
    std::vector<size_t> presets;
    for (size_t i = 0; i < font.presets.size(); ++i)
        if (font.presets[i].bank == bank)
            presets.push_back(i);
    // std::unique drops only neighbouring duplicates, so the sort must come first, and it must be
    // stable to keep font order among equals: programs 5, 0, 5 at indices 0, 1, 2 sort to 1, 0, 2
    // and leave 1, 0.
    std::stable_sort(presets.begin(), presets.end(),
                     [&font](size_t a, size_t b) { return font.presets[a].program < font.presets[b].program; });
    // One preset per program number: the first one found.
    presets.erase(std::unique(presets.begin(), presets.end(),
                              [&font](size_t a, size_t b) {
                                  return font.presets[a].program == font.presets[b].program;
                              }),
                  presets.end());
    if (presets.empty())
    {
        error = "the SoundFont has no presets in bank " + std::to_string(bank);
        return false;
    }
    std::vector<MappedProgram> programs;
    for (size_t n = 0; n < presets.size(); ++n)
    {
        programs.push_back(MapPreset(font, presets[n]));
        if (progress)
            progress("Mapping presets", static_cast<float>(n + 1) / static_cast<float>(presets.size()));
    }
    const std::string safe = SafeFileName(name);
    if (progress)
        progress("Writing samples and patch", 0.0f);
    // The .zqb ending makes WritePatch choose the bank form, even for a single program. After a
    // failure, written may already list sample files.
    const bool ok = WritePatch(font, programs, folder, safe + ".zqb", safe + " Samples", written, error);
    if (ok && progress)
        progress("Writing samples and patch", 1.0f);
    return ok;
}

bool ConvertPreset(const SoundFont& font, size_t presetIndex, const std::string& programName,
                   const std::string& folder, const std::string& patchName, const std::string& subFolder,
                   std::vector<std::string>& written, std::string& error)
{
    if (presetIndex >= font.presets.size())
    {
        error = "no such preset";
        return false;
    }
    MappedProgram program = MapPreset(font, presetIndex);
    // For an instrument patch, WritePatch also takes the container's name from this program.
    if (!programName.empty())
        program.name = programName;
    return WritePatch(font, {program}, folder, patchName, subFolder, written, error);
}

} // namespace sfconv
