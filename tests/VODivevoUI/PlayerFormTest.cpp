// The player panel in a real editor over a player whose engine sounds:
// the display, the transport and tempo commands from switches and keys,
// the load command with its program changes, and the render command with
// its modal render dialog in a headless window system, checked against the
// shared render command and by reading the WAV file back.

#include "VODivevoUI/Forms/PlayerForm.h"

#include "VODivevoUI/Dialogs/RenderCommand.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "ab/src/EngineHost.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Path.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "platform/registry/PF_Registry.h"
#include "platform/shell/PF_FileDialog.h"
#include "platform/user/PF_MessageBox.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/ShellPlugin.h"
#include "tests/VODivevoUI/PanelTestSupport.h"
#include "tests/VODivevoUI/RenderTestSupport.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace playertest;
using rendertest::SynthEngine;

constexpr uint32_t RATE = 48000;

// Two notes at 120 beats per minute (48 clocks a second): the song is one
// bar, 2 s, long.
std::string TwoNotes()
{
    return SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 69, 100), NoteOff(24, 69), NoteOn(48, 76, 100),
                                NoteOff(72, 76)})});
}

class PlayerFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetMachineHiveWritable(true);
        ASSERT_EQ(GP_CreateSettingsStore("Quaverly"), 1);
        player = std::make_unique<PlayerPlugin>(plugintest::TestHost::Callback, [this] {
            engine = new SynthEngine();
            return engine;
        });
        ASSERT_NE(player->GetEffect(), nullptr);
        player->GetEffect()->SetSampleRate(static_cast<float>(RATE));
        engine->AttachUiService(&editor);
        editor.GetModel()->SetChoiceSettleMs(0);
        auto* area = dynamic_cast<SubFormControl_Kelt*>(editor.GetMainForm()->FindControl(MainForm::PLAYER_AREA));
        ASSERT_NE(area, nullptr);
        form = dynamic_cast<PlayerForm*>(area->GetContentForm());
        ASSERT_NE(form, nullptr) << "the player area holds the player form";
    }
    void TearDown() override
    {
        if (engine != nullptr)
            engine->DetachUiService(false);
        player.reset();
        GP_ReleaseSettingsStore();
    }

    template <typename T> T& Control(int32_t id) { return *dynamic_cast<T*>(form->FindControl(id)); }
    std::string Text(int32_t id) { return Control<LabelControl_Kelt>(id).GetPanel().GetText(); }
    float Field() { return Control<ValueEditControl_Kelt>(PlayerForm::TEMPO_FIELD).GetValue().ToFloat(); }

    void Tick()
    {
        UIA_TimerEvent timer{};
        editor.HandleEvent(UIA_Event::TIMER, &timer);
    }
    // A click on the control as the host delivers it: press and release at
    // its centre, in the editor's window.
    void Click(int32_t id)
    {
        GP_Rect r = form->FindControl(id)->GetRect();
        form->MapRectToWindow(r);
        for (uint32_t action : {1u, 2u})
        {
            UIA_MouseButtonEvent e{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 1, action};
            editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
        }
    }
    void Key(uint32_t code)
    {
        UIA_KeyDownEvent key{code, 0, 1};
        editor.HandleEvent(UIA_Event::KEY_DOWN, &key);
    }
    // One block of the player, as the host's audio thread runs it.
    void Block(int32_t frames = 1024)
    {
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        float* outputs[2] = {left.data(), right.data()};
        player->Process(nullptr, outputs, 0, 2, frames);
    }

    // The file dialogs answer with these paths (empty: cancelled) and are
    // recorded; message boxes are recorded.
    std::vector<platform::FileDialogRequest> dialogs;
    std::vector<std::string> boxes;
    std::string answer;
    platform::ScopedFileDialogResponder fileDialogs{[this](platform::FileDialogSession& dialog) {
        dialogs.push_back(dialog.Request());
        return platform::FileDialogAnswer{!answer.empty(), answer};
    }};
    platform::ScopedMessageBoxResponder messages{[this](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    }};

    bool LoadSong(const std::string& bytes, const std::string& name = "song.mid")
    {
        answer = dir.WriteFile(name, bytes).string();
        Click(PlayerForm::LOAD_SWITCH);
        // There is no content folder: the default multi cannot load, and
        // the song loads all the same.
        EXPECT_EQ(boxes, std::vector<std::string>{PlayerUIModel::DEFAULT_MULTI_ERROR});
        boxes.clear();
        return form->IsMidiLoaded();
    }
    std::string Setting(const char* name)
    {
        std::string text;
        GP_GetSettingsStore()->GetString(name, "<none>", text, GP_SettingsStore::SCOPE_USER_THEN_MACHINE);
        return text;
    }
    int32_t SuspendCount() const { return player->GetHost()->GetSuspendCount(); }
    // The program changes posted to the engine: (MIDI channel, program).
    std::vector<std::pair<int32_t, int32_t>> PostedPrograms() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const InjectedMidiMessage& entry : engine->injectedMidi)
            if (entry.message.load() == PlayerForm::PROGRAM_CHANGE)
            {
                EXPECT_EQ(entry.targetProgram, -1) << "a program change reaches its channel, not one program";
                out.emplace_back(entry.channel, entry.value);
            }
        return out;
    }

    paneltest::RegisteredTypes registered; // before the editor loads its forms
    testsupport::ConfigDir config;
    testsupport::TempDir dir;
    plugintest::TestHost host;
    SynthEngine* engine = nullptr;
    std::unique_ptr<PlayerPlugin> player;
    PlayerEditor editor;
    PlayerForm* form = nullptr;
};

TEST_F(PlayerFormTest, ThePlayTimeShowsHoursMinutesSecondsAndHundredths)
{
    struct Case
    {
        double seconds;
        uint32_t rate;
        const char* text;
    };
    const Case cases[] = {{0.0, 44100, "00:00:00.00"},     {3723.04, 44100, "01:02:03.04"},
                          {3723.04, 48000, "01:02:03.04"}, {59.999, 48000, "00:00:59.99"},
                          {36000.5, 22050, "10:00:00.50"}, {1.0, 0, "00:00:00.00"}};
    for (const Case& c : cases)
        EXPECT_EQ(PlayerForm::FormatPlayTime(static_cast<int64_t>(c.seconds * c.rate + 0.5), c.rate), c.text)
            << c.seconds;

    // On the panel: the file name, then the position, play state and tempo
    // of the player on every tick.
    EXPECT_EQ(Text(PlayerForm::FILE_LABEL), "(Empty)");
    // One note held for three seconds: the player plays until it ends.
    ASSERT_TRUE(LoadSong(SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 69, 100), NoteOff(144, 69)})})));
    EXPECT_EQ(Text(PlayerForm::FILE_LABEL), "song");
    Click(PlayerForm::PLAY_SWITCH);
    ASSERT_TRUE(player->IsPlaying());
    for (int32_t b = 0; b < 75; ++b) // 1.6 s
        Block(1024);
    Tick();
    EXPECT_EQ(Text(PlayerForm::TIME_LABEL), "00:00:01.60");
    EXPECT_EQ(Control<SwitchControl_Kelt>(PlayerForm::PLAY_SWITCH).GetState(), 1);
    EXPECT_EQ(Field(), 120.0f) << "the field follows the song's tempo";
    Click(PlayerForm::PLAY_SWITCH);
    Block();
    Tick();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Control<SwitchControl_Kelt>(PlayerForm::PLAY_SWITCH).GetState(), 0);
    Click(PlayerForm::REWIND_SWITCH);
    Block();
    Tick();
    EXPECT_EQ(Text(PlayerForm::TIME_LABEL), "00:00:00.00");
}

TEST_F(PlayerFormTest, TempoStepsStayInTheFieldsRangeFromSwitchesAndKeys)
{
    struct Case
    {
        float start;
        bool key;
        bool up;
        float expected;
    };
    const Case cases[] = {
        {300, false, true, 300}, {20, false, false, 20}, {300, true, true, 300}, {20, true, false, 20},
        {120, false, true, 121}, {120, false, false, 119}, {120, true, true, 121}, {120, true, false, 119},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << (c.key ? " key " : " switch ") << (c.up ? "up" : "down"));
        player->SetTempo(c.start);
        Block();
        Tick();
        ASSERT_EQ(Field(), c.start);
        if (c.key)
        {
            Key(c.up ? PlayerForm::KEY_PAGE_UP : PlayerForm::KEY_PAGE_DOWN);
            EXPECT_EQ(Field(), c.expected) << "a key shows the new tempo at once";
        }
        else
            Click(c.up ? PlayerForm::TEMPO_UP : PlayerForm::TEMPO_DOWN);
        Block();
        Tick();
        EXPECT_EQ(player->GetTempo(), c.expected);
        EXPECT_EQ(Field(), c.expected);
    }
}

TEST_F(PlayerFormTest, WithoutASongPlayAndRenderOnlySayNoFileIsLoaded)
{
    const std::vector<std::function<void()>> tries = {
        [&] { Click(PlayerForm::RENDER_SWITCH); }, [&] { Click(PlayerForm::PLAY_SWITCH); },
        [&] { Key(PlayerForm::KEY_ENTER); },       [&] { Key(PlayerForm::KEY_SPACE); },
        [&] { Key(PlayerForm::KEY_PAD_SEPARATOR); }};
    for (size_t i = 0; i < tries.size(); ++i)
    {
        boxes.clear();
        tries[i]();
        EXPECT_EQ(boxes, std::vector<std::string>{PlayerForm::NO_FILE_TEXT}) << i;
        EXPECT_FALSE(player->IsPlaying()) << i;
    }
    EXPECT_TRUE(dialogs.empty()) << "no save dialog without a song";
    EXPECT_TRUE(engine->blocks.empty());
}

TEST_F(PlayerFormTest, TransportKeysActOnlyWhileNothingIsTyped)
{
    ASSERT_TRUE(LoadSong(TwoNotes()));
    Key(PlayerForm::KEY_SPACE);
    EXPECT_TRUE(player->IsPlaying());
    Key(PlayerForm::KEY_SPACE);
    EXPECT_FALSE(player->IsPlaying());
    Key(PlayerForm::KEY_ENTER);
    EXPECT_TRUE(player->IsPlaying());
    Key(PlayerForm::KEY_PAD_0);
    EXPECT_FALSE(player->IsPlaying());
    Key(PlayerForm::KEY_END);
    EXPECT_TRUE(player->IsLooping());
    EXPECT_EQ(Control<SwitchControl_Kelt>(PlayerForm::LOOP_SWITCH).GetState(), 1) << "the key refreshes the panel";
    Key(PlayerForm::KEY_PAD_DIVIDE);
    EXPECT_FALSE(player->IsLooping());

    // Typing into the tempo field: the keys belong to the field.
    Control<ValueEditControl_Kelt>(PlayerForm::TEMPO_FIELD).StartTextEdit();
    ASSERT_TRUE(editor.HasKeyboardControl());
    Key(PlayerForm::KEY_END);
    EXPECT_FALSE(player->IsLooping());
    Key(PlayerForm::KEY_SPACE);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PlayerFormTest, LoadPostsEachChannelsFirstProgramAndRemembersTheConfirmedFile)
{
    ASSERT_EQ(Setting(PlayerForm::MIDI_LOCATION), "<none>");
    answer.clear();
    Click(PlayerForm::LOAD_SWITCH);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].mode, platform::FileDialogMode::OPEN);
    EXPECT_EQ(dialogs[0].title, "Load");
    ASSERT_FALSE(dialogs[0].filters.empty());
    EXPECT_NE(dialogs[0].filters[0].patterns.find("mid"), std::string::npos);
    EXPECT_EQ(Setting(PlayerForm::MIDI_LOCATION), "<none>") << "a cancelled dialog changes nothing";
    EXPECT_FALSE(form->IsMidiLoaded());
    EXPECT_TRUE(PostedPrograms().empty());

    // Only channel 3 (0-based) plays, with program 24; channel 5 plays notes
    // without a program change.
    ASSERT_TRUE(LoadSong(SongFile({TrackBody({NoteOn(0, 60, 100, 3), ProgramChange(0, 24, 3), NoteOff(24, 60, 0, 3)})}),
                         "one.mid"));
    EXPECT_EQ(PostedPrograms(), (std::vector<std::pair<int32_t, int32_t>>{{3, 24}}));
    const std::string remembered = Setting(PlayerForm::MIDI_LOCATION);
    EXPECT_EQ(GP_Path(remembered).GetName(), "one");
    EXPECT_EQ(Text(PlayerForm::FILE_LABEL), "one");

    for (InjectedMidiMessage& entry : engine->injectedMidi)
        entry.message.store(Engine::INJECTED_FREE);
    ASSERT_TRUE(LoadSong(SongFile({TrackBody({ProgramChange(0, 24, 3), NoteOn(0, 60, 100, 5), NoteOff(24, 60, 0, 5)})}),
                         "two.mid"));
    auto posted = PostedPrograms();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::pair<int32_t, int32_t>>{{3, 24}, {5, 0}}));
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_NE(dialogs[2].initialFolder, "") << "the next dialog starts where the last file was";

    // A file the player cannot read leaves play and render refused.
    ASSERT_FALSE(LoadSong("not a MIDI file", "bad.mid"));
    boxes.clear();
    Click(PlayerForm::PLAY_SWITCH);
    EXPECT_EQ(boxes, std::vector<std::string>{PlayerForm::NO_FILE_TEXT});
}

// The render command through the panel, with the modal render dialog
// running its own loop in a headless window system.
class RenderFromForm : public PlayerFormTest
{
protected:
    paneltest::WindowSystem windows;
};

TEST_F(RenderFromForm, TheFileHoldsTheSongAndFiveSecondsAsTheSharedCommandWritesIt)
{
    ASSERT_TRUE(LoadSong(TwoNotes()));
    player->SetSilenceCountdown(3 * RATE); // left by a recent load
    player->Start();
    for (int32_t b = 0; b < 10; ++b)
        Block();
    const uint64_t songFrames = player->GetSongLengthSamples();
    ASSERT_EQ(songFrames, 2u * RATE);

    answer = (dir / "form.wav").string();
    paneltest::ModalIdle idle(nullptr);
    Click(PlayerForm::RENDER_SWITCH);
    EXPECT_GT(idle.count, 0) << "the render dialog ran modally";
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(dialogs.back().mode, platform::FileDialogMode::SAVE);
    EXPECT_EQ(dialogs.back().title, "Save as");
    EXPECT_EQ(Setting(PlayerForm::RENDER_LOCATION), GP_Path(answer).GetText());

    // During the render: the host suspended once more, the engine offline.
    ASSERT_FALSE(engine->blocks.empty());
    uint64_t rendered = 0;
    for (const SynthEngine::BlockRecord& block : engine->blocks)
        if (block.offline)
        {
            ASSERT_EQ(block.suspendCount, 1);
            rendered += static_cast<uint64_t>(block.frames);
        }
    EXPECT_EQ(rendered, songFrames + 5u * RATE);
    // Afterwards: both restored, the player stopped at the start.
    EXPECT_EQ(SuspendCount(), 0);
    EXPECT_FALSE(engine->offline);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetPlayPositionFrames(), 0);

    // The closed writer's header: RIFF/WAVE PCM, 2 channels, 16 bits.
    const std::string bytes = testsupport::ReadFileBytes(dir / "form.wav");
    ASSERT_EQ(bytes.size(), 44u + 4u * (songFrames + 5u * RATE));
    const rendertest::WaveFile wave = rendertest::ReadWave(bytes);
    ASSERT_TRUE(wave.ok);
    EXPECT_EQ(wave.formatTag, 1);
    EXPECT_EQ(wave.rate, RATE);
    EXPECT_EQ(rendertest::Le(bytes, 28, 4), 4u * RATE) << "byte rate";
    EXPECT_EQ(rendertest::Le(bytes, 32, 2), 4u) << "block align";
    EXPECT_EQ(wave.riffSize, bytes.size() - 8);
    // The song from its first frame, though the player was mid-song and
    // counting down silence.
    EXPECT_EQ(testsupport::FindOnset(std::span<const float>(wave.left), 0.05f), 0);

    // The command-line renderer's steps write the same bytes.
    ASSERT_EQ(RenderPlayerToWaveFile(*player, GP_Path((dir / "tool.wav").string())).status, RenderFileStatus::OK);
    EXPECT_TRUE(bytes == testsupport::ReadFileBytes(dir / "tool.wav"));
}

TEST_F(RenderFromForm, ACancelledOrUnopenableTargetLeavesEverythingAsItWas)
{
    ASSERT_TRUE(LoadSong(TwoNotes()));
    player->SetSilenceCountdown(777);
    GP_GetSettingsStore()->SetString(PlayerForm::RENDER_LOCATION, "kept", GP_SettingsStore::SCOPE_USER);

    answer.clear();
    Click(PlayerForm::RENDER_SWITCH);
    EXPECT_EQ(Setting(PlayerForm::RENDER_LOCATION), "kept");
    EXPECT_TRUE(boxes.empty());

    answer = (dir / "missing folder" / "out.wav").string();
    Click(PlayerForm::RENDER_SWITCH);
    EXPECT_EQ(boxes, std::vector<std::string>{PlayerForm::OPEN_FILE_ERROR});
    EXPECT_FALSE(fs::exists(dir / "missing folder"));

    EXPECT_TRUE(engine->blocks.empty());
    EXPECT_EQ(SuspendCount(), 0);
    EXPECT_FALSE(engine->offline);
    EXPECT_EQ(player->GetSilenceCountdown(), 777u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u) << "only the song";
}

} // namespace
