// The slot and program interface through a real engine: slot settings,
// counts and activity, structure changes under the editor lock, patches on
// behalf of the user interface, the keyboard display and the injected MIDI
// queue with several writers and a rendering thread.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/HeadlessEditorWindow.h"

#include <atomic>
#include <map>
#include <thread>
#include <tuple>

using namespace enginetest;

namespace
{
// A headless service that records the editor lock's use.
class RecordingWindow : public HeadlessEditorWindow
{
public:
    // The base class runs first, then the call is recorded. A lock adds 1 to the depth and an
    // unlock takes 1 away, so balanced use brings it back to 0 and a nested lock would show as 2.
    void LockEditor(bool locked) override
    {
        HeadlessEditorWindow::LockEditor(locked);
        depth += locked ? 1 : -1;
        calls.push_back(locked);
    }
    int32_t depth = 0;
    // Order matters as much as number here: one guarded change reads {true, false}, and a change
    // that never took the lock leaves the list empty.
    std::vector<bool> calls;
};

// An engine whose patch loader and saver record their calls.
class PatchEngine : public TestEngine
{
public:
    // Nothing is read from disk. The 7 is an arbitrary result that lets a test see the caller hand
    // the loader's return value on unchanged. The lock depth is sampled during the call, because
    // by the time the caller returns the lock has been given back.
    int32_t LoadPatchFile(int32_t target, const Path& path, bool runInline, bool loadPurged,
                          bool rememberLocation) override
    {
        loads.push_back({target, path, runInline, loadPurged, rememberLocation});
        lockDepthDuringLoad = window != nullptr ? window->depth : -1;
        return 7;
    }
    // Of the options only the mode is kept, and no file is written.
    int32_t SavePatch(int32_t slot, const Path& target, const Path& subFolder,
                      const PatchSaveOptions& options, bool runInline) override
    {
        saves.push_back({slot, target, subFolder, options.mode, runInline});
        return 0;
    }
    struct Load
    {
        int32_t target;
        Path path;
        bool runInline, loadPurged, remember;
    };
    struct Save
    {
        int32_t slot;
        Path target, subFolder;
        int32_t mode;
        bool runInline;
    };
    std::vector<Load> loads;
    std::vector<Save> saves;
    // Not owned. It is set in addition to AttachUiService, because LoadPatchFile above reads the
    // depth through this pointer and not through the engine's service.
    RecordingWindow* window = nullptr;
    // Stays -1 until a load has run with a window set, which keeps "never sampled" apart from
    // "sampled while unlocked", which is 0.
    int32_t lockDepthDuringLoad = -1;
};
} // namespace

class EngineSlots : public EngineFixture
{
protected:
    // A program in slot (number 0) with one zone over every key.
    Program* Instrument(int32_t slot, int32_t frames = 100000)
    {
        // The default of 100000 frames is far more than these tests render, so a voice that
        // disappears was ended by the engine and not by running out of sample.
        Program* program = MakeProgram(slot);
        AddZone(*program, MakeSample(frames));
        return program;
    }

    void Note(int32_t channel, int32_t key, int32_t velocity)
    {
        // The channel counts from 0 and is merged into the status byte: Note(1, 62, 100) sends
        // 0x91, 62, 100, which reaches slot 1 at its default channel setting of 2. Velocity 0
        // sends a real note-off, 0x80. The 64 frames rendered with the event mean it has been
        // handled when this returns.
        Block(64, {{0, static_cast<uint8_t>((velocity > 0 ? 0x90 : 0x80) | channel),
                    static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}});
    }
};

// ---------------------------------------------------------------------------
// Slot settings.

struct ChannelCase
{
    int32_t slot;
    int32_t value;
    // For a write outside the rack this is slot 3's untouched default, 3 + 1 = 4.
    int32_t stored; // read back from slot 3
};

class SlotChannel : public EngineSlots, public testing::WithParamInterface<ChannelCase>
{
};

TEST_P(SlotChannel, IsClampedAndOutsideSlotsAreIgnored)
{
    const ChannelCase c = GetParam();
    engine->SetSlotMidiChannel(c.slot, c.value);
    EXPECT_EQ(engine->GetSlotMidiChannel(3), c.stored);
    // With c.slot at 64 or -1 no slot is skipped, so the loop then proves that the stray write
    // landed nowhere in the rack.
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (slot != c.slot)
            EXPECT_EQ(engine->GetSlotMidiChannel(slot), slot + 1) << slot;
}

// 70 and -2 lie beyond the two ends and are stored as 64 and 0, where 0 means omni. 17 passes
// unchanged. Slots 64 and -1 are the nearest indices outside the rack.
INSTANTIATE_TEST_SUITE_P(Values, SlotChannel,
                         testing::Values(ChannelCase{3, 70, 64}, ChannelCase{3, -2, 0},
                                         ChannelCase{3, 17, 17}, ChannelCase{64, 5, 4},
                                         ChannelCase{-1, 5, 4}));

TEST_F(EngineSlots, OutsideSlotsReadAsOmniAndUnmuted)
{
    EXPECT_EQ(engine->GetSlotMidiChannel(64), 0);
    EXPECT_EQ(engine->GetSlotMidiChannel(-1), 0);
    // Both start as true so that the checks fail if the call returns without writing its outputs.
    bool muted = true, solo = true;
    engine->GetSlotMuteSolo(64, muted, solo);
    EXPECT_FALSE(muted);
    EXPECT_FALSE(solo);
    engine->SetSlotMute(64, true); // a stale index changes nothing
    engine->SetSlotSolo(-5, true);
    // The flag would be raised by a mute or solo that took effect, so it also shows that an
    // ignored write triggers no follow-up work.
    EXPECT_FALSE(engine->muteChanged.load());
}

TEST_F(EngineSlots, AnExclusiveSoloMutesEveryOtherUsedSlot)
{
    for (int32_t slot = 0; slot < 3; ++slot)
        Instrument(slot);
    // Reads as (muted, solo). The muted half covers slots silenced by another slot's solo, not
    // just those muted by hand: slot 2 below is never muted directly and still reads (true,
    // false).
    auto state = [&](int32_t slot)
    {
        bool muted = false, solo = false;
        engine->GetSlotMuteSolo(slot, muted, solo);
        return std::make_pair(muted, solo);
    };

    engine->SetSlotSolo(0, true);
    engine->SetSlotSolo(1, true); // clears slot 0's solo
    EXPECT_EQ(state(0), std::make_pair(true, false));
    EXPECT_EQ(state(1), std::make_pair(false, true));
    EXPECT_EQ(state(2), std::make_pair(true, false));
    EXPECT_TRUE(engine->muteChanged.load());

    // With the last solo gone nothing is left to silence the others, so all three slots return to
    // (false, false).
    engine->SetSlotSolo(1, false);
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(state(slot), std::make_pair(false, false)) << slot;

    engine->rack.soloMode = 1; // additive solo keeps the others
    engine->SetSlotSolo(0, true);
    engine->SetSlotSolo(2, true);
    // Slots 0 and 2 now hold a solo together, and slot 1, the one without, is the only one of the
    // three muted.
    EXPECT_EQ(state(0), std::make_pair(false, true));
    EXPECT_EQ(state(1), std::make_pair(true, false));
    EXPECT_EQ(state(2), std::make_pair(false, true));
}

TEST_F(EngineSlots, MutingASlotFadesItsVoicesOut)
{
    Instrument(0);
    Instrument(1);
    Note(0, 60, 100);
    Note(1, 62, 100);
    // Without this check the zero count after the mute could come from a note that never started.
    ASSERT_EQ(engine->GetActiveVoiceCount(-1, false), 2u);
    engine->SetSlotMute(0, true);
    // The count is read after a further 2048 frames because the voice fades instead of stopping at
    // once. Slot 1's note is still held and has to survive the same stretch.
    Block(2048);
    EXPECT_EQ(engine->GetActiveVoiceCount(0, false), 0u);
    EXPECT_EQ(engine->GetActiveVoiceCount(1, false), 1u);
    bool muted = false, solo = false;
    engine->GetSlotMuteSolo(0, muted, solo);
    EXPECT_TRUE(muted);
}

// ---------------------------------------------------------------------------
// Counts, activity and channel state.

TEST_F(EngineSlots, VoiceCountsBySlotProgramAndTotal)
{
    Instrument(0);
    Instrument(1);
    Note(0, 60, 100);
    Note(0, 64, 100);
    Note(1, 67, 100);
    struct Case
    {
        int32_t index;
        bool isProgram;
        uint32_t count;
    };
    // An index of -1 asks for the total whichever way isProgram is set. Otherwise it is a slot, or
    // a program index made of slot * 128 + number: 128 is slot 1's program 0, with one voice, and
    // 129 is slot 1's program 1, which does not exist. Slot 64 and program 9000 lie outside the
    // rack and count 0.
    for (const Case& c :
         {Case{-1, false, 3}, Case{-1, true, 3}, Case{0, false, 2}, Case{1, false, 1}, Case{64, false, 0},
          Case{0, true, 2}, Case{128, true, 1}, Case{129, true, 0}, Case{9000, true, 0}})
        EXPECT_EQ(engine->GetActiveVoiceCount(c.index, c.isProgram), c.count)
            << c.index << " " << c.isProgram;
}

TEST_F(EngineSlots, NoteActivityIsTakenOnceButAPurgedSampleKeepsShowing)
{
    Instrument(0);
    Instrument(1);
    EXPECT_EQ(engine->TakeSlotNoteActivity(0), 0);
    Note(0, 60, 100);
    // Reading takes the activity away, so the same call made again without a new note gives 0.
    EXPECT_EQ(engine->TakeSlotNoteActivity(0), 1);
    EXPECT_EQ(engine->TakeSlotNoteActivity(0), 0);

    engine->PurgeSamples(1, false, 2);
    Note(1, 60, 100);
    // A note on purged samples reports 2 instead of 1, and this value survives being read. It goes
    // away when the sample usage is reset below.
    EXPECT_EQ(engine->TakeSlotNoteActivity(1), 2);
    EXPECT_EQ(engine->TakeSlotNoteActivity(1), 2);
    engine->ResetSampleUsage(1, false);
    EXPECT_EQ(engine->TakeSlotNoteActivity(1), 0);
    EXPECT_EQ(engine->TakeSlotNoteActivity(64), 0);
    EXPECT_EQ(engine->TakeSlotNoteActivity(-1), 0);
}

TEST_F(EngineSlots, ChannelStateShowsTheWheelsOfTheSlotsChannel)
{
    Instrument(0);
    engine->SetSlotMidiChannel(1, 2); // engine channel 1
    engine->SetSlotMidiChannel(2, 0); // omni: shows engine channel 0
    // Controller 1 at 127 is full modulation, 1.0. A pitch bend with both data bytes 0 is the
    // lowest 14-bit value, -1.0. Both arrive on engine channel 0, so slot 1, moved to engine
    // channel 1, has to stay at 0.
    Block(64, {{0, 0xB0, 1, 127}, {0, 0xE0, 0, 0}});
    struct Case
    {
        int32_t slot;
        float modulation, bend;
    };
    for (const Case& c :
         {Case{0, 1.0f, -1.0f}, Case{2, 1.0f, -1.0f}, Case{1, 0.0f, 0.0f}, Case{64, 0.0f, 0.0f}})
    {
        // 9.0 is a value neither wheel can have, so slot 64 passes only if the call writes zeros
        // for a slot that does not exist.
        float modulation = 9.0f, bend = 9.0f;
        EXPECT_EQ(engine->GetMidiChannelState(c.slot, modulation, bend), 0);
        EXPECT_FLOAT_EQ(modulation, c.modulation) << c.slot;
        EXPECT_FLOAT_EQ(bend, c.bend) << c.slot;
    }
    // Data bytes 0 and 0x40 make 0x40 * 128 = 8192, the middle of the 14-bit range. The checks
    // that follow are exact, since a wheel at rest may leave no small remainder.
    Block(64, {{0, 0xE0, 0, 0x40}, {0, 0xB0, 1, 0}}); // centred
    float modulation = 9.0f, bend = 9.0f;
    engine->GetMidiChannelState(0, modulation, bend);
    EXPECT_EQ(modulation, 0.0f);
    EXPECT_EQ(bend, 0.0f);
}

TEST_F(EngineSlots, MetersAreReadIntoTheLevelsOfTheOutputsChannelsAndReset)
{
    Instrument(0); // on output 0, two channels
    Container& slot = *engine->rack.GetContainer(0);
    // Peaks are planted by hand, so the test depends on the meter reading alone and not on
    // rendered audio. Channel 2 gets a peak and a distinct level of 0.125: if the update ran past
    // the output's two channels, that level would change.
    slot.bus.meters[0].peak = 0.5f;
    slot.bus.meters[1].peak = 0.25f;
    slot.bus.meters[2].peak = 0.9f; // beyond the output's channels
    slot.bus.levels[2] = 0.125f;
    EXPECT_EQ(engine->UpdateMeters(0), 0);
    EXPECT_FLOAT_EQ(slot.bus.levels[0], PeakMeter::DisplayLevel(0.5f));
    EXPECT_FLOAT_EQ(slot.bus.levels[1], PeakMeter::DisplayLevel(0.25f));
    EXPECT_GT(slot.bus.levels[0], slot.bus.levels[1]);
    EXPECT_EQ(slot.bus.levels[2], 0.125f);
    // No audio is rendered between the two updates, so a level of 0 can only come from the first
    // one having cleared the peaks.
    engine->UpdateMeters(0); // the read reset the peaks
    EXPECT_EQ(slot.bus.levels[0], 0.0f);
    EXPECT_EQ(engine->UpdateMeters(64), 0);
}

// ---------------------------------------------------------------------------
// Programs and structure changes.

TEST_F(EngineSlots, ProgramHandlesAndNames)
{
    Program* program = Instrument(2);
    ProgramRef ref;
    // Program index 256 is 2 * 128 + 0: slot 2, program 0.
    EXPECT_EQ(engine->GetProgramRef(ref, 256).program, program);
    EXPECT_EQ(ref.program, program);
    // These are an empty slot, a number not present in slot 2, a negative index, the first index
    // past 64 * 128, and one far beyond it. The same ref is passed each time after a successful
    // lookup, so a failed one must not hand back the earlier program.
    for (int32_t index : {0, 257, -1, 8192, 100000})
    {
        EXPECT_EQ(engine->GetProgramRef(ref, index).program, nullptr) << index;
        EXPECT_FALSE(engine->ProgramExists(index)) << index;
    }
    EXPECT_TRUE(engine->ProgramExists(256));
}

TEST_F(EngineSlots, RemovingTheOnlyProgramLeavesTheSlotUnusedUnderTheEditorLock)
{
    RecordingWindow window;
    // The window is local to this test while the engine belongs to the fixture, so it is detached
    // again at the end of the body, before it goes out of scope.
    engine->AttachUiService(&window);
    Instrument(0);
    Note(0, 60, 100);
    ASSERT_EQ(engine->GetActiveVoiceCount(0, false), 1u);
    // The displayed key and the status text are set by hand so that their clearing can be seen
    // after the removal.
    engine->noteOnDisplay[60] = {100, 0};
    engine->SetStatusText("loading");

    EXPECT_EQ(engine->RemoveProgram(0), 0);
    EXPECT_FALSE(engine->rack.GetContainer(0)->IsUsed());
    EXPECT_FALSE(engine->ProgramExists(0));
    EXPECT_EQ(engine->GetActiveVoiceCount(-1, false), 0u);
    EXPECT_EQ(engine->noteOnDisplay[60].velocity, 0);
    EXPECT_TRUE(engine->rack.modified);
    EXPECT_STREQ(engine->statusText, "");
    // The lock is taken once and given back once around the whole change, not once per step.
    EXPECT_EQ(window.calls, (std::vector<bool>{true, false}));
    // A count left above 0 would mean a suspend without its resume, and the slot would stay silent
    // for whatever is loaded next.
    EXPECT_EQ(engine->rack.GetContainer(0)->bus.suspendCount, 0);
    Block(256); // the slot plays again, silently
    // left holds everything rendered since the test began, including the note, so only the last
    // 256 samples are examined.
    for (size_t i = left.size() - 256; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f);

    window.calls.clear();
    EXPECT_EQ(engine->RemoveProgram(0), 0); // nothing there: nothing happens
    EXPECT_TRUE(window.calls.empty());
    engine->DetachUiService(false);
}

TEST_F(EngineSlots, RemovingOneProgramOfABankKeepsTheOthers)
{
    Container& slot = *engine->rack.GetContainer(1);
    ASSERT_NE(slot.CreateProgram(0), nullptr);
    ASSERT_NE(slot.CreateProgram(5), nullptr);
    // Two programs, at numbers 0 and 5, have turned the slot into a bank. Removing one must then
    // leave the slot used, unlike the single-program case above.
    ASSERT_EQ(slot.state, static_cast<int32_t>(SlotState::BANK));
    // The index is 1 * 128 + 5 = 133, the same program that is looked up as 133 below.
    engine->RemoveProgram(128 + 5);
    EXPECT_TRUE(slot.IsUsed());
    EXPECT_TRUE(engine->ProgramExists(128));
    EXPECT_FALSE(engine->ProgramExists(133));
}

TEST_F(EngineSlots, UnloadingASlotEmptiesOnlyThatSlot)
{
    Instrument(2);
    Instrument(3);
    EXPECT_EQ(engine->UnloadSlot(2), 0);
    EXPECT_FALSE(engine->rack.GetContainer(2)->IsUsed());
    EXPECT_TRUE(engine->rack.GetContainer(3)->IsUsed());
    // Indices outside the rack return 0 like a normal unload and leave the loaded slot alone.
    EXPECT_EQ(engine->UnloadSlot(64), 0);
    EXPECT_EQ(engine->UnloadSlot(-1), 0);
    EXPECT_TRUE(engine->rack.GetContainer(3)->IsUsed());
}

TEST_F(EngineSlots, ResettingTheMultiRestoresEverySlot)
{
    Instrument(5);
    Instrument(6);
    // Each setting is moved away from its default first: channel 9 where slot 5 starts at 6, one
    // mute and one solo. The reset has to undo all of them, not just unload the programs.
    engine->SetSlotMidiChannel(5, 9);
    engine->SetSlotMute(5, true);
    engine->SetSlotSolo(6, true);
    EXPECT_EQ(engine->ResetMulti(), 0);
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        bool muted = true, solo = true;
        engine->GetSlotMuteSolo(slot, muted, solo);
        EXPECT_EQ(engine->GetSlotMidiChannel(slot), slot + 1) << slot;
        EXPECT_FALSE(muted) << slot;
        EXPECT_FALSE(solo) << slot;
        EXPECT_FALSE(engine->rack.GetContainer(slot)->IsUsed()) << slot;
    }
    // The engine is suspended and resumed in pairs; anything but 0 here would leave it suspended
    // after the reset.
    EXPECT_EQ(engine->suspendCount.load(), 0);
}

TEST(EngineSlotsPatches, LoadsAndSavesGoThroughThePatchFilesEntries)
{
    PatchEngine engine;
    RecordingWindow window;
    // The window is given twice: here for the recording override, and to the engine as the service
    // that it locks.
    engine.window = &window;
    engine.AttachUiService(&window);
    Path patch;
    patch.ParseNative("/tmp/Some Patch.zqi");
    EXPECT_EQ(engine.LoadPatchToSlot(3, patch, true), 7);
    ASSERT_EQ(engine.loads.size(), 1u);
    EXPECT_EQ(engine.loads[0].target, 3);
    EXPECT_TRUE(engine.loads[0].path.Equals(patch));
    EXPECT_TRUE(engine.loads[0].runInline);
    EXPECT_FALSE(engine.loads[0].loadPurged);
    EXPECT_TRUE(engine.loads[0].remember);
    // The loader ran with the lock held exactly once, and the next check shows that it was
    // released afterwards.
    EXPECT_EQ(engine.lockDepthDuringLoad, 1);
    EXPECT_EQ(window.depth, 0);

    Path folder;
    folder.ParseNative("/tmp/samples/");
    PatchSaveOptions options;
    options.mode = 1;
    // The -1 is passed on to the save entry as it stands, not rejected as an outside slot.
    EXPECT_EQ(engine.SavePatchFromSlot(-1, patch, folder, options), 0);
    ASSERT_EQ(engine.saves.size(), 1u);
    EXPECT_EQ(engine.saves[0].slot, -1);
    EXPECT_EQ(engine.saves[0].mode, 1);
    EXPECT_FALSE(engine.saves[0].runInline);
    engine.DetachUiService(false);

    // The engine's own entries: a file that does not exist is not read, a
    // folder that does not exist takes no patch.
    testsupport::TempDir dir;
    // A plain Engine is needed because PatchEngine replaces both entries. The first path lacks
    // just its file, while the second lacks the folder it would be written to.
    Engine plain;
    Path absent;
    absent.ParseNative((dir.Path() / "absent.zqi").string().c_str());
    Path unwritable;
    unwritable.ParseNative((dir.Path() / "no folder" / "Some Patch.zqi").string().c_str());
    EXPECT_EQ(plain.LoadPatchToSlot(0, absent, false), Engine::LOAD_FAILED);
    options.mode = 0;
    EXPECT_EQ(plain.SavePatchFromSlot(0, unwritable, Path(), options), -1);
}

// ---------------------------------------------------------------------------
// Offline flag and keyboard display.

TEST_F(EngineSlots, TheOfflineRequestTakesEffectAtTheNextRender)
{
    // The request is merely noted here. IsOffline keeps its old answer until a render has picked
    // the request up, so the mode cannot change in the middle of a block.
    engine->SetOfflineMode(true);
    EXPECT_FALSE(engine->IsOffline());
    Block(64);
    EXPECT_TRUE(engine->IsOffline());
    engine->SetOfflineMode(false);
    Block(64);
    EXPECT_FALSE(engine->IsOffline());
}

TEST_F(EngineSlots, ClearingHeldNotesDropsReleasedKeysOrAll)
{
    // Each entry is {velocity, released}. Clearing with false drops keys 10 and 12, which are
    // marked released, and keeps 11 and 13. Clearing with true drops the rest. Both displays
    // follow the same rule.
    engine->noteOnDisplay[10] = {90, 1};
    engine->noteOnDisplay[11] = {80, 0};
    engine->releaseDisplay[12] = {70, 1};
    engine->releaseDisplay[13] = {60, 0};
    EXPECT_EQ(engine->ClearHeldNotes(false), 0);
    EXPECT_EQ(engine->noteOnDisplay[10].velocity, 0);
    EXPECT_EQ(engine->noteOnDisplay[10].released, 0);
    EXPECT_EQ(engine->noteOnDisplay[11].velocity, 80);
    EXPECT_EQ(engine->releaseDisplay[12].velocity, 0);
    EXPECT_EQ(engine->releaseDisplay[13].velocity, 60);
    engine->ClearHeldNotes(true);
    EXPECT_EQ(engine->noteOnDisplay[11].velocity, 0);
    EXPECT_EQ(engine->releaseDisplay[13].velocity, 0);
}

// ---------------------------------------------------------------------------
// Injected MIDI.

TEST_F(EngineSlots, InjectedNotesPlayOnTheSlotsChannelAndEndWithVelocityZero)
{
    Instrument(4); // listens on engine channel 4
    Instrument(5);
    // The first argument is a program index, slot * 128 + number, and the message goes out on the
    // channel that its slot listens to.
    EXPECT_TRUE(engine->PostMidiEvent(4 * 128, 60, 100, false));
    Block(64); // drained into the event queue
    Block(64); // played
    EXPECT_EQ(engine->GetActiveVoiceCount(4, false), 1u);
    EXPECT_EQ(engine->GetActiveVoiceCount(5, false), 0u);
    // Value 0 becomes a note-off. As with the note-on, one block drains it, and the longer block
    // after that plays it and lets the release finish.
    EXPECT_TRUE(engine->PostMidiEvent(4 * 128, 60, 0, false));
    Block(64);
    Block(2048);
    EXPECT_EQ(engine->GetActiveVoiceCount(-1, false), 0u);
}

TEST_F(EngineSlots, TheQueueHolds256MessagesAndRefusesMessagesItCannotCarry)
{
    // 256 messages run over the 128 keys twice; i % 128 keeps each one a valid note, so a refusal
    // could only mean a full queue.
    for (int32_t i = 0; i < Engine::INJECTED_MESSAGES; ++i)
        ASSERT_TRUE(engine->PostMidiEvent(0, i % 128, 1, false)) << i;
    EXPECT_FALSE(engine->PostMidiEvent(0, 61, 100, false)); // the 257th
    Block(64);                                              // drained
    EXPECT_TRUE(engine->PostMidiEvent(0, 61, 100, false));

    // Messages 0 to 127 are keys and 128 to 130 are the other kinds, so 131 and -1 are the first
    // values outside the range on either side.
    EXPECT_FALSE(engine->PostMidiEvent(0, 131, 0, false));
    EXPECT_FALSE(engine->PostMidiEvent(0, -1, 0, false));
    EXPECT_FALSE(engine->PostMidiEvent(9000, 60, 100, true)); // no program index to target
    EXPECT_FALSE(engine->PostMidiEvent(-128, 60, 100, true));
}

TEST_F(EngineSlots, InjectedValuesAreKeptInsideTheirMessagesRange)
{
    struct Case
    {
        int32_t message, value;
        int16_t status, data1, data2;
    };
    // Messages below 128 are keys with the value as velocity; 128 is pitch bend, 129 controller 1
    // and 130 a program change. A velocity of 300 is cut to 127. A bend of 20000 is cut to 16383,
    // which splits into 127 and 127, and -20000 becomes 0 and 0. A value of -5 counts as a
    // note-off, sent with velocity 100.
    const Case cases[] = {
        {60, 300, 0x90, 60, 127}, {128, 20000, 0xE0, 127, 127}, {128, -20000, 0xE0, 0, 0},
        {129, 200, 0xB0, 1, 127}, {130, 999, 0xC0, 127, 0},     {61, -5, 0x80, 61, 100},
    };
    for (const Case& c : cases)
    {
        // Drops the record left by the previous case, so that the first one in the list belongs to
        // this case.
        engine->midiEvents.ReleaseAll();
        ASSERT_TRUE(engine->PostMidiEvent(0, c.message, c.value, false));
        {
            // The block is rendered directly, with the engine lock held around it. One render
            // moves the message into the event list without playing it, so the record can still be
            // inspected there.
            GP_Lock lock(engine->engineLock);
            float* table[32] = {};
            std::vector<float> buffer(64);
            table[0] = buffer.data();
            engine->RenderBlock(table, 0, 64, 1);
        }
        const MidiEventRecord* r = engine->midiEvents.first;
        ASSERT_NE(r, nullptr) << c.message;
        EXPECT_EQ(r->status, c.status) << c.message;
        EXPECT_EQ(r->data1, c.data1) << c.message;
        EXPECT_EQ(r->data2, c.data2) << c.message;
        EXPECT_EQ(r->channel, 0);
    }
    engine->midiEvents.ReleaseAll();
}

TEST_F(EngineSlots, SeveralWritersAndTheRenderLoseNoMessage)
{
    constexpr int32_t WRITERS = 4;
    constexpr int32_t PER_WRITER = 512;
    using Message = std::tuple<int32_t, int32_t, int32_t, int32_t>; // channel, status, data1, data2
    std::vector<Message> seen;
    // Room for all 4 * 512 messages is made beforehand, so recording them does not reallocate
    // while the engine lock is held.
    seen.reserve(WRITERS * PER_WRITER);
    std::atomic<bool> writing{true};

    std::thread render(
        [&]
        {
            std::vector<float> buffer(64);
            float* table[32] = {};
            table[0] = buffer.data();
            // Rendering, reading and releasing happen under one hold of the lock, so each record
            // is seen once and is gone before the next render.
            auto drain = [&]
            {
                GP_Lock lock(engine->engineLock);
                engine->RenderBlock(table, 0, 64, 1);
                for (const MidiEventRecord* r = engine->midiEvents.first; r != nullptr; r = r->next)
                    seen.emplace_back(r->channel, r->status, r->data1, r->data2);
                engine->midiEvents.ReleaseAll();
            };
            while (writing.load())
                drain();
            drain(); // what the writers posted last
        });
    std::vector<std::thread> writers;
    for (int32_t w = 0; w < WRITERS; ++w)
        writers.emplace_back(
            [&, w]
            {
                // Every message is unique to its writer and step: i = 300 gives key 44 and
                // velocity 3. The velocity runs from 1 to 4 and never reaches 0, which would turn
                // the message into a note-off. The queue holds 256 messages, so a refused post is
                // repeated until the render has made room.
                for (int32_t i = 0; i < PER_WRITER; ++i)
                    while (!engine->PostMidiEvent(w * 128, i % 128, 1 + i / 128, false))
                        std::this_thread::yield();
            });
    for (std::thread& t : writers)
        t.join();
    // Cleared after every writer has been joined. If it were cleared earlier, the final drain
    // could run before the last posts and miss them.
    writing.store(false);
    render.join();

    // The render thread alone writes to seen; it is read here after the join, so it needs no lock
    // of its own.
    std::map<Message, int32_t> counts;
    for (const Message& m : seen)
        ++counts[m];
    // The total together with a count of 1 for each expected message rules out both losses and
    // duplicates.
    ASSERT_EQ(seen.size(), static_cast<size_t>(WRITERS * PER_WRITER));
    for (int32_t w = 0; w < WRITERS; ++w)
        for (int32_t i = 0; i < PER_WRITER; ++i)
            EXPECT_EQ((counts[{w, 0x90, i % 128, 1 + i / 128}]), 1) << w << " " << i;
}
