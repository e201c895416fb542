// The shell plug-in's identity, open step, output configuration, first
// activation and close step, and the plug-in base's answers around them.

#include "plugin/EnginePlugin.h"
#include "tests/plugin/RecordingEditor.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "plugin/PlayerUIHooks.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellEditor.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/RecordingEngine.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace vst = platform::vst;
using plugintest::RecordingEngine;
using plugintest::TestHost;

// Gives each test a plug-in that is constructed but not yet opened, with a recording engine behind
// it. Tests call Open themselves, because several of them check the state before it or make it
// fail.
class ShellInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both failure flags live outside the instance, so they are cleared here and again in
        // TearDown. A flag left set by one test would make the next test's Open fail.
        SetEditorFailure(false);
        SetStartupFailed(false);
        // The factory keeps a raw pointer to the engine it hands over, so that tests can read what
        // was recorded. Tests must not use that pointer once the plug-in is gone.
        plugin = std::make_unique<EnginePlugin>(TestHost::Callback, [this] {
            engine = new RecordingEngine();
            return engine;
        });
        effect = plugin->GetEffect();
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override
    {
        // The plug-in goes first, while the host and the recording editors are still there to
        // serve it.
        plugin.reset();
        SetEditorFailure(false);
        SetStartupFailed(false);
    }

    // Becomes the current host on construction, before SetUp passes its callback to the plug-in.
    // Being declared before the plug-in, it also outlives it.
    TestHost host;
    plugintest::ScopedRecordingEditors recording;
    std::unique_ptr<EnginePlugin> plugin;
    ShellPlugin* effect = nullptr;
    RecordingEngine* engine = nullptr;
};

// The user interface's hooks as one test sets them, the previous ones back
// afterwards.
class ScopedHooks
{
public:
    // The old hooks must be saved in the initializer list, before the body replaces them;
    // otherwise the destructor would put the test's own hooks back.
    explicit ScopedHooks(const PlayerUIHooks& hooks) : previous(GetPlayerUIHooks()) { SetPlayerUIHooks(hooks); }
    ~ScopedHooks() { SetPlayerUIHooks(previous); }

private:
    PlayerUIHooks previous;
};

TEST_F(ShellInstance, IdentityBeforeAndAfterTheOpenStep)
{
    vst::AEffect* record = effect->GetAEffect();
    EXPECT_EQ(record->magic, vst::kEffectMagic);
    EXPECT_EQ(record->uniqueID, 0x4F765175);
    // On a little-endian machine 0x4F765175 lies in memory as 75 51 76 4F, which reads "uQvO". The
    // text is therefore the reverse of the number's own byte order.
    EXPECT_EQ(0, std::memcmp(&record->uniqueID, "uQvO", 4));
    EXPECT_EQ(record->numInputs, 0);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->numPrograms, 1);
    EXPECT_EQ(record->numParams, 128);
    // Compare with 0x131 after Open: only the lowest bit, which tells the host that there is an
    // editor, is added by the open step.
    EXPECT_EQ(record->flags, 0x130);
    EXPECT_EQ(effect->GetPlugCategory(), vst::kPlugCategSynth);
    ASSERT_TRUE(plugin->Open(nullptr));
    EXPECT_EQ(record->flags, 0x131); // the editor announced itself
    EXPECT_NE(effect->GetShellEditor(), nullptr);
    EXPECT_EQ(engine->hostOutputCount, 2);
    EXPECT_EQ(engine->outputConfigName, "outputs_vst.cfg");
    EXPECT_TRUE(engine->configurationsLoaded.empty()); // nothing is read before the first switch-on

    char text[80] = {};
    EXPECT_TRUE(effect->GetEffectName(text));
    EXPECT_STREQ(text, "Quaverly");
    EXPECT_TRUE(effect->GetVendorString(text));
    EXPECT_STREQ(text, "Orvale Sound Systems");
    EXPECT_EQ(effect->GetVendorVersion(), 65536);
}

TEST_F(ShellInstance, FirstActivationRunsOnce)
{
    ASSERT_TRUE(plugin->Open(nullptr));
    // The first Resume does the one-time work: it loads the default multi and the output
    // configuration, sets up the MIDI ports and connects the editor's content to the engine.
    effect->Resume();
    EXPECT_TRUE(effect->IsFirstActivationDone());
    EXPECT_EQ(engine->defaultMultiLoads, 1);
    EXPECT_EQ(engine->configurationsLoaded, std::vector<std::string>{"outputs_vst.cfg"});
    EXPECT_EQ(engine->midiInputPorts[0].name, "from host");
    EXPECT_EQ(engine->midiInputPorts[0].assignedGroup, 0);
    // Port 0 belongs to the host and was checked above; the remaining ports must be unnamed and in
    // no group, which is -1.
    for (int32_t p = 1; p < Engine::MIDI_PORTS; ++p)
    {
        EXPECT_TRUE(engine->midiInputPorts[p].name.IsEmpty()) << p;
        EXPECT_EQ(engine->midiInputPorts[p].assignedGroup, -1) << p;
    }
    EXPECT_EQ(engine->midiOutputCount, 1);
    EXPECT_EQ(engine->midiOutputPorts[0], 0);
    plugintest::RecordingEditor* content = plugintest::RecordingContent(effect->GetShellEditor());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(engine->GetUiService(), content);
    EXPECT_EQ(content->GetProcessor(), plugin.get());

    // A second switch-on must not repeat the one-time work, or the user's loaded multi would be
    // replaced each time the host pauses the plug-in.
    effect->Suspend();
    effect->Resume();
    EXPECT_EQ(engine->defaultMultiLoads, 1);
    EXPECT_EQ(engine->configurationsLoaded.size(), 1u);

    // Closing detaches the interface and closes its window; the editor stays.
    effect->Close();
    EXPECT_EQ(engine->GetUiService(), nullptr);
    // The content pointer taken before Close is still good here, because the shell editor outlives
    // the closing of its window.
    EXPECT_EQ(content->GetCloseCount(), 1);
    EXPECT_NE(effect->GetShellEditor(), nullptr);
}

TEST_F(ShellInstance, ANewOutputCountLoadsItsConfiguration)
{
    ASSERT_TRUE(plugin->Open(nullptr));
    // The file name follows the output count: 16 gives "outputs_vst_16.cfg", while the standard 2
    // gives the plain "outputs_vst.cfg".
    effect->SetNumOutputs(16);
    effect->Resume();
    EXPECT_EQ(engine->hostOutputCount, 16);
    EXPECT_EQ(engine->configurationsLoaded,
              (std::vector<std::string>{"outputs_vst_16.cfg", "outputs_vst_16.cfg"})); // the change, then the first activation
    // With an unchanged count nothing is loaded, so the list stays at 2 entries.
    effect->Resume();
    EXPECT_EQ(engine->configurationsLoaded.size(), 2u);
    // Going back to 2 is a change like any other and loads the plain configuration again.
    effect->SetNumOutputs(2);
    effect->Resume();
    EXPECT_EQ(engine->configurationsLoaded.back(), "outputs_vst.cfg");
}

TEST_F(ShellInstance, OpenStepFailsAfterAFailedStartUpOrEditor)
{
    // A failed start-up makes Open answer false, yet the editor is created. That lets the same
    // instance be opened successfully once the flag is cleared.
    SetStartupFailed(true);
    EXPECT_FALSE(plugin->Open(nullptr));
    EXPECT_NE(effect->GetShellEditor(), nullptr); // made all the same
    SetStartupFailed(false);
    EXPECT_TRUE(plugin->Open(nullptr)); // the editor exists: no second one
    // An existing editor does not help here: the editor failure flag alone makes Open fail.
    SetEditorFailure(true);
    EXPECT_FALSE(plugin->Open(nullptr));
}

TEST_F(ShellInstance, AnEditorTheUserInterfaceCannotMakeFailsTheOpenStep)
{
    // The first hook hands back an empty editor, standing for a user interface that is present but
    // cannot build one. That differs from having no hooks at all, which the next test covers.
    ScopedHooks failing(PlayerUIHooks{[] { return PlayerUIHooks::Editor{}; }, nullptr, nullptr});
    EXPECT_FALSE(plugin->Open(nullptr));
    EXPECT_EQ(effect->GetShellEditor(), nullptr);
    // Open itself raises this flag, and it stays set until TearDown clears it.
    EXPECT_TRUE(IsEditorFailure());
}

TEST_F(ShellInstance, WithoutAUserInterfaceTheEngineIsServedHeadless)
{
    // With no hooks set, Open succeeds and the engine gets a headless window as its user interface
    // service.
    ScopedHooks none(PlayerUIHooks{});
    ASSERT_TRUE(plugin->Open(nullptr));
    effect->Resume();
    ShellEditor* editor = effect->GetShellEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->GetFormWindow(), nullptr);
    auto* service = dynamic_cast<HeadlessEditorWindow*>(editor->GetService());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(engine->GetUiService(), service);
    // A task runs inline, on this thread.
    bool ran = false;
    // The flag reaches the task through the void pointer, as the lambda captures nothing. It is
    // read straight after the call, without waiting, which holds only because the task runs
    // inline.
    service->RunTask(
        [](TaskProgress*, void* flag) {
            *static_cast<bool*>(flag) = true;
            return int32_t{0};
        },
        &ran);
    EXPECT_TRUE(ran);
    EXPECT_EQ(service->GetTaskCount(), 1);
}

TEST_F(ShellInstance, ParametersThroughTheEngineProcessor)
{
    ASSERT_TRUE(plugin->Open(nullptr));
    // 0.625 is 5/8 and exact in a float, so the value can be compared for equality after its way
    // through the processor.
    effect->SetParameter(7, 0.625f);
    EXPECT_EQ(effect->GetParameter(7), 0.625f);
    char text[64];
    // Filling the buffer with 'x' exposes a name written without its closing zero, which a zeroed
    // buffer would hide.
    std::memset(text, 'x', sizeof(text));
    effect->GetParameterName(7, text);
    EXPECT_STREQ(text, "#007 (unknown)");
    effect->GetParameterDisplay(7, text);
    EXPECT_STREQ(text, "n/a");
    // An empty label must be written as an empty string; leaving the buffer alone would show
    // "unchanged" to the host.
    std::strcpy(text, "unchanged");
    effect->GetParameterLabel(7, text);
    EXPECT_STREQ(text, "");
    effect->GetProgramName(text);
    EXPECT_STREQ(text, "[not available]");
    EXPECT_EQ(effect->GetProgram(), 0);

    vst::VstPinProperties pin{};
    EXPECT_TRUE(effect->GetOutputProperties(0, &pin));
    EXPECT_STREQ(pin.label, "Zm. st. 1");
    EXPECT_EQ(pin.flags, 3);
    // Past the effect's two outputs there is no pin: nothing is written.
    std::strcpy(pin.label, "unchanged");
    EXPECT_FALSE(effect->GetOutputProperties(5, &pin));
    EXPECT_STREQ(pin.label, "unchanged");
    // The effect has no inputs, so even index 0 is out of range and the pin stays as it was.
    EXPECT_FALSE(effect->GetInputProperties(0, &pin));
    EXPECT_STREQ(pin.label, "unchanged");

    vst::MidiProgramName name{};
    // The caller selects the program through this field, and the rest of the record is filled in
    // from it.
    name.thisProgramIndex = 0;
    EXPECT_EQ(effect->GetMidiProgramName(0, &name), 1);
    EXPECT_STREQ(name.name, "[not available]");
    EXPECT_EQ(name.midiProgram, 0);
    EXPECT_EQ(name.midiBankLsb, 0);
    EXPECT_EQ(name.flags, vst::kMidiIsOmni);
    // Index 1 is past the one program. The answer is still 1, so a caller has to look at the empty
    // name and the program number -1 to see that nothing is there.
    name.thisProgramIndex = 1;
    std::strcpy(name.name, "stale");
    EXPECT_EQ(effect->GetMidiProgramName(0, &name), 1);
    EXPECT_STREQ(name.name, "");
    EXPECT_EQ(name.midiProgram, -1);
    EXPECT_EQ(effect->GetMidiProgramName(0, nullptr), 0);
    vst::MidiKeyName key{};
    EXPECT_FALSE(effect->GetMidiKeyName(0, &key));
}

TEST_F(ShellInstance, ChunksAreFreshBuffersOfTheSavedBytes)
{
    ASSERT_TRUE(plugin->Open(nullptr));
    void* first = nullptr;
    const int32_t firstSize = effect->GetChunk(&first, false);
    ASSERT_GT(firstSize, 0);
    ASSERT_NE(first, nullptr);
    // The bytes are copied before the next GetChunk, since a buffer handed out earlier need not
    // stay valid after it.
    const std::vector<uint8_t> firstCopy(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + firstSize);
    void* second = nullptr;
    // The last argument differs from the first call, yet the size and bytes must be the same.
    ASSERT_EQ(effect->GetChunk(&second, true), firstSize);
    EXPECT_NE(second, first);
    EXPECT_EQ(0, std::memcmp(second, firstCopy.data(), firstCopy.size()));
    std::vector<uint8_t> restored = firstCopy;
    EXPECT_EQ(effect->SetChunk(restored.data(), firstSize, false), firstSize);

    engine->loading = true;
    // Starts as a non-null pointer, so that the null below proves GetChunk wrote it rather than
    // left it alone.
    void* whileLoading = &second;
    EXPECT_EQ(effect->GetChunk(&whileLoading, false), 0);
    EXPECT_EQ(whileLoading, nullptr);
    engine->loading = false;

    // Bytes the instance did not write, and an empty chunk, restore nothing and answer 0.
    uint8_t foreign[] = {'s', 't', 'a', 't', 'e', 1, 2, 3, 0, 255};
    EXPECT_EQ(effect->SetChunk(foreign, sizeof(foreign), false), 0);
    EXPECT_EQ(effect->SetChunk(nullptr, 0, false), 0);
    // The state is read once more to show that the two refused chunks changed nothing.
    void* again = nullptr;
    ASSERT_EQ(effect->GetChunk(&again, false), firstSize);
    EXPECT_EQ(0, std::memcmp(again, firstCopy.data(), firstCopy.size()));
}

// A state saved a second later is the same bytes: it carries no save time,
// so a host that compares a restored state with the one it stored sees no
// change.
TEST_F(ShellInstance, TheSameStateGivesTheSameBytesASecondLater)
{
    ASSERT_TRUE(plugin->Open(nullptr));
    void* data = nullptr;
    const int32_t size = effect->GetChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> first(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const std::time_t start = std::time(nullptr);
    // The clock counts whole seconds, so waiting for the next value takes at most about one second
    // and still guarantees a different time.
    while (std::time(nullptr) == start)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The sizes must match before the comparison below, which reads as many bytes from the new
    // buffer as the first one held.
    ASSERT_EQ(effect->GetChunk(&data, false), size);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), static_cast<uint8_t*>(data)));
}

} // namespace
