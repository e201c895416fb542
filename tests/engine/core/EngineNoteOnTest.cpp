// Note-on: ranges, zone lists, the pool limit, group channels, scripts that
// ignore, notes without key, and the voice set-up (crossfades, note-time
// modulation, key tracking, reverse play, start position, first loop).

#include "tests/engine/core/EngineFixture.h"

#include <cmath>

namespace
{

using enginetest::EngineFixture;
using enginetest::FakeScripts;

// Each test starts with one program in slot 0 and a sample of 100000 frames, and adds the zones it
// needs itself.
class NoteOn : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        program = MakeProgram(0);
        sample = MakeSample(100000);
    }
    // The voices of the active list, oldest first.
    std::vector<Voice*> Voices() const
    {
        std::vector<Voice*> out;
        for (Voice* v = engine->voices.first; v != nullptr; v = v->next)
            out.push_back(v);
        return out;
    }
    // A note event as a script makes it (no key, no velocity allowed).
    EventRecord* ScriptNote(int16_t note, int16_t velocity)
    {
        // Stands in for a note-on from MIDI: the record joins the engine's list, and ProcessEvents
        // turns it into voices. The callers hold the engine lock around both steps.
        EventRecord* e = engine->NewNoteEvent();
        e->programIndex = 0;
        e->channel = 0;
        e->note = note;
        e->velocity = velocity;
        e->id = engine->NewEventId();
        e->scriptSlot = 0;
        return e;
    }

    Program* program = nullptr;
    Sample* sample = nullptr;
};

TEST_F(NoteOn, ProgramRangesGateTheNote)
{
    // The zone covers all keys, so a refused note can only be the program's doing.
    AddZone(*program, sample, 0, 127);
    program->lowKey = 48;
    program->highKey = 72;
    program->lowVelocity = 20;
    program->highVelocity = 100;
    struct Case
    {
        uint8_t key, velocity;
        int32_t voices;
    };
    // Both ends of a range belong to it: key 48 and velocity 100 sound, while 47 and 101 do not.
    for (const Case& c : {Case{47, 60, 0}, Case{73, 60, 0}, Case{48, 60, 1}, Case{60, 19, 0},
                          Case{60, 101, 0}, Case{60, 100, 1}})
    {
        // Voices of earlier cases may still be in the list, so the difference is compared and not
        // the total.
        const int32_t before = engine->voices.count;
        Block(16, {{0, 0x90, c.key, c.velocity}});
        EXPECT_EQ(engine->voices.count - before, c.voices) << int(c.key) << "/" << int(c.velocity);
    }
}

TEST_F(NoteOn, EveryZoneOfTheKeyStartsAVoiceUntilThePoolIsExhausted)
{
    // Key 60 lies in the first three zones, so a single note event must own three voices.
    AddZone(*program, sample, 50, 70);
    AddZone(*program, sample, 60, 60);
    AddZone(*program, sample, 55, 65);
    AddZone(*program, sample, 61, 80); // not key 60
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->voices.count, 3);
    ASSERT_EQ(engine->noteEvents.count, 1);
    EXPECT_EQ(engine->noteEvents.first->voiceCount, 3);

    // Fill the pool (16 records): 13 more voices, then nothing starts and
    // nothing is stolen.
    program->voiceGroups[0].maxNumVoices = 1000;
    // Keys 50 to 54 match one zone and keys 55 to 58 match two, so the count goes 3 + 5 + 8 = 16
    // at key 58. The remaining keys already meet a full pool.
    for (uint8_t key = 50; key < 63; ++key)
        Block(16, {{0, 0x90, key, 100}});
    ASSERT_EQ(engine->voices.count, engine->voices.capacity);
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->voices.count, engine->voices.capacity);
    // The note event is still made, only without voices. None of the existing voices may be
    // fading, as a stolen one would be.
    EXPECT_EQ(engine->noteEvents.last->voiceCount, 0);
    for (Voice* v : Voices())
        EXPECT_EQ(v->fade.fadeStage, VoiceFade::STAGE_NONE);
}

TEST_F(NoteOn, AGroupListensOnItsOwnChannelOrTheSlots)
{
    AddZone(*program, sample);
    engine->rack.SetSlotMidiChannel(0, 0); // the slot hears every channel
    Group* group = program->GetGroup(0);
    struct Case
    {
        int16_t groupChannel;
        int16_t slotChannel;
        uint8_t status;
        bool sounds;
    };
    // Group channel 0 hears all channels, -1 follows the slot, and other values count from 1:
    // group channel 5 answers to status 0x94 only.
    for (const Case& c : {Case{0, 0, 0x93, true}, Case{-1, 1, 0x90, true}, Case{-1, 1, 0x91, false},
                          Case{5, 0, 0x94, true}, Case{5, 0, 0x93, false}, Case{5, 0, 0x95, false}})
    {
        group->midiChannel = c.groupChannel;
        engine->rack.SetSlotMidiChannel(0, c.slotChannel);
        const int32_t before = engine->voices.count;
        // Subtracting 0x10 turns the note-on status into the note-off of the same channel, sent 8
        // frames later in the same block.
        Block(16, {{0, c.status, 60, 100}, {8, static_cast<uint8_t>(c.status - 0x10), 60, 0}});
        EXPECT_EQ(engine->voices.count > before, c.sounds) << c.groupChannel << " " << int(c.status);
        // Lets the released voice run out, so that its end does not disturb the count of the next
        // case.
        Block(1024);
    }
}

TEST_F(NoteOn, AScriptThatIgnoresTheNoteStopsLaterScriptsAndStartsNothing)
{
    FakeScripts scripts;
    engine->SetScriptHost(&scripts);
    AddZone(*program, sample);
    program->scripts[1] = FakeScripts::Script(1);
    program->scripts[3] = FakeScripts::Script(3);
    // Only the first of the two scripts marks the note as ignored. One recorded call therefore
    // proves that the script in position 3 was skipped.
    scripts.action = [](ScriptProgram* script, ScriptCallback type, EventHeader& record)
    {
        if (type == ScriptCallback::NOTE && script == FakeScripts::Script(1))
            record.ignoredBy = 1;
    };
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->voices.count, 0);
    ASSERT_EQ(scripts.calls.size(), 1u);
    EXPECT_TRUE(scripts.heldKeys[60]) << "the key is held for the scripts all the same";
    // The host is a local object and the scripts are fakes, so the program and the engine must let
    // go of them before the test returns.
    program->scripts[1] = program->scripts[3] = nullptr;
    engine->SetScriptHost(nullptr);
}

TEST_F(NoteOn, ANoteWithoutKeyOrVelocityPlaysEveryZoneOnceAtItsOwnRoot)
{
    // Zone a spans keys 40 to 50 and the third zone 45 to 65, so they overlap. A search key by key
    // could start either of them more than once.
    Zone* a = AddZone(*program, sample, 40, 50);
    a->rootKey = 45;
    a->highVelocity = 90;
    Zone* b = AddZone(*program, sample, 60, 70);
    b->rootKey = 20; // outside its range: its low key
    AddZone(*program, sample, 45, 65)->rootKey = 50;
    GP_Lock lock(engine->engineLock);
    EventRecord* e = ScriptNote(-1, -1);
    engine->ProcessEvents(16);
    std::vector<int32_t> notes;
    for (Voice* v : Voices())
        notes.push_back(v->note);
    // The voices take the roots 45 and 50. The zone with root 20 uses its low key 60, since 20
    // lies outside its range.
    EXPECT_EQ(notes, (std::vector<int32_t>{45, 50, 60})) << "each zone once, in key order";
    EXPECT_EQ(e->voiceCount, 3);
    EXPECT_EQ(e->note, -1) << "the event keeps its own values";
    ASSERT_EQ(Voices().size(), 3u);
    // Zone a plays at its top velocity 90: crossfade-free, so its gain is 1.
    EXPECT_EQ(Voices()[0]->volume, 1.0f);
}

TEST_F(NoteOn, AKeyBeyond127FromAScriptStartsNothingAndTouchesNoKeyTable)
{
    AddZone(*program, sample);
    GP_Lock lock(engine->engineLock);
    // The tables hold keys 0 to 127, and 128 is the first beyond them. An unchanged last entry
    // shows that the high keys were not clamped to 127 either.
    const int32_t frames = engine->keyNoteFrames[127];
    ScriptNote(300, 100);
    ScriptNote(128, 100);
    engine->ProcessEvents(16);
    EXPECT_EQ(engine->voices.count, 0);
    EXPECT_EQ(engine->keyNoteFrames[127], frames);
}

TEST_F(NoteOn, KeyCrossfadesScaleTheVoiceGain)
{
    Zone* zone = AddZone(*program, sample, 60, 80);
    zone->fadeLowKey = 4;
    zone->zoneVolume = 0.5f;
    struct Case
    {
        uint8_t key;
        float gain;
    };
    // The gain rises in steps of 1 / (4 + 1): key 60 gives 1/5, key 63 gives 4/5, and from key 64
    // on it is full. The zone volume of 0.5 multiplies it, so key 60 ends at 0.1.
    for (const Case& c : {Case{60, 0.2f}, Case{61, 0.4f}, Case{63, 0.8f}, Case{64, 1.0f}, Case{70, 1.0f}})
    {
        Block(16, {{0, 0x90, c.key, 100}});
        ASSERT_NE(engine->voices.last, nullptr);
        EXPECT_NEAR(engine->voices.last->volume, c.gain * 0.5f, 1e-6) << int(c.key);
    }
    zone->fadeLowKey = 0;
    // The same rule counted from the top: (7 + 1) / (9 + 1) = 0.8, and the zone volume makes it
    // 0.4.
    zone->fadeHighVelo = 9; // velocity 120 is 7 steps below the top of 127
    Block(16, {{0, 0x90, 70, 120}});
    EXPECT_NEAR(engine->voices.last->volume, 0.5f * 8.0f / 10.0f, 1e-6);
}

TEST_F(NoteOn, NoteTimeModulationOfVolumePanAndPitch)
{
    AddZone(*program, sample);
    Group* group = program->GetGroup(0);
    ExtModEntry& volume = group->extModEntries[0];
    volume.source = static_cast<uint8_t>(ModSource::RELEASE_VELOCITY); // not refreshed at note-on
    volume.target = ModTargetId::VOLUME;
    volume.intensity = 0.5f;
    // The source is not refreshed at note-on, so this value stays in place and the expected gain
    // is exact: at value 0 the full intensity of 0.5 is taken off.
    volume.value = 0.0f;
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_NEAR(engine->voices.last->volume, 0.125f, 1e-6) << "(1 - 0.5)^3";

    // A target of 0 switches the entry off, so it does not affect the later notes. The pitch entry
    // is switched off the same way below.
    volume.target = 0;
    ExtModEntry& pitch = group->extModEntries[1];
    pitch.source = static_cast<uint8_t>(ModSource::KEY_POS);
    pitch.target = ModTargetId::PITCH;
    pitch.intensity = 1.0f;
    pitch.bipolar = 1;
    Block(16, {{0, 0x90, 72, 100}}); // key position (72 - 60) / 12 = 1: one octave
    EXPECT_NEAR(engine->voices.last->tune, 2.0f, 1e-5);
    pitch.bipolar = 0; // the series form agrees closely
    // Key position (66 - 60) / 12 = 0.5 is half an octave, a ratio of the square root of 2. The
    // tolerance is wider here because a series approximates the power.
    Block(16, {{0, 0x90, 66, 100}});
    EXPECT_NEAR(engine->voices.last->tune, std::sqrt(2.0f), 1e-4);

    pitch.target = 0;
    ExtModEntry& pan = group->extModEntries[2];
    pan.source = static_cast<uint8_t>(ModSource::VELOCITY);
    pan.target = ModTargetId::PAN;
    pan.intensity = 1.0f;
    Block(16, {{0, 0x90, 60, 127}}); // full velocity, full intensity: hard right
    EXPECT_NEAR(engine->voices.last->pan, 1.0f, 1e-6);
}

TEST_F(NoteOn, KeyTrackingAndThePitchEstimate)
{
    // The tone frequency follows the key alone, whatever the root key.
    Zone* zone = AddZone(*program, sample);
    zone->rootKey = 60;
    // The zone's tune multiplies the key ratio in the estimate, 2 * 1.5 = 3, but stays out of the
    // key ratio and the tone frequency.
    zone->zoneTune = 1.5f;
    Block(16, {{0, 0x90, 72, 100}});
    EXPECT_NEAR(engine->voices.last->keyTrackRatio, 2.0f, 1e-6);
    EXPECT_NEAR(engine->voices.last->pitchEstimate, 3.0f, 1e-5);
    // Key 72 is three semitones above key 69 at 440 Hz: 440 * 2^(3/12) = 523.2511.
    EXPECT_NEAR(engine->voices.last->toneFrequency, 523.2511f, 1e-3);
    Block(16, {{0, 0x90, 81, 100}});
    EXPECT_FLOAT_EQ(engine->voices.last->toneFrequency, 880.0f);
    // Without key tracking the key no longer matters: the ratio is 1 and the tone stays at 440 Hz
    // even for key 48.
    program->GetGroup(0)->keyTracking = 0;
    Block(16, {{0, 0x90, 48, 100}});
    EXPECT_EQ(engine->voices.last->keyTrackRatio, 1.0f);
    EXPECT_EQ(engine->voices.last->toneFrequency, 440.0f);
}

TEST_F(NoteOn, AReverseSamplerGroupPlaysFromTheEndBackwards)
{
    // A ramp: frame i holds i / 1000.
    std::vector<float> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1000.0f;
    const auto file = dir.WriteFile("ramp.wav", enginetest::FloatWav(ramp, RATE));
    Path path;
    path.ParseNative(file.string().c_str());
    AddZone(*program, engine->AcquireSample(path, 0))->sampleEnd = -100; // plays up to frame 899
    program->GetGroup(0)->reverse = 1;
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->voices.last->direction, -1);
    // A negative end counts back from the sample's length: 1000 - 100 = 900 frames, the last being
    // frame 899. Fifteen frames later the voice has reached 884, which also shows that it moves
    // one frame at a time.
    EXPECT_NEAR(left[0], 0.899f, 1e-6);
    EXPECT_NEAR(left[15], 0.884f, 1e-6);

    program->GetGroup(0)->playback.mode = static_cast<int32_t>(PlaybackModeId::TIME_MACHINE);
    Block(16, {{0, 0x90, 62, 100}});
    EXPECT_EQ(engine->voices.last->direction, 1) << "reverse applies to the sampler only";
}

TEST_F(NoteOn, TheStartPositionAndTheFirstLoop)
{
    Zone* zone = AddZone(*program, sample);
    program->GetGroup(0)->keyTracking = 0; // every key plays at the sample's rate
    zone->sampleStart = 1000;
    // Loop 0 is off, so the voice has to pick loop 1 as its first loop.
    zone->loops[0].mode = 0;
    zone->loops[1].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    zone->loops[1].loopStart = 5000;
    zone->loops[1].loopLength = 2;
    zone->loops[1].loopCount = 3;
    zone->loops[1].changed = 1;
    EventRecord* e = nullptr;
    {
        GP_Lock lock(engine->engineLock);
        e = ScriptNote(60, 100);
        // The event's offset adds to the zone's start: 1000 + 250 = 1250. No audio is rendered in
        // this step, so the voice still stands at that position.
        e->startOffset = 250;
        engine->ProcessEvents(16);
    }
    Voice* v = engine->voices.last;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->position, 1250);
    EXPECT_EQ(zone->sampleStart, 1000) << "the event's offset does not stay in the zone";
    EXPECT_EQ(v->loopIndex, 1);
    EXPECT_EQ(v->loopStart, 5000);
    EXPECT_EQ(v->loopLength, 4) << "a loop is at least 4 frames";
    EXPECT_EQ(v->loopRepeatsLeft, 3);
    EXPECT_EQ(zone->loops[1].changed, 0);

    // Half of 100000 frames plus the zone's start puts the voice at 51000, far behind the loop at
    // 5000.
    program->GetGroup(0)->playPosOffset.offset = 0.5f; // half the sample later
    Block(16, {{0, 0x90, 61, 100}});
    // The voice starts beyond its loop, which pulls it back by a loop length
    // per pass; after the three passes it plays on from where the last pass
    // began (two passes back), 16 frames in this block.
    EXPECT_EQ(engine->voices.last->position, 1000 + 50000 - 2 * 4 + 16) << "after the block's 16 frames";

    zone->loops[1].loopStart = 99990; // beyond the playable end: no loop
    // The playable end is now 100000 - 20 = 99980, which the loop start of 99990 exceeds. A loop
    // index of 8 means that the voice has no loop.
    zone->sampleEnd = -20;
    Block(16, {{0, 0x90, 62, 100}});
    EXPECT_EQ(engine->voices.last->loopIndex, 8);
}

TEST_F(NoteOn, AZoneWithoutLoadedDataStartsNoVoice)
{
    Sample empty; // no data, not purged
    // A length is set so that the missing data, and not an empty range, is what keeps the voice
    // from starting.
    empty.frameCount = 1000;
    AddZone(*program, &empty);
    Block(16, {{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->voices.count, 0);
    EXPECT_EQ(engine->noteEvents.first->voiceCount, 0);
    program->GetZone(0)->sample = nullptr; // not the pool's: the zone lets go before it goes
}

} // namespace
