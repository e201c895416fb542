// The module's start-up and exit driven through the library entry point, as
// the loader drives it, with the user's answers scripted.

#include "engine/core/Engine.h"
#include "engine/dsp/Pow2Table.h"
#include "engine/effects/PannerMath.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/InterpolationTables.h"
#include "engine/samples/SampleAnalysis.h"
#include "engine/samples/SideFile.h"
#include "engine/script/ScriptConstants.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"
#include "kelt/src/Init_Kelt/Init_Kelt.h"
#include "plugin/PendingServices.h"
#include "plugin/PlayerUIHooks.h"
#include "plugin/PluginModule.h"
#include "plugin/ProductInfo.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/TempDir.h"
#include "uia/src/UIA_Application.h"

#include "platform/shell/PF_FileDialog.h"
#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace vst = platform::vst;
using plugintest::TestHost;

// A user who chooses `folder` whenever asked for one (or cancels when it is
// empty) and presses the default button of every box, which the test sees.
class ScriptedUser
{
public:
    explicit ScriptedUser(std::string folder)
        : folder(std::move(folder)),
          boxes([this](const platform::MessageBoxRequest& box) {
              texts.push_back(box.text);
              return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons[box.defaultButton];
          }),
          dialogs([this](platform::FileDialogSession&) {
              ++dialogCount;
              return platform::FileDialogAnswer{!this->folder.empty(), this->folder};
          })
    {
    }

    std::string folder;
    std::vector<std::string> texts;
    int32_t dialogCount = 0;

private:
    platform::ScopedMessageBoxResponder boxes;
    platform::ScopedFileDialogResponder dialogs;
};

void Attach()
{
    EXPECT_EQ(LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_ATTACH, nullptr), 1);
}

void Detach()
{
    EXPECT_EQ(LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_DETACH, nullptr), 1);
}

std::vector<std::string> Trace()
{
    int32_t count = 0;
    const char* const* names = placeholder::StartedServices(count);
    return std::vector<std::string>(names, names + count);
}

// The user interface's start and exit as the module calls them: each notes
// the services that had run by then.
struct UserInterfaceCalls
{
    int32_t starts = 0;
    int32_t exits = 0;
    std::vector<std::string> traceAtStart;
    std::vector<std::string> traceAtExit;
};

UserInterfaceCalls& UICalls()
{
    static UserInterfaceCalls calls;
    return calls;
}

void NoteUIStart()
{
    ++UICalls().starts;
    UICalls().traceAtStart = Trace();
}

void NoteUIExit()
{
    ++UICalls().exits;
    UICalls().traceAtExit = Trace();
}

bool Has(const std::vector<std::string>& trace, const char* name)
{
    return std::find(trace.begin(), trace.end(), name) != trace.end();
}

// Whether `first` comes before `second` in the trace.
bool Before(const std::vector<std::string>& trace, const char* first, const char* second)
{
    auto a = std::find(trace.begin(), trace.end(), first);
    auto b = std::find(trace.begin(), trace.end(), second);
    return a != trace.end() && b != trace.end() && a < b;
}

class PluginModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetEditorFailure(false);
        placeholder::ResetServiceTrace();
        UICalls() = UserInterfaceCalls{};
        previousHooks = GetPlayerUIHooks();
        SetPlayerUIHooks(PlayerUIHooks{nullptr, &NoteUIStart, &NoteUIExit});
        ASSERT_EQ(GetLoadCount(), 0);
    }
    void TearDown() override
    {
        while (GetLoadCount() > 0)
            Detach();
        SetPlayerUIHooks(previousHooks);
    }

    PlayerUIHooks previousHooks;

    testsupport::ConfigDir config;
    testsupport::TempDir install;
};

TEST_F(PluginModuleTest, StartUpAsksForTheFolderThenRunsEveryServiceInOrder)
{
    ScriptedUser user(install.Path().string());
    Attach();
    EXPECT_EQ(GetLoadCount(), 1);
    ASSERT_TRUE(GetPluginModule().IsStarted());
    EXPECT_FALSE(IsStartupFailed());
    EXPECT_EQ(user.texts, std::vector<std::string>{"Installation folder not found. Please select a folder now"});
    EXPECT_EQ(user.dialogCount, 1);
    EXPECT_TRUE(fs::is_directory(install.Path() / "default"));
    EXPECT_TRUE(fs::is_directory(install.Path() / "UndoBuffers"));
    // The chosen folder was written at once.
    EXPECT_TRUE(fs::exists(config.Path() / "machine.hive"));

    UIA_Application* application = UIA_GetApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_STREQ(application->GetName(), "Orvale Quaverly");
    EXPECT_TRUE(EngineWorker::IsRunning());
    // The GUI library runs, with its cursors and the control types there are.
    EXPECT_TRUE(Kelt_IsInitialised());
    EXPECT_NE(GetTableCursor_Kelt(ScopedCursor::WAIT), platform::CursorHandle{});
    for (const char* type : {"Label", "Selector", "selector.dll", "Switch", "switch.dll", "TextEdit", "ValueEdit",
                             "ButtonMenu", "LevelMonitor", "levelMonitor.dll", "SubForm", "ShadeArea", "Shade Area"})
    {
        std::unique_ptr<Control_Kelt> made(Control_Kelt::CreateByTypeName(type));
        EXPECT_NE(made, nullptr) << type;
    }
    EXPECT_EQ(ButtonMenu_Kelt::GetMenuPlacement(), 1);

    // The four sinc tables with their shapes; the cutoff is each table's centre value.
    struct TableCase
    {
        const SincTable& table;
        int32_t taps;
        float cutoff;
    };
    for (const TableCase& c : {TableCase{SincTable25Above(), 25, 0.9f}, TableCase{SincTable25Below(), 25, 1.03f},
                               TableCase{SincTable9Above(), 9, 0.82f}, TableCase{SincTable9Below(), 9, 1.03f}})
    {
        EXPECT_EQ(c.table.taps, c.taps);
        EXPECT_EQ(c.table.oversampling, 128);
        ASSERT_NE(c.table.values, nullptr);
        EXPECT_FLOAT_EQ(c.table.values[0], c.cutoff);
    }
    // The panner's tables are filled: a quarter sine from 0 to 1, asin from
    // -pi/2 to pi/2.
    EXPECT_EQ(PannerSineTable()[0], 0.0f);
    EXPECT_FLOAT_EQ(PannerSineTable()[1024], 1.0f);
    EXPECT_FLOAT_EQ(PannerAsinTable()[0], -1.5707964f);
    // The script language's constants are there before any script compiles.
    EXPECT_STREQ(BuiltinNameText(33), "$MARK_28");
    EXPECT_EQ(ScriptConstantValue(33), 268435456);

    // The grain-length scale of the time machine (0.3 ms to 100 ms) and the
    // sample analysis of the grain modes are in place.
    EXPECT_NEAR(TimeMachineGrainLength(6.0, 1.0), 100.0, 1e-5);
    EXPECT_NEAR(TimeMachineGrainLength(6.0, -1.0), 0.3, 1e-7);
    EXPECT_EQ(GetSampleAnalysis(), &AnalyseSample);
    // The panner's tables: a quarter sine from 0 to 1, asin from -pi/2.
    EXPECT_EQ(PannerSineTable()[0], 0.0f);
    EXPECT_FLOAT_EQ(PannerSineTable()[1024], 1.0f);
    EXPECT_FLOAT_EQ(PannerAsinTable()[0], -1.5707964f);

    const std::vector<std::string> trace = Trace();
    // The modulators' table of powers of two, and the renderer reaches the
    // modulators through their link.
    EXPECT_EQ(Pow2Table()[100], 2.0f);
    EXPECT_EQ(Pow2Table()[900], 512.0f);
    EXPECT_EQ(GetVoiceModulatorLink(), &DspModulatorLink());

    EXPECT_TRUE(Before(trace, "InitStreamFileTable", "LoadConverterLibrary"));
    // The user interface starts once, after both.
    EXPECT_EQ(UICalls().starts, 1);
    EXPECT_TRUE(Has(UICalls().traceAtStart, "LoadConverterLibrary"));

    // A second attach only counts.
    Attach();
    EXPECT_EQ(GetLoadCount(), 2);
    EXPECT_EQ(Trace().size(), trace.size());
    Detach();
    EXPECT_TRUE(GetPluginModule().IsStarted());

    placeholder::ResetServiceTrace();
    Detach();
    EXPECT_EQ(GetLoadCount(), 0);
    EXPECT_FALSE(GetPluginModule().IsStarted());
    EXPECT_EQ(UIA_GetApplication(), nullptr);
    EXPECT_FALSE(EngineWorker::IsRunning());
    EXPECT_EQ(SincTable25Above().taps, 0);
    EXPECT_TRUE(fs::exists(install.Path() / "QuickAccess.db"));
    const std::vector<std::string> exitTrace = Trace();
    // The user interface exits once, before the converter library goes.
    EXPECT_EQ(UICalls().exits, 1);
    EXPECT_FALSE(Has(UICalls().traceAtExit, "UnloadConverterLibrary"));
    EXPECT_TRUE(Has(exitTrace, "UnloadConverterLibrary"));
    EXPECT_TRUE(Before(exitTrace, "UnloadConverterLibrary", "ShutdownStreamFileTable"));
    // The GUI library stopped with its registries emptied.
    EXPECT_FALSE(Kelt_IsInitialised());
    EXPECT_EQ(Control_Kelt::CreateByTypeName("SubForm"), nullptr);

    // A detach without an attach does nothing.
    Detach();
    EXPECT_EQ(GetLoadCount(), 0);
}

TEST_F(PluginModuleTest, AFolderGivenOnceIsNotAskedForAgain)
{
    {
        ScriptedUser user(install.Path().string());
        Attach();
        Detach();
    }
    ScriptedUser later("");
    Attach();
    EXPECT_TRUE(GetPluginModule().IsStarted());
    EXPECT_TRUE(later.texts.empty());
    EXPECT_EQ(later.dialogCount, 0);
}

TEST_F(PluginModuleTest, ACancelledFolderChoiceEndsStartUp)
{
    ScriptedUser user("");
    Attach();
    EXPECT_FALSE(GetPluginModule().IsStarted());
    EXPECT_TRUE(IsStartupFailed());
    EXPECT_EQ(user.texts, (std::vector<std::string>{"Installation folder not found. Please select a folder now",
                                                    "Installation folder not found. Zamper will terminate."}));
    EXPECT_EQ(UIA_GetApplication(), nullptr);
    TestHost host;
    EXPECT_EQ(PluginMain(TestHost::Callback), nullptr);
    EXPECT_EQ(PluginMain(TestHost::Callback), nullptr);
    Detach();
    EXPECT_EQ(GetLoadCount(), 0);
    SetStartupFailed(false);
}

TEST_F(PluginModuleTest, EntryCallsBuildIndependentInstances)
{
    ScriptedUser user(install.Path().string());
    Attach();
    ASSERT_TRUE(GetPluginModule().IsStarted());
    TestHost host;

    host.version = 0; // a host that gives no version gets no instance
    EXPECT_EQ(PluginMain(TestHost::Callback), nullptr);
    EXPECT_EQ(PluginMain(nullptr), nullptr);
    host.version = 2400;

    vst::AEffect* first = PluginMain(TestHost::Callback);
    vst::AEffect* second = PluginMain(TestHost::Callback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->flags, 0x131);
    for (vst::AEffect* effect : {first, second})
    {
        effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher(effect, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    // The first closes while the second keeps playing.
    EXPECT_EQ(first->dispatcher(first, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    std::vector<float> left(256, 5.0f), right(256, 5.0f);
    float* outputs[2] = {left.data(), right.data()};
    second->processReplacing(second, nullptr, outputs, 256);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(second->dispatcher(second, vst::effClose, 0, 0, nullptr, 0.0f), 1);

    // After an editor failure no instance is handed out.
    SetEditorFailure(true);
    EXPECT_EQ(PluginMain(TestHost::Callback), nullptr);
    SetEditorFailure(false);
}

} // namespace
