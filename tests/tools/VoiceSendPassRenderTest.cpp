// The General MIDI voices' sends fed in their gain pass give the bytes of
// the sends fed by the chain from the written pair: songs rendered by
// quaverly-render's own code to 32-bit float WAV files with the content
// built from the installed SoundFont, once each way. sends.mid holds notes
// while reverb depth, chorus depth and pan move (sends woken mid-note,
// per-frame pan) over drums; the other fixtures move volume, pan and the
// wheel. Without the SoundFont the tests skip.

#include "engine/core/EngineVoiceRenderContext.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class VoiceSendPassRender : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!gmtest::SoundFontInstalled())
            GTEST_SKIP() << gmtest::SOUNDFONT << " is not installed";
        std::string error;
        content = gmtest::BuiltContent(error);
        ASSERT_FALSE(content.empty()) << error;
    }

    void TearDown() override { SetVoiceSendPassEnabled(true); }

    std::string Render(const fs::path& song, bool pass, const std::string& threads)
    {
        SetVoiceSendPassEnabled(pass);
        gmtest::ContentFolderScope scope(content);
        const fs::path output =
            dir / (song.stem().string() + (pass ? "-pass-" : "-chain-") + threads + ".wav");
        const std::vector<std::string> args{"-q", "-b", "32", "--threads", threads, song.string(), output.string()};
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
        return testsupport::ReadFileBytes(output);
    }

    fs::path content;
    testsupport::TempDir dir;
};

TEST_F(VoiceSendPassRender, SendsFedInTheGainPassGiveTheChainsBytes)
{
    for (const char* name : {"sends.mid", "pan.mid", "levels.mid", "all16.mid", "resets.mid"})
    {
        const fs::path song = fs::path(QUAVERLY_GM_FIXTURES) / name;
        SCOPED_TRACE(name);
        const std::string chain = Render(song, false, "1");
        const std::string pass = Render(song, true, "1");
        ASSERT_GT(chain.size(), 44u * 1000);
        ASSERT_EQ(chain.size(), pass.size());
        size_t differing = 0;
        for (size_t i = 0; i < chain.size(); i += 4)
            differing += chain.compare(i, 4, pass, i, 4) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "samples that differ";
        // The song sounds: silence would match anything.
        bool sounds = false;
        for (size_t i = 44; i + 4 <= chain.size() && !sounds; i += 4)
            sounds = chain.compare(i, 4, std::string(4, '\0')) != 0;
        EXPECT_TRUE(sounds);
    }
}

TEST_F(VoiceSendPassRender, TwoRenderThreadsWriteTheSameBytes)
{
    const fs::path song = fs::path(QUAVERLY_GM_FIXTURES) / "sends.mid";
    EXPECT_EQ(Render(song, true, "1"), Render(song, true, "2"));
}

} // namespace
