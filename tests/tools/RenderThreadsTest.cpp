// quaverly-render with the General MIDI sound set (its outputs carry the
// reverb, the chorus, the equaliser and the limiter) on one render thread
// and on two, and with the render command's writer thread: the same bytes. Without the SoundFont the test skips.

#include "engine/content/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

TEST(RenderThreads, OneAndTwoRenderThreadsWriteTheSameFile)
{
    if (!fs::exists(gmtest::SOUNDFONT))
        GTEST_SKIP() << gmtest::SOUNDFONT << " is not installed";
    std::string error;
    const fs::path& content = gmtest::BuiltContent(error);
    ASSERT_FALSE(content.empty()) << error;
    testsupport::TempDir dir;
    Settings::Load();
    const std::string previous = Settings::Values().contentDir;
    Settings::Values().contentDir = content.string() + "/";
    // One thread writing itself; two threads, then two with the writer
    // thread.
    const std::vector<std::string> runs[] = {{"--threads", "1"}, {"--threads", "2"},
                                             {"--threads", "2", "--writer-thread"}};
    std::vector<std::string> files;
    for (const std::vector<std::string>& run : runs)
    {
        const fs::path wav = dir / ("t" + std::to_string(files.size()) + ".wav");
        std::vector<std::string> args{"-q", "-b", "32"};
        args.insert(args.end(), run.begin(), run.end());
        args.push_back(QUAVERLY_GM_DEMO_SONG);
        args.push_back(wav.string());
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
        files.push_back(testsupport::ReadFileBytes(wav));
    }
    Settings::Values().contentDir = previous;
    ASSERT_GT(files[0].size(), 44u + 30u * 44100u * 8u) << "half a minute of stereo float";
    EXPECT_TRUE(files[0] == files[1]) << "one and two render threads";
    EXPECT_TRUE(files[0] == files[2]) << "with the writer thread";
    // Not silence: some sample of the data is far from zero.
    float peak = 0.0f;
    for (size_t at = 44; at + 4 <= files[0].size(); at += 4)
    {
        float v = 0.0f;
        std::memcpy(&v, files[0].data() + at, 4);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.1f);
}

} // namespace
