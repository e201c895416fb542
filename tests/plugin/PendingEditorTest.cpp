// The player's default-multi step at the editor's first engine refresh, on a
// player switched on as a host switches it on: the content folder's
// "Default/GM.zqm" becomes the engine's multi; a missing or broken one shows
// the error and leaves the built-in instrument playing.

#include "plugin/PendingEditor.h"

#include "engine/content/Settings.h"
#include "engine/core/DefaultInstrument.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/script/ScriptProgram.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ShellEditor.h"
#include "plugin/ShellPlugin.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/engine/core/NoteThroughEngine.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using plugintest::TestHost;

constexpr float RATE = 44100.0f;

Path NativePath(const fs::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

class DefaultMulti : public testing::Test
{
protected:
    void SetUp() override
    {
        previousContent = Settings::Values().contentDir;
        fs::create_directories(dir / "Content" / "Default");
        Settings::Values().contentDir = (dir / "Content").string() + "/";
    }
    void TearDown() override
    {
        player.reset();
        Settings::Values().contentDir = previousContent;
    }

    // A multi of one instrument, "Piano" on slot 0, with one titled multi
    // script, saved with its sample as the content's GM.zqm.
    void WriteMulti()
    {
        Engine maker;
        maker.SetSampleRate(RATE);
        const fs::path wav = dir.WriteFile("tone.wav", testsupport::WavFloat32(1, 44100, enginetest::Sine()));
        ASSERT_TRUE(enginetest::InstallSineProgram(maker, NativePath(wav)));
        maker.rack.GetProgram(0)->name = String("Piano");
        ScriptSource& script = maker.rack.multiScripts[1];
        script.sourceText = String("on init\ndeclare ui_button $On\nend on\n");
        script.description = String("Master Control");
        script.rebuildPending = 1;
        maker.RebuildMultiScripts();
        PatchSaveOptions options;
        options.mode = 1;
        ASSERT_EQ(maker.SavePatch(-1, NativePath(dir / "Content" / "Default" / "GM.zqm"), Path(), options, true), 0);
    }

    // The player as a host switches it on: rate, open (the editor and its
    // content), block size, resume (the first activation attaches the
    // content and asks it for a refresh). The message boxes it shows.
    std::vector<std::string> SwitchOn()
    {
        std::vector<std::string> boxes;
        platform::ScopedMessageBoxResponder responder([&boxes](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
        });
        player = std::make_unique<PlayerPlugin>(TestHost::Callback);
        ShellPlugin* effect = player->GetEffect();
        EXPECT_NE(effect, nullptr);
        if (effect == nullptr)
            return boxes;
        effect->SetSampleRate(RATE);
        EXPECT_TRUE(player->Open(nullptr));
        effect->SetBlockSize(512);
        effect->Resume();
        return boxes;
    }

    Engine& TheEngine() const { return *player->GetEngine(); }

    std::string ProgramName(int32_t slot) const
    {
        if (!TheEngine().ProgramExists(slot * 128))
            return "";
        String name;
        TheEngine().GetProgramName(name, slot * 128);
        return name.CStr();
    }

    static bool Shows(const std::vector<std::string>& boxes, const char* text)
    {
        return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
    }

    TestHost host;
    testsupport::TempDir dir;
    std::string previousContent;
    std::unique_ptr<PlayerPlugin> player;
};

TEST_F(DefaultMulti, TheFirstRefreshLoadsTheContentsGMMultiAsTheEnginesMulti)
{
    WriteMulti();
    const std::vector<std::string> boxes = SwitchOn();
    EXPECT_FALSE(Shows(boxes, placeholder::DEFAULT_MULTI_ERROR));
    auto* content = player->GetEffect()->GetShellEditor()->GetContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetEngine(), &TheEngine());
    EXPECT_GE(content->GetRefreshCount(), 1);

    EXPECT_EQ(ProgramName(0), "Piano");
    EXPECT_EQ(ProgramName(1), "") << "the multi replaced the built-in instrument on every channel";
    EXPECT_STREQ(TheEngine().rack.name.CStr(), "") << "a default multi has no name";
    const ScriptProgram* script = TheEngine().rack.multiScriptPrograms[1];
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(TheEngine().rack.multiScripts[1].description.CStr(), "Master Control");
    EXPECT_EQ(TheEngine().GetScriptUiControlCount(-1, 1, 0), 1);
    // The output stays silent for three seconds after the load.
    EXPECT_EQ(player->GetSilenceCountdown(), static_cast<uint32_t>(3 * RATE));

    // Later refreshes do not load again.
    TheEngine().rack.GetProgram(0)->name = String("Changed");
    TheEngine().RequestRefresh();
    EXPECT_EQ(ProgramName(0), "Changed");
}

struct Failure
{
    const char* name;
    const char* bytes; // null: no file
};

class DefaultMultiFailure : public DefaultMulti, public testing::WithParamInterface<Failure>
{
};

TEST_P(DefaultMultiFailure, ShowsTheErrorAndTheBuiltInInstrumentPlays)
{
    if (GetParam().bytes != nullptr)
        dir.WriteFile("Content/Default/GM.zqm", GetParam().bytes);
    const std::vector<std::string> boxes = SwitchOn();
    EXPECT_TRUE(Shows(boxes, placeholder::DEFAULT_MULTI_ERROR));
    for (int32_t slot : {0, 9, 15})
        EXPECT_EQ(ProgramName(slot), defaultinstrument::NAME) << slot;
    EXPECT_FALSE(placeholder::LoadDefaultMulti(TheEngine(), player.get()));
}

INSTANTIATE_TEST_SUITE_P(Content, DefaultMultiFailure,
                         testing::Values(Failure{"Missing", nullptr}, Failure{"NotAPatch", "this is no multi"}),
                         [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

} // namespace
