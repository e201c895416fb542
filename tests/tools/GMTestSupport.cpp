/*
 * Runs the content tool inside the test process behind a once flag, so concurrent first callers
 * wait for one build and a failed build is not tried again. The path is set only after the tool
 * returns 0, and the temporary folder has a static owner, so the reference handed out stays valid
 * while tests run. A test gives that path to a ContentFolderScope, which swaps the global setting
 * around a render, and can then measure the samples with PitchNear.
 */
#include "tests/tools/GMTestSupport.h"

#include "engine/content/Settings.h"
#include "tests/support/TempDir.h"
#include "tools/gmcontent/GMContentTool.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>

namespace gmtest
{

bool SoundFontInstalled()
{
    return std::filesystem::exists(SOUNDFONT);
}

const std::filesystem::path& BuiltContent(std::string& error)
{
    static std::once_flag once;
    static std::unique_ptr<testsupport::TempDir> folder;
    static std::filesystem::path path;
    static std::string buildError;
    std::call_once(once, [] {
        if (!SoundFontInstalled())
        {
            buildError = std::string(SOUNDFONT) + " is not installed";
            return;
        }
        folder = std::make_unique<testsupport::TempDir>();
        std::ostringstream out, err;
        if (gmcontent::RunGMContentTool({"--sf2", SOUNDFONT, "--out", folder->Path().string()}, out, err) != 0)
        {
            buildError = err.str();
            return;
        }
        path = folder->Path();
    });
    error = buildError;
    return path;
}

double PitchNear(std::span<const float> x, double expectedHz, double rate)
{
    const double period = rate / expectedHz;
    const auto low = static_cast<size_t>(period * std::exp2(-1.5 / 12.0));
    // For 440 Hz at 44100 the period is about 100.2 samples, so lags 91 to 110 are tried.
    const auto high = static_cast<size_t>(period * std::exp2(1.5 / 12.0)) + 1;
    if (low < 2 || high * 2 >= x.size())
        return 0.0;
    const size_t n = x.size() - high;
    auto correlation = [&](size_t lag) {
        double sum = 0.0, a = 0.0, b = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            sum += static_cast<double>(x[i]) * x[i + lag];
            a += static_cast<double>(x[i]) * x[i];
            b += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        // Dividing by both energies keeps a fading note from favouring short lags. Silence scores
        // 0 at each lag, so callers need a level check too.
        return a > 0.0 && b > 0.0 ? sum / std::sqrt(a * b) : 0.0;
    };
    size_t best = low;
    double bestValue = -2.0;
    for (size_t lag = low; lag <= high; ++lag)
        if (const double c = correlation(lag); c > bestValue)
            bestValue = c, best = lag;
    const double l = correlation(best - 1), c = bestValue, r = correlation(best + 1);
    // The peak of the parabola through three scores: 0.98, 1.0, 0.96 give a shift of -0.17,
    // towards the higher neighbour.
    const double shift = (l - 2.0 * c + r) != 0.0 ? 0.5 * (l - r) / (l - 2.0 * c + r) : 0.0;
    return rate / (static_cast<double>(best) + shift);
}

ContentFolderScope::ContentFolderScope(const std::filesystem::path& folder)
{
    Settings::Load(); // the store is open, so the program's own load keeps what is set here
    previous = Settings::Values().contentDir;
    Settings::Values().contentDir = folder.string() + "/";
}

ContentFolderScope::~ContentFolderScope()
{
    Settings::Values().contentDir = previous;
}

} // namespace gmtest
