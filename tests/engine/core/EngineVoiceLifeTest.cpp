// The voice life cycle: release at the note-off frame, loops that play on,
// release velocity, note events that end with their voices, stream slots,
// the slot counts and events, processor-load throttling, and the controller
// handling that feeds note-time modulation.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using enginetest::EngineFixture;

// One program in slot 0 with one zone over a 200000-frame sample that renders at a steady 0.5, far
// longer than a single note sounds in these tests. A voice therefore ends by a release or a fade,
// unless a test swaps in a shorter sample.
class VoiceLife : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        program = MakeProgram(0);
        zone = AddZone(*program, MakeSample(200000));
    }
    void TearDown() override
    {
        // The settings are reached through a static call and outlive the fixture's engine, so a
        // threshold set by one test would carry over into the next. A freshly constructed
        // SettingsValues supplies the default.
        Settings::Values().cpuThrottleThreshold = SettingsValues{}.cpuThrottleThreshold;
        EngineFixture::TearDown();
    }
    // Null for no voice and for several alike, so asserting it non-null also proves that exactly
    // one voice is playing.
    Voice* Only() const { return engine->voices.count == 1 ? engine->voices.first : nullptr; }

    Program* program = nullptr;
    Zone* zone = nullptr;
};

TEST_F(VoiceLife, ANoteOffFadesTheVoiceAtItsFrameUnlessALoopPlaysOn)
{
    Block(64, {{0, 0x90, 60, 100}});
    const size_t start = left.size();
    Block(1024, {{300, 0x80, 60, 0}});
    // Frame 299 is the last one before the note-off at 300 and still has the full level. If 220
    // frames are half the fade, it lasts about 440, so frame 445 after the note-off lies past its
    // end and the voice has left the list within the same block.
    EXPECT_EQ(left[start + 299], 0.5f);
    EXPECT_LT(left[start + 300 + 220], 0.26f);
    EXPECT_GT(left[start + 300 + 220], 0.24f) << "half way through a 10 ms fade";
    EXPECT_EQ(left[start + 300 + 445], 0.0f);
    EXPECT_EQ(engine->voices.count, 0);
    Block(16); // the released note's record goes at the next pass
    EXPECT_EQ(engine->noteEvents.count, 0);

    struct Case
    {
        LoopMode mode;
        int32_t count;
        bool playsOn;
    };
    // Of these, the one-shot alone ignores the note-off; an UNTIL_END loop fades whether its count
    // is 0 or 2. Each case renders only 128 frames, less than a fade, so a released voice is still
    // listed when its stage is read.
    for (const Case& c : {Case{LoopMode::ONESHOT, 0, true}, Case{LoopMode::UNTIL_END, 0, false},
                          Case{LoopMode::UNTIL_END, 2, false}, Case{LoopMode::UNTIL_RELEASE, 0, false}})
    {
        zone->loops[0].mode = static_cast<uint8_t>(c.mode);
        zone->loops[0].loopCount = c.count;
        zone->loops[0].loopStart = 100;
        zone->loops[0].loopLength = 1000;
        Block(64, {{0, 0x90, 60, 100}});
        Block(64, {{10, 0x80, 60, 0}});
        ASSERT_NE(Only(), nullptr);
        EXPECT_EQ(Only()->fade.fadeStage == VoiceFade::STAGE_NONE, c.playsOn) << static_cast<int>(c.mode);
        engine->ReleaseAllVoices();
        Block(1024);
    }
}

TEST_F(VoiceLife, AReleaseBeforeTheVoiceSoundsIsTakenAtItsFirstFrame)
{
    // The steps of a block are run by hand, under the engine lock, because the release has to be
    // placed between the event pass that starts the voice and the render.
    GP_Lock lock(engine->engineLock);
    engine->HandleMidiInput(0x90, 60, 100, 0, 500);
    engine->QueueControllerEvents();
    engine->RunMultiScripts(1024);
    engine->ProcessEvents(1024);
    Voice* v = Only();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->startDelay, 500);
    // A release that a script placed before the note's start.
    ReleaseRecord* early = engine->NewReleaseRecord();
    // Time 100 lies before the voice's start at 500. The second event pass must hold the release
    // as pending at frame 500 instead of dropping it or fading a voice that has not begun.
    early->noteEvent = engine->noteEvents.first;
    early->key = 60;
    early->time = 100;
    engine->ProcessEvents(1024);
    EXPECT_EQ(v->releasePending, 1);
    EXPECT_EQ(v->releaseFrame, 500);
    float out[1024];
    float* table[32] = {out};
    engine->RenderBlock(table, 0, 1024, 1);
    EXPECT_EQ(out[499], 0.0f);
    EXPECT_EQ(out[500], 0.5f) << "the voice sounds from its first frame and fades from there";
    EXPECT_LT(out[700], 0.5f);
    // The fade starts at 500 and takes about 440 frames, so it is over by frame 1000 and the voice
    // is gone after this one render.
    EXPECT_EQ(out[1000], 0.0f);
    EXPECT_EQ(engine->voices.count, 0);
}

TEST_F(VoiceLife, ReleaseVelocityFeedsItsTableClamped)
{
    ExtModEntry& route = program->GetGroup(0)->extModEntries[0];
    route.source = static_cast<uint8_t>(ModSource::RELEASE_VELOCITY);
    route.target = ModTargetId::VOLUME;
    float curve[128];
    // Entry i holds i / 1000, so the route's value tells which entry was read: velocity 200 reads
    // entry 127 (0.127), -5 reads entry 0, and 64 reads its own entry (0.064).
    for (int32_t i = 0; i < 128; ++i)
        curve[i] = static_cast<float>(i) / 1000.0f;
    route.SetCurve(curve);
    for (auto [velocity, expected] : {std::pair{200, 0.127f}, std::pair{-5, 0.0f}, std::pair{64, 0.064f}})
    {
        Block(64, {{0, 0x90, 60, 100}});
        {
            GP_Lock lock(engine->engineLock);
            // The record is made directly because a MIDI data byte cannot carry 200 or -5. It is
            // tied to the newest note, the one the block above started.
            ReleaseRecord* r = engine->NewReleaseRecord();
            r->noteEvent = engine->noteEvents.last;
            r->key = 60;
            r->velocity = static_cast<int16_t>(velocity);
        }
        Block(64);
        EXPECT_EQ(route.value, expected) << velocity;
        Block(1024);
    }
    // With no curve the value is the velocity's share of full scale, so 127 gives exactly 1.
    route.SetCurve(nullptr);
    Block(64, {{0, 0x90, 60, 100}});
    Block(64, {{0, 0x80, 60, 127}});
    EXPECT_EQ(route.value, 1.0f);
}

TEST_F(VoiceLife, NotesWhoseOneShotsEndWhileHeldLeaveNoRecordBehind)
{
    zone->sample = MakeSample(32); // a short one-shot
    // The voice ends before its note-off arrives, so the note's record must go although no voice
    // is left to release. One record left behind per round would add up to 10000.
    for (int32_t i = 0; i < 10000; ++i)
    {
        Block(64, {{0, 0x90, 60, 100}}); // the voice ends inside this block
        Block(16, {{0, 0x80, 60, 0}});
    }
    Block(16);
    EXPECT_EQ(engine->noteEvents.count, 0);
    EXPECT_EQ(engine->voices.count, 0);
    const size_t start = left.size();
    Block(64, {{0, 0x90, 60, 100}});
    EXPECT_EQ(left[start + 10], 0.5f) << "a later note still sounds";
}

TEST_F(VoiceLife, AVoiceWhoseNoteWasRemovedDoesNotTouchTheRecordsNextOwner)
{
    Block(64, {{0, 0x90, 60, 100}});
    Voice* v = Only();
    ASSERT_NE(v, nullptr);
    EventRecord* old = v->event;
    {
        GP_Lock lock(engine->engineLock);
        engine->RemoveSlotEvents(0);
        // The removed note's record is handed out again while the old voice still points at it.
        // The fresh id and the count of 5 stand for a new owner that has nothing to do with that
        // voice.
        EventRecord* next = engine->NewNoteEvent(); // takes the same record again
        ASSERT_EQ(next, old);
        next->id = engine->NewEventId();
        next->programIndex = 0;
        next->voiceCount = 5;
        next->processed = 1;
        next->holdCount = 1;
        v->FadeOut(0, 1.0f, true);
    }
    EXPECT_EQ(old->flags & EVENT_ENDING, 0);
    // The old voice dies in this block. If it still counted itself off the record, the new owner's
    // 5 would become 4.
    Block(256);
    EXPECT_EQ(engine->voices.count, 0);
    EXPECT_EQ(old->voiceCount, 5) << "the new owner's count is its own";
    EXPECT_EQ(old->free, 0);
    GP_Lock lock(engine->engineLock);
    // No real note stands behind this record, so the test gives it back itself.
    engine->noteEvents.Release(old);
}

TEST_F(VoiceLife, CountsAndFadeEventsFollowTheVoices)
{
    // A wait of 0 only polls: true means the event is set, which is its state while the slot, or
    // the whole engine, has no voice.
    GP_Event& slotDone = engine->rack.GetContainer(0)->bus.fadeDoneEvent;
    EXPECT_TRUE(slotDone.WaitTimeout(0));
    EXPECT_TRUE(engine->fadeDoneEvent.WaitTimeout(0));
    Block(64, {{0, 0x90, 60, 100}});
    EXPECT_FALSE(slotDone.WaitTimeout(0)) << "the slot's first voice resets its event";
    EXPECT_FALSE(engine->fadeDoneEvent.WaitTimeout(0));
    slotDone.Set(); // a second voice does not touch it
    Block(64, {{0, 0x90, 62, 100}});
    EXPECT_TRUE(slotDone.WaitTimeout(0));
    // Cleared by hand again, so that finding it set at the end proves the last voice's end has set
    // it.
    slotDone.Reset();
    EXPECT_EQ(engine->activeVoiceCount, 2);
    EXPECT_EQ(engine->slotActiveVoices[0], 2);
    EXPECT_EQ(engine->programActiveVoices[0], 2);
    EXPECT_EQ(program->voiceCount, 2);
    EXPECT_EQ(program->GetGroup(0)->voiceCount, 2);
    EXPECT_EQ(SamplePool::PlayingVoices(zone->sample), 2);

    engine->ReleaseAllVoices();
    Block(1024);
    EXPECT_EQ(engine->activeVoiceCount, 0);
    EXPECT_EQ(engine->slotActiveVoices[0], 0);
    EXPECT_EQ(program->voiceCount, 0);
    EXPECT_EQ(program->GetGroup(0)->voiceCount, 0);
    EXPECT_EQ(SamplePool::PlayingVoices(zone->sample), 0);
    EXPECT_TRUE(slotDone.WaitTimeout(0));
    EXPECT_TRUE(engine->fadeDoneEvent.WaitTimeout(0));
}

TEST_F(VoiceLife, StreamSlotsAreTakenPerChannelOrNotAtAll)
{
    engine->streaming = true;
    engine->AllocateStreamingMemory(false);
    ASSERT_EQ(engine->streamSlotTotal, 640);
    Sample stereo;
    stereo.frameCount = 100000;
    stereo.channelCount = 2;
    stereo.storageFormat = static_cast<int32_t>(SampleFormat::INT16);
    // Marks every slot but one as taken; it sets bits and clears none. Slot s is bit s & 31 of
    // word s >> 5, so slot 17 is bit 17 of word 0 and slot 40 is bit 8 of word 1.
    auto fill = [&](int32_t except)
    {
        for (int32_t s = 0; s < 640; ++s)
            if (s != except)
                engine->streamSlotMap[s >> 5] |= 1u << (s & 31);
    };
    fill(17); // one slot free
    uint32_t before[128];
    std::memcpy(before, engine->streamSlotMap, sizeof(before));
    Voice v;
    v.sample = &stereo;
    // A stereo voice needs two slots and one is free. The attempt must fail as a whole and hand
    // back the slot it may have found, or the map would lose it for good.
    EXPECT_FALSE(engine->AllocateStreamSlots(v));
    EXPECT_EQ(std::memcmp(before, engine->streamSlotMap, sizeof(before)), 0) << "no slot stays taken";

    std::memset(engine->streamSlotMap, 0, sizeof(engine->streamSlotMap));
    for (int32_t s = 3; s < 10; ++s)
        engine->streamSlotMap[0] |= 1u << s;
    // Slots 3 to 9 are taken, so a search from 3 finds 10. The next start is the old one plus one,
    // 4, and not the slot after the one found.
    engine->nextStreamSlot = 3;
    Voice mono;
    stereo.channelCount = 1;
    mono.sample = &stereo;
    ASSERT_TRUE(engine->AllocateStreamSlots(mono));
    EXPECT_EQ(mono.streamSlots[0], 10);
    EXPECT_EQ(engine->nextStreamSlot, 4) << "the next search starts after the old start";
    EXPECT_EQ(mono.streamSlotBuffers[0], engine->StreamSlotData(10));
    // A mono INT16 frame takes 2 bytes, so a slot of 98304 bytes holds 49152 frames.
    EXPECT_EQ(mono.streamRingFrames, 98304 / 2);
    EXPECT_EQ(mono.streamBusy, 1);
}

TEST_F(VoiceLife, ThrottlingStealsWhileTheSmoothedLoadIsAboveTheThreshold)
{
    Settings::Values().cpuThrottleThreshold = 80;
    engine->load = 90;
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {0, 0x90, 64, 100}});
    // The block that started the notes already ran with the load at 90, so the smoothing is put
    // back to 0 to give the series below a known start.
    engine->smoothedLoad = 0.0f;
    auto fading = [&]
    {
        int32_t n = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            n += v->fade.fadeStage == VoiceFade::STAGE_FADING_OUT;
        return n;
    };
    // Each block moves the smoothed value half way to the load of 90: 0, 45, 67.5, 78.75. All of
    // these stay under the threshold of 80, so no voice is taken yet.
    const float expected[] = {45.0f, 67.5f, 78.75f};
    for (float e : expected)
    {
        Block(16);
        EXPECT_FLOAT_EQ(engine->smoothedLoad, e);
        EXPECT_EQ(fading(), 0);
    }
    Block(16); // 84.375: one voice goes and the value restarts below the load
    EXPECT_EQ(fading(), 1);
    // 85.5 is 95 % of the load of 90. It is still above 80, so the next block, at (85.5 + 90) / 2
    // = 87.75, takes another voice at once.
    EXPECT_FLOAT_EQ(engine->smoothedLoad, 85.5f);
    Block(16); // 87.75: another
    EXPECT_EQ(fading(), 2);

    engine->ReleaseAllVoices();
    Block(1024);
    struct Case
    {
        int32_t threshold;
        bool offline;
    };
    // Neither case may steal: a load of 100 is never above a threshold of 100, and offline
    // rendering does not throttle even far above 80. Twenty blocks are ample for the smoothing to
    // come close to 100.
    for (const Case& c : {Case{100, false}, Case{80, true}})
    {
        Settings::Values().cpuThrottleThreshold = c.threshold;
        engine->SetOfflineMode(c.offline);
        engine->load = 100;
        Block(16, {{0, 0x90, 60, 100}});
        for (int32_t i = 0; i < 20; ++i)
            Block(16);
        EXPECT_EQ(fading(), 0) << c.threshold << " " << c.offline;
        engine->SetOfflineMode(false);
        engine->ReleaseAllVoices();
        Block(1024);
    }
}

TEST_F(VoiceLife, AnOverloadReportFadesEveryVoiceOnlyFrom90Up)
{
    Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 62, 100}});
    Settings::Values().cpuThrottleThreshold = 89;
    // Called directly, with no load set: here the threshold alone decides, and 90 itself already
    // counts.
    engine->ReleaseVoicesForThrottle();
    EXPECT_EQ(engine->voices.first->fade.fadeStage, VoiceFade::STAGE_NONE);
    Settings::Values().cpuThrottleThreshold = 90;
    engine->ReleaseVoicesForThrottle();
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
    {
        EXPECT_EQ(v->fade.fadeStage, VoiceFade::STAGE_FADING_OUT);
        EXPECT_EQ(v->fade.fadeTime, 10.0f);
    }
}

TEST_F(VoiceLife, OverloadReportsWhileAnEditorRebuildsTheVoicePoolFadeWholeLists)
{
    // The host answers an overload report before each block (outside the
    // block's engine lock, as the host interface does) while an editor
    // changes the polyphony, which rebuilds the voice pool and ends the
    // voices beyond its new size.
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    std::thread host(
        [&]
        {
            // The flag is read between blocks only, so a block once begun is finished before the
            // thread ends.
            for (int32_t block = 0; !stop.load(); ++block)
            {
                engine->ReleaseVoicesForThrottle();
                const auto key = static_cast<uint8_t>(40 + block % 40);
                Block(64, {{0, 0x90, key, 100}, {0, 0x90, static_cast<uint8_t>(key + 1), 100}});
                ++blocks;
            }
        });
    for (int32_t round = 0; round < 60; ++round)
    {
        {
            GP_Lock lock(engine->engineLock);
            // Alternates between a large and a small pool, so every second round cuts voices off.
            // The lock covers this write alone and is released before UpdateVoiceCount is called.
            // Round 59 is the last and leaves the limit at 4.
            program->voiceGroups[0].maxNumVoices = round % 2 == 0 ? 64 : 4;
        }
        engine->UpdateVoiceCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    // The list may be walked only once the host thread has ended. Keep ASSERT macros out of the
    // stretch between the thread's start and this join: a failed one returns from the test, and
    // destroying a joinable std::thread terminates the process.
    host.join();
    EXPECT_GT(blocks.load(), 0);
    GP_Lock lock(engine->engineLock);
    int32_t listed = 0;
    for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
    {
        ASSERT_LT(v->index, engine->voiceCount) << "a voice outside the pool";
        ++listed;
    }
    // Walking the links must meet as many voices as the list counts; a voice lost or linked twice
    // during a rebuild would make the two differ.
    EXPECT_EQ(listed, engine->voices.count);
}

class Controllers : public VoiceLife
{
protected:
    // Takes the group's next unused route on each call. The value of -1 marks a route not yet fed,
    // since no controller value from 0 to 127 gives it.
    ExtModEntry& Route(ModSource source, uint8_t cc = 0)
    {
        ExtModEntry& route = program->GetGroup(0)->extModEntries[next++];
        route.source = static_cast<uint8_t>(source);
        route.ccNumber = cc;
        route.value = -1.0f;
        return route;
    }
    int32_t next = 0;
};

TEST_F(Controllers, PitchBendPressureAndControllersFeedTheirRoutes)
{
    ExtModEntry& bend = Route(ModSource::PITCH_BEND);
    ExtModEntry& bendCurve = Route(ModSource::PITCH_BEND);
    ExtModEntry& pressure = Route(ModSource::MONO_AFTERTOUCH);
    ExtModEntry& cc1 = Route(ModSource::MIDI_CC, 1);
    ExtModEntry& cc2 = Route(ModSource::MIDI_CC, 2);
    float curve[128];
    for (int32_t i = 0; i < 128; ++i)
        curve[i] = static_cast<float>(i);
    bendCurve.SetCurve(curve);

    Block(16, {{0, 0xE0, 127, 127}, {0, 0xD0, 100, 0}, {0, 0xB0, 1, 127}});
    // The two data bytes make 127 x 128 + 127 = 16383, and less the centre of 8192 that is 8191,
    // so full bend stays just below 1.
    EXPECT_FLOAT_EQ(bend.value, 8191.0f / 8192.0f);
    EXPECT_NEAR(bendCurve.value, 127.0f, 1e-4) << "the top entry, no step beyond it";
    EXPECT_FLOAT_EQ(pressure.value, 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(cc1.value, 1.0f);
    EXPECT_EQ(cc2.value, -1.0f) << "another controller";
    EXPECT_EQ(engine->channelState[0].pitchBend, 8191);
    EXPECT_EQ(engine->ccValue[0][1], 127);

    Block(16, {{0, 0xE0, 64, 64}}); // w = 64 x 128 + 64: half way from entry 64 to 65
    EXPECT_FLOAT_EQ(bendCurve.value, 64.5f);
    // 64 x 128 + 0 = 8192 is the centre, which gives exactly 0.
    Block(16, {{0, 0xE0, 0, 64}});
    EXPECT_FLOAT_EQ(bend.value, 0.0f);
}

TEST_F(Controllers, TheSustainPedalCanStayOutOfModulation)
{
    ExtModEntry& pedal = Route(ModSource::MIDI_CC, 64);
    program->cc64Mode = static_cast<uint16_t>(Cc64Mode::SUSTAIN_WITHOUT_CONTROLLER);
    Block(16, {{0, 0xB0, 64, 127}});
    // Still the mark set by Route: in this mode the pedal does not reach the route, though its
    // value is stored.
    EXPECT_EQ(pedal.value, -1.0f);
    EXPECT_EQ(engine->ccValue[0][64], 127) << "the value is kept all the same";
    program->cc64Mode = static_cast<uint16_t>(Cc64Mode::CONTROLLER_ONLY);
    Block(16, {{0, 0xB0, 64, 0}});
    EXPECT_EQ(pedal.value, 0.0f);
}

TEST_F(Controllers, ScriptMadeControllerNumbersBeyondTheTableAreNotStored)
{
    GP_Lock lock(engine->engineLock);
    ControllerRecord* r = engine->NewControllerRecord();
    r->programIndex = 0;
    r->channel = 0;
    r->status = 0xB0;
    // No MIDI data byte reaches 300, so the record is made directly. With 128 controllers a
    // channel, 300 = 2 x 128 + 44 would fall on channel 2's controller 44.
    r->data1 = 300;
    r->data2 = 5;
    const uint8_t before = engine->ccValue[2][44]; // where 300 would land past channel 0's row
    engine->ProcessEvents(16);
    EXPECT_EQ(engine->ccValue[2][44], before);
    // The record is used up even though its value is not stored.
    EXPECT_EQ(engine->controllerRecords.count, 0);
}

} // namespace
