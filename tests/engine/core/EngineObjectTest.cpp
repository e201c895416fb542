// The engine object: construction, the voice pool and its count, the
// streaming memory, sample path substitution, the monitor tests and meters,
// the user-interface link and destruction.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "engine/model/VoiceMonitor.h"

#include "platform/user/PF_MessageBox.h"

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace
{

using enginetest::EngineFixture;
using enginetest::TestEngine;

// The engine is built directly, with no fixture and no sample rate set, so each value read here
// comes from construction alone. The ports start at -1 because 0 is a real assignment: the
// parameter tests give input port 0 the group 0.
TEST(EngineObject, ANewEngineIsEmptyWithItsDefaults)
{
    TestEngine engine;
    EXPECT_EQ(engine.voiceCount, 16);
    EXPECT_EQ(engine.voices.capacity, 16);
    EXPECT_EQ(engine.voices.first, nullptr);
    EXPECT_EQ(engine.tempo, 120.0f);
    EXPECT_EQ(engine.transport.timeSigNumerator, 4);
    EXPECT_EQ(engine.transport.timeSigDenominator, 4);
    // A rate of 0 stands for "not set yet", which SampleRateRules relies on when it passes 0 to a
    // new engine.
    EXPECT_EQ(engine.sampleRate, 0.0f);
    EXPECT_EQ(engine.loadProgress.load(), -1.0f);
    EXPECT_STREQ(engine.outputConfigName.CStr(), "outputs_def.cfg");
    for (int32_t port : engine.midiOutputPorts)
        EXPECT_EQ(port, -1);
    for (const MidiInputPort& port : engine.midiInputPorts)
        EXPECT_EQ(port.assignedGroup, -1);
    for (const InjectedMidiMessage& entry : engine.injectedMidi)
    {
        EXPECT_EQ(entry.message.load(), -1);
        EXPECT_EQ(entry.targetProgram, -1);
    }
    EXPECT_EQ(engine.resumeRecords.capacity, 2048);
    EXPECT_EQ(engine.noteEvents.capacity, 8192);
    EXPECT_EQ(engine.releaseRecords.capacity, 8192);
    EXPECT_EQ(engine.controllerRecords.capacity, 4096);
    EXPECT_EQ(engine.uiControlRecords.capacity, 256);
    EXPECT_EQ(engine.midiEvents.capacity, 4096);
    EXPECT_EQ(engine.schedule.capacity, 4096);
    EXPECT_GE(engine.groupMarks.Capacity(), 16) << "a mark per voice";
    EXPECT_TRUE(engine.HasScratch());
    EXPECT_EQ(engine.rack.GetEngine(), &engine);
    EXPECT_EQ(engine.GetOutputRecordChannels(0), 2);
    EXPECT_STREQ(engine.GetOutputRecordName(0), "st. 1");
    EXPECT_EQ(engine.inputChannels[5].paramNumber, -1);
}

// Three inputs meet three outcomes: 0 on an engine without a rate is ignored, 5 is replaced by
// 44100, and 48000 is taken as it is.
TEST(EngineObject, SampleRateRules)
{
    TestEngine engine;
    engine.SetSampleRate(0);
    EXPECT_EQ(engine.sampleRate, 0.0f) << "0 on an engine without a rate changes nothing";
    engine.SetSampleRate(5);
    EXPECT_EQ(engine.sampleRate, 44100.0f);
    // The time per sample is derived from the rate actually stored: 1000 / 44100 is about 0.0227
    // ms, not the 200 ms that the requested 5 would give.
    EXPECT_NEAR(engine.msPerSample, 1000.0f / 44100.0f, 1e-9);
    EXPECT_EQ(engine.samplePool.GetEngineRate(), 44100);
    engine.SetSampleRate(48000);
    EXPECT_EQ(engine.sampleRate, 48000.0f);
    // The pool must follow the second change too, or it would stay at the 44100 it was given
    // first.
    EXPECT_EQ(engine.samplePool.GetEngineRate(), 48000);
}

class VoiceCount : public EngineFixture
{
protected:
    // A slot's polyphony is set through voice group 0 of its first program. The program is made on
    // the first call and reused later, so a test can change the limit without replacing what is
    // loaded.
    void SetPolyphony(int32_t slot, int32_t voices)
    {
        Program* program = engine->rack.GetProgram(MakeGlobalProgramIndex(slot, 0));
        if (program == nullptr)
            program = MakeProgram(slot);
        program->voiceGroups[0].maxNumVoices = voices;
    }
};

TEST_F(VoiceCount, FollowsTheSlotsPolyphony)
{
    engine->UpdateVoiceCount();
    EXPECT_EQ(engine->voiceCount, 32) << "nothing loaded: max(0, 16) + 16";

    // max(8, 16) + 16 is still 32: a slot limit below 16 does not make the pool smaller.
    SetPolyphony(0, 8);
    engine->UpdateVoiceCount();
    EXPECT_EQ(engine->voiceCount, 32);

    // The addresses are kept because the active list links voices by pointer; a growth that moved
    // records would leave those links pointing at old memory.
    std::vector<Voice*> before;
    for (int32_t i = 0; i < 32; ++i)
        before.push_back(engine->voices.At(i));
    const int32_t chunksBefore = engine->voices.ChunkCount();
    // 64 + 16 gives 80, so the added chunk has to bring the 48 records with indexes 32 to 79.
    SetPolyphony(0, 64);
    engine->UpdateVoiceCount();
    EXPECT_EQ(engine->voiceCount, 80);
    EXPECT_EQ(engine->voices.capacity, 80);
    EXPECT_EQ(engine->voices.ChunkCount(), chunksBefore + 1) << "growing appends one chunk";
    for (int32_t i = 32; i < 80; ++i)
        EXPECT_EQ(engine->voices.At(i)->index, i);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(engine->voices.At(i), before[i]) << "voice " << i << " moved";
    EXPECT_GE(engine->groupMarks.Capacity(), 80) << "a mark per voice";

    // A bank slot counts its own record, whatever its programs say.
    Program* bankProgram = engine->rack.PrepareEmptyProgram(MakeGlobalProgramIndex(3, 0));
    ASSERT_NE(bankProgram, nullptr);
    // The second program is what turns the slot into a bank. From then on the container's own
    // polyphony record is counted and not the programs' voice groups.
    ASSERT_NE(engine->rack.GetContainer(3)->CreateProgram(1), nullptr);
    ASSERT_EQ(engine->rack.GetContainer(3)->state, static_cast<int32_t>(SlotState::BANK));
    engine->rack.GetContainer(3)->polyphony.maxNumVoices = 64;
    engine->UpdateVoiceCount();
    // Slot 0 adds 64 and the bank 64, and with the fixed 16 on top that makes 144.
    EXPECT_EQ(engine->voiceCount, 144);

    const int32_t chunks = engine->voices.ChunkCount();
    engine->UpdateVoiceCount(); // same sum: the pool is left alone
    EXPECT_EQ(engine->voices.ChunkCount(), chunks);
}

// The pool is filled with sounding notes and then cut below their number. Voices on dropped
// records have to leave the active list and all the counters before the records go.
TEST_F(VoiceCount, AShrinkEndsTheVoicesOfTheDroppedRecordsFirst)
{
    Program* program = MakeProgram();
    program->voiceGroups[0].maxNumVoices = 100000; // no stealing
    AddZone(*program, MakeSample(100000));
    engine->UpdateVoiceCount(); // 100016
    ASSERT_EQ(engine->voiceCount, Engine::MAX_VOICES)
        << "a patch's polyphony cannot size the pool beyond its limit";
    // Back to 64 + 16 = 80 records, enough for the 60 notes that follow.
    program->voiceGroups[0].maxNumVoices = 64;
    engine->UpdateVoiceCount();
    ASSERT_EQ(engine->voiceCount, 80);

    std::vector<Midi> notes;
    // One voice for each of 60 different keys stays under the group's limit of 64, so no note is
    // stolen and the voices fill indexes 0 to 59.
    for (int32_t key = 0; key < 60; ++key)
        notes.push_back({0, 0x90, static_cast<uint8_t>(key), 100});
    Block(64, notes);
    ASSERT_EQ(ActiveVoices(), 60);

    program->voiceGroups[0].maxNumVoices = 8; // 32 records: voices 32..59 end
    engine->UpdateVoiceCount();
    EXPECT_EQ(engine->voices.capacity, 32);
    EXPECT_EQ(ActiveVoices(), 32);
    // The walk follows the real links. A voice left over from the dropped range would show here by
    // its index even if the counters had been corrected.
    for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
        EXPECT_LT(v->index, 32);
    // The engine and the program each keep a count of their own. Both have to lose the 28 ended
    // voices, since a stale count would disagree with the list.
    EXPECT_EQ(engine->activeVoiceCount, 32);
    EXPECT_EQ(program->voiceCount, 32);
    Block(64); // renders on what is left
    EXPECT_EQ(ActiveVoices(), 32);
}

TEST_F(EngineFixture, EngineWideRefreshesOverTheUsedPrograms)
{
    MakeProgram(0)->insertLatency = 0;
    Program* late = MakeProgram(1);
    late->insertLatency = 100;
    late->sendLatency = 28;
    MakeProgram(2)->sendLatency = 64;
    // A program's latency is its insert and send latency together: 100 + 28 = 128 in slot 1
    // against 64 in slot 2. The engine keeps the largest sum, not the sum over the programs.
    engine->UpdateMaxProgramLatency();
    EXPECT_EQ(engine->maxProgramLatency, 128);
    engine->rack.RemoveProgram(MakeGlobalProgramIndex(1, 0)); // the rack asks the engine again
    EXPECT_EQ(engine->maxProgramLatency, 64);

    // Neither index names a program. 8192 is 0x2000, where the parameter tests' output addresses
    // begin, and slot 7 is empty. Both calls have to leave the rack's own mark alone.
    engine->MarkProgramChanged(8192);
    engine->MarkProgramChanged(MakeGlobalProgramIndex(7, 0)); // no such program
    EXPECT_FALSE(engine->rack.modified);
    // Slots are 128 programs apart, so slot 2, program 0 is global index 256, the number used in
    // the next line.
    engine->MarkProgramChanged(MakeGlobalProgramIndex(2, 0));
    EXPECT_TRUE(engine->rack.GetProgram(256)->modified);
    // An index of -1 addresses the rack as a whole.
    engine->MarkProgramChanged(-1);
    EXPECT_TRUE(engine->rack.modified);

    engine->rack.SetDefaultOutputs(); // st. 1, st. 2 (stereo), surr. 5.1, aux 1..4 (stereo)
    struct Case
    {
        int32_t channels, ordinal, output;
    };
    // The ordinal counts only outputs with the same channel count. The third stereo output is
    // therefore index 3, because index 2 holds the six-channel one. A second six-channel output
    // and a mono output do not exist, and both requests fall back to output 0.
    for (const Case& c :
         {Case{2, 0, 0}, Case{2, 1, 1}, Case{2, 2, 3}, Case{6, 0, 2}, Case{6, 1, 0}, Case{1, 0, 0}})
    {
        // Output 9 is put in before each case so that a result of 0 proves a store and cannot be
        // left over from the case before.
        engine->rack.GetContainer(4)->outputIndex = 9;
        engine->SetSlotOutputByCode(4, (c.channels << 16) | c.ordinal);
        EXPECT_EQ(engine->rack.GetContainer(4)->outputIndex, c.output) << c.channels << "/" << c.ordinal;
    }
}

// In easy mode the memory size decides the geometry: 60 MiB is exactly 640 x 98304 bytes, and 8
// MiB gives 188 x 44544, just below the limit. Otherwise the settings decide, with the slot number
// held to 1..4096. Slot sizes come out as multiples of 768, so 1000 is cut to 768, while 100 is
// raised to it.
TEST(StreamingGeometry, FollowsTheMemorySizeOrTheSettings)
{
    struct Case
    {
        bool easy;
        int64_t memory, slotBytes, slots;
        int32_t total, bytes;
    };
    const int64_t mib = 1 << 20;
    for (const Case& c :
         {Case{true, 0x3c00000, 0, 0, 640, 98304}, Case{true, 12 * mib, 0, 0, 256, 49152},
          Case{true, 480 * mib, 0, 0, 2048, 245760}, Case{true, 8 * mib, 0, 0, 188, 44544},
          Case{false, 0, 0x1e000, 1024, 1024, 0x1e000},
          // Settings outside what the slot map and a slot can take.
          Case{false, 0, 0x1e000, 100000, 4096, 0x1e000}, Case{false, 0, 0x1e000, -5, 1, 0x1e000},
          Case{false, 0, 100, 10, 10, 768}, Case{false, 0, 1000, 10, 10, 768},
          // Block sizes beyond 32 bits are counted in 64 (the allocation
          // then refuses them).
          Case{false, 0, INT32_MAX, 4096, 4096, 2147483136}})
    {
        const StreamingGeometry g = ComputeStreamingGeometry(c.easy, c.memory, c.slotBytes, c.slots);
        EXPECT_EQ(g.slotTotal, c.total) << c.memory << " " << c.slotBytes << " " << c.slots;
        EXPECT_EQ(g.slotBytes, c.bytes) << c.memory << " " << c.slotBytes << " " << c.slots;
        // Each slot takes 128 bytes beyond its data and the block another 128: (98304 + 128) x 640
        // + 128 = 62996608. The product has to be formed in 64 bits, because the last case
        // multiplies nearly 2 GiB by 4096.
        EXPECT_EQ(g.slotsBlockBytes, (int64_t{c.bytes} + 128) * c.total + 128);
        EXPECT_EQ(g.scratchBytes, int64_t{c.bytes} * 16);
    }
}

TEST_F(EngineFixture, StreamingMemoryThatCannotBeHadStopsTheEngineUntilARebuildSucceeds)
{
    std::vector<std::string> alerts;
    // The responder answers the alert in place of a user and keeps its text, which also lets the
    // test count how many alerts were raised.
    platform::ScopedMessageBoxResponder answer(
        [&](const platform::MessageBoxRequest& box)
        {
            alerts.push_back(box.text);
            return platform::BoxButton::OK;
        });
    SettingsValues& settings = Settings::Values();
    // These are the defaults of a fresh SettingsValues, not a copy of the current settings, so the
    // later assignments put the defaults back.
    const SettingsValues saved{};
    engine->streaming = true;
    settings.qsxEasyMode = false;
    settings.qsxChannelSlotSize = 0x7FFFFF00; // (size + 128) x 4096 slots cannot be one block
    settings.qsxNumChannelSlots = 4096;
    engine->AllocateStreamingMemory(true);
    // The settings are shared by the whole process. They are put back before the first ASSERT,
    // because a failing ASSERT leaves the test at once and would hand the huge slot size to later
    // tests.
    settings.qsxEasyMode = saved.qsxEasyMode;
    settings.qsxChannelSlotSize = saved.qsxChannelSlotSize;
    settings.qsxNumChannelSlots = saved.qsxNumChannelSlots;

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              "Could not allocate QSX memory (not enough memory available)!\nAudio engine will be stopped!");
    EXPECT_TRUE(engine->streamingMemoryMissing.load());
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(4000));
    Block(256, {{0, 0x90, 60, 100}});
    // The 7.0 was in the buffer before the call. A render that produced silence would have written
    // 0, so this tells "stopped" from "silent".
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], 7.0f) << "the render writes nothing, frame " << i;
    // The note still gets a voice, as the MIDI is handled although the render is stopped. Only its
    // block count shows that it waits.
    EXPECT_EQ(engine->voices.first->blocksRendered, 0) << "and no voice advances";

    engine->AllocateStreamingMemory(true); // the defaults: 640 slots of 98304 bytes
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(engine->streamingMemoryMissing.load());
    EXPECT_EQ(engine->streamSlotTotal, 640);
    EXPECT_EQ(engine->streamingSlots.GetSize(), (98304u + 128u) * 640u + 128u);
    // Neighbouring slots are a full stride apart, data plus 128 bytes, and the first starts 64
    // bytes into the block. Code that steps through slots by the data size alone would land in the
    // wrong place.
    EXPECT_EQ(engine->StreamSlotData(1) - engine->StreamSlotData(0), 98304 + 128);
    EXPECT_EQ(engine->StreamSlotData(0) - engine->streamingSlots.GetData(), 64);
}

TEST_F(EngineFixture, SamplePathsAreSubstitutedOnlyWhenMissing)
{
    auto pathOf = [](const std::filesystem::path& file)
    {
        Path p;
        p.ParseNative(file.string().c_str());
        return p;
    };
    const Path present = pathOf(dir.WriteFile("present.wav", "x"));
    const Path other = pathOf(dir.WriteFile("other.wav", "x"));
    const Path missing = pathOf(dir / "missing.wav");
    const Path gone = pathOf(dir / "gone.wav");
    auto add = [&](const Path& from, const Path& to) { engine->pathSubstitutions.push_back({from, to}); };

    EXPECT_TRUE(engine->MapSamplePath(missing).IsEmpty()) << "no entry";
    add(present, other);
    EXPECT_TRUE(engine->MapSamplePath(present).Equals(present)) << "a path that exists is kept";
    // Two entries for the same source: the search ends at the first match and does not go on to a
    // later entry that would work.
    add(missing, Path());
    add(missing, other);
    EXPECT_TRUE(engine->MapSamplePath(missing).IsEmpty())
        << "only the first entry counts: its replacement is empty";
    add(gone, missing);
    EXPECT_TRUE(engine->MapSamplePath(gone).IsEmpty()) << "a replacement that does not exist";
    // The list is emptied because the earlier entry for the same source would still be found first
    // and hide the new one.
    engine->pathSubstitutions.clear();
    add(gone, other);
    EXPECT_TRUE(engine->MapSamplePath(gone).Equals(other));
}

// The voice under test never sounds. The engine's tests look only at its program and group index
// and compare them with the edit state set up here: the edited program, its active group, the
// effect slot open in that group and the monitor's target.
TEST_F(EngineFixture, MonitorTestsAnswerOnlyForTheEditedProgramAndGroup)
{
    Program* program = MakeProgram();
    program->AddGroup(-1);
    EffectSlotParams* insert = program->GetGroup(1)->EnsureInsertEffect(2);
    ASSERT_NE(insert, nullptr);
    insert->type = EffectType::SEND_LEVELS;
    program->GetGroup(1)->fxBeingEdited = true;
    program->GetGroup(1)->idxFXBeingEdited = 2;
    program->upDownMixOpenGroup = true;
    program->activeGroupIdx = 1;
    engine->rack.editedProgram = 0;
    engine->rack.monitor.Watch(0, 1);

    Voice v;
    struct Case
    {
        int16_t program, group;
        bool edited;
    };
    // Only program 0, group 1 matches. The -1 entries must be refused before they are used as an
    // index, and program 128 is the first program of slot 1, which is empty.
    for (const Case& c :
         {Case{0, 1, true}, Case{0, 0, false}, Case{-1, 1, false}, Case{0, -1, false}, Case{128, 1, false}})
    {
        v.programIndex = c.program;
        v.groupIndex = c.group;
        EXPECT_EQ(engine->IsUpDownMixMetered(v), c.edited) << c.program << "/" << c.group;
        EXPECT_EQ(engine->IsSendLevelsMetered(v), c.edited) << c.program << "/" << c.group;
        EXPECT_FALSE(engine->IsSurroundPannerMetered(v));
        EXPECT_EQ(engine->GetMonitorTarget(v) != nullptr, c.edited) << c.program << "/" << c.group;
    }
    // With the type changed in the same slot the two answers swap, so they depend on what the slot
    // holds now and not on which slot is open.
    insert->type = EffectType::SURROUND_PANNER;
    v.programIndex = 0;
    v.groupIndex = 1;
    EXPECT_TRUE(engine->IsSurroundPannerMetered(v));
    EXPECT_FALSE(engine->IsSendLevelsMetered(v));
}

// One meter is taken from each of four arrays, at different positions. Each starts at the last
// index with a full history, so the first step has to wrap from 31 to 0.
TEST(EngineObject, MeterRingsComeBackAfter32StepsAndClearEachSlot)
{
    TestEngine engine;
    PeakMeter* meters[] = {&engine.upDownMixMeters[3], &engine.sendLevelMeters[7],
                           &engine.surroundPannerMeters[15], &engine.programSendLevelMeters[0]};
    for (PeakMeter* meter : meters)
    {
        meter->index = 31;
        for (float& slot : meter->history)
            slot = 1.0f;
    }
    engine.AdvanceMeterRings();
    for (PeakMeter* meter : meters)
    {
        EXPECT_EQ(meter->index, 0);
        EXPECT_EQ(meter->history[0], 0.0f);
        // A step clears only the slot it enters; the older peaks stay readable until the ring
        // reaches them.
        EXPECT_EQ(meter->history[1], 1.0f);
    }
    // With the step above these make 32, one full turn: each slot has been entered once and the
    // index is back at 31.
    for (int32_t i = 0; i < 31; ++i)
        engine.AdvanceMeterRings();
    for (PeakMeter* meter : meters)
    {
        EXPECT_EQ(meter->index, 31);
        for (float slot : meter->history)
            EXPECT_EQ(slot, 0.0f);
    }
}

TEST(EngineObject, TheUserInterfaceServiceIsToldOfTheEngineAndItsHost)
{
    struct Service : HeadlessEditorWindow
    {
        void AttachEngine(Engine* e) override { engine = e; }
        void ShowMainForm() override { ++shows; }
        void OnEngineRefresh() override { ++refreshes; }
        void CloseWindow() override { ++closes; }
        Engine* engine = nullptr;
        int32_t shows = 0, refreshes = 0, closes = 0;
    };
    TestEngine engine;
    engine.DetachUiService(true); // nothing attached: nothing happens
    Service service;
    engine.AttachUiService(&service);
    EXPECT_EQ(service.engine, &engine);
    EXPECT_EQ(service.shows, 1);
    EXPECT_EQ(service.refreshes, 0);
    EXPECT_EQ(service.GetProcessor(), nullptr);
    EXPECT_EQ(engine.GetUiService(), &service);
    engine.RequestRefresh();
    EXPECT_EQ(service.refreshes, 1);
    // The argument decides whether the window is closed as well. In both cases the engine forgets
    // the service, so no later refresh can reach it.
    engine.DetachUiService(false);
    EXPECT_EQ(service.closes, 0);
    EXPECT_EQ(engine.GetUiService(), nullptr);
    engine.AttachUiService(&service);
    engine.DetachUiService(true);
    EXPECT_EQ(service.closes, 1);
    engine.RequestRefresh(); // no service: remembered
    EXPECT_TRUE(engine.refreshPending);
}

TEST_F(EngineFixture, DestroyingAnEngineWhoseHostStoppedRendersTheFadesItself)
{
    Program* program = MakeProgram();
    // The sample is long so that both notes are still sounding when the engine is destroyed.
    AddZone(*program, MakeSample(200000));
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}});
    ASSERT_EQ(ActiveVoices(), 2);
    const auto before = std::chrono::steady_clock::now();
    engine.reset(); // no host block comes: 250 ms, then the fades render privately
    const auto took = std::chrono::steady_clock::now() - before;
    // The lower bound leaves 10 ms of slack under the 250 ms wait. The upper one shows that
    // destruction ends soon after, instead of waiting for a host that has stopped.
    EXPECT_GE(took, std::chrono::milliseconds(240));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(EngineFixture, ASuspendWaitsForTheHostToRenderTheFade)
{
    Program* program = MakeProgram();
    AddZone(*program, MakeSample(200000));
    Block(64, {{0, 0x90, 60, 100}});
    ASSERT_EQ(ActiveVoices(), 1);
    std::atomic<bool> done{false};
    // Suspend blocks until the fade has been rendered, so it runs on a thread of its own while
    // this one plays the host and goes on delivering blocks. On a single thread nothing would
    // render the fade it waits for.
    std::thread editor(
        [&]
        {
            engine->Suspend(false);
            done = true;
        });
    // The loop ends as soon as Suspend has returned and gives up after 200 blocks.
    for (int32_t i = 0; i < 200 && !done; ++i)
    {
        Block(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    editor.join();
    EXPECT_TRUE(engine->suspended.load());
    EXPECT_EQ(ActiveVoices(), 0);
    Block(256, {{0, 0x90, 60, 100}});
    EXPECT_EQ(ActiveVoices(), 0) << "MIDI is dropped while suspended";
    // The suspend count goes from 1 to 2 here, so it takes two resumes to start the engine again.
    engine->Suspend(false); // nested: only counts
    engine->Resume();
    EXPECT_TRUE(engine->suspended.load());
    engine->Resume();
    EXPECT_FALSE(engine->suspended.load());
    engine->Resume(); // without a suspend: stays at 0
    EXPECT_EQ(engine->suspendCount.load(), 0);
}

} // namespace
