// The SoundFont converter on the General MIDI bank the quick start installs
// (skipped without it): reading the file, mapping all of its presets, and
// converting bank 0 into a bank patch with its WAV files in a temporary
// folder.
#include "extensions/converter/Conversion.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr const char* SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool Load(sfconv::SoundFont& font, benchmark::State& state)
{
    std::string error;
    if (sfconv::ReadSoundFontFile(SOUNDFONT, font, error))
        return true;
    state.SkipWithError(error.c_str());
    return false;
}

void BM_ReadSoundFont(benchmark::State& state)
{
    for (auto _ : state)
    {
        sfconv::SoundFont font;
        if (!Load(font, state))
            return;
        benchmark::DoNotOptimize(font.data.data());
    }
}
BENCHMARK(BM_ReadSoundFont)->Unit(benchmark::kMillisecond);

void BM_MapEveryPreset(benchmark::State& state)
{
    sfconv::SoundFont font;
    if (!Load(font, state))
        return;
    for (auto _ : state)
        for (size_t p = 0; p < font.presets.size(); ++p)
            benchmark::DoNotOptimize(sfconv::MapPreset(font, p).zones.size());
}
BENCHMARK(BM_MapEveryPreset)->Unit(benchmark::kMillisecond);

void BM_ConvertBankZero(benchmark::State& state)
{
    sfconv::SoundFont font;
    if (!Load(font, state))
        return;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quaverly-convert-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (auto _ : state)
    {
        std::filesystem::remove_all(folder);
        std::vector<std::string> written;
        std::string error;
        if (!sfconv::ConvertBank(font, 0, folder.string(), "GM", written, error))
            state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ConvertBankZero)->Unit(benchmark::kMillisecond);
} // namespace
