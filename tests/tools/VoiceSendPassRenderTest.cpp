// The General MIDI voices' sends fed in their gain pass give the bytes of
// the sends fed by the chain from the written pair: songs rendered by
// quaverly-render's own code to 32-bit float WAV files with the content
// built from the installed SoundFont, once each way. sends.mid holds notes
// while reverb depth, chorus depth and pan move (sends woken mid-note,
// per-frame pan) over drums; the other fixtures move volume, pan and the
// wheel. Without the SoundFont the tests skip.

#include "engine/core/EngineVoiceRenderContext.h"
#include "tests/tools/GMRenderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class VoiceSendPassRender : public gmtest::ContentRender
{
protected:
    void TearDown() override { SetVoiceSendPassEnabled(true); }

    std::string Render(const fs::path& song, bool pass, const std::string& threads)
    {
        SetVoiceSendPassEnabled(pass);
        return RenderBytes(song, {"-q", "-b", "32", "--threads", threads},
                           song.stem().string() + (pass ? "-pass-" : "-chain-") + threads + ".wav");
    }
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
        EXPECT_EQ(gmtest::DifferingSamples(chain, pass), 0u) << "samples that differ";
        EXPECT_TRUE(gmtest::Sounds(chain)) << "silence would match anything";
    }
}

TEST_F(VoiceSendPassRender, TwoRenderThreadsWriteTheSameBytes)
{
    const fs::path song = fs::path(QUAVERLY_GM_FIXTURES) / "sends.mid";
    EXPECT_EQ(Render(song, true, "1"), Render(song, true, "2"));
}

} // namespace
