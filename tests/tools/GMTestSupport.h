#pragma once

// Support of the tests that play the General MIDI content built from the SoundFont the quick start installs
// (timgm6mb-soundfont). The content is built once for the whole test
// program: the first caller builds it into a temporary folder that lives
// until the program ends.

#include <filesystem>
#include <span>
#include <string>

namespace gmtest
{

inline constexpr const char* SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Whether the SoundFont is installed (the tests that need it skip without).
bool SoundFontInstalled();

// The content folder (its "Default" folder holds the instruments and
// "GM.zqm"), or an empty path when the build failed; error then says why.
const std::filesystem::path& BuiltContent(std::string& error);

// The pitch in Hz of a periodic signal near expectedHz: the lag of the
// strongest normalised autocorrelation within a semitone and a half of the
// expected period, refined between samples; 0 when the stretch is too short.
double PitchNear(std::span<const float> x, double expectedHz, double rate);

// The content folder the player's settings name, for one scope.
class ContentFolderScope
{
public:
    explicit ContentFolderScope(const std::filesystem::path& folder);
    ~ContentFolderScope();
    ContentFolderScope(const ContentFolderScope&) = delete;
    ContentFolderScope& operator=(const ContentFolderScope&) = delete;

private:
    std::string previous;
};

} // namespace gmtest
