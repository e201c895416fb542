// Event processing: the per-block MIDI pass and the per-sub-block schedule,
// its order at equal times, records made during the pass, RPN null, the echo
// to the host's MIDI output and all-notes-off.

#include "tests/engine/core/EngineFixture.h"

namespace
{

using enginetest::EngineFixture;
using enginetest::FakeScripts;

// Feeds MIDI and hand-made records to a real engine and checks which script callbacks, voices,
// keyboard marks and echoed MIDI come out. Tests that look between the stages hold the engine lock
// and call them in order: input, QueueControllerEvents, RunMultiScripts, ProcessEvents, then
// RenderBlock where sound matters. Elsewhere Block runs that sequence in sub-blocks of at most
// 1024 frames. The first fixture puts a fake script into a program to log callbacks; the second
// loads two programs that differ in keys, level and channel, so the output level tells whose notes
// still sound.
class Events : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->SetScriptHost(&scripts);
        program = MakeProgram(0);
        program->scripts[0] = FakeScripts::Script(0);
        // 100000 frames last over two seconds at 44100 Hz, so in these tests a voice ends because
        // it was released, not because its sample ran out.
        AddZone(*program, MakeSample(100000));
    }
    void TearDown() override
    {
        // The slot holds the address of a static token, not a real script program, so it is
        // emptied before the base class runs its last block.
        program->scripts[0] = nullptr;
        EngineFixture::TearDown();
        // The engine belongs to the base class and outlives the scripts member, so it has to let
        // go of the host before that member is destroyed.
        engine->SetScriptHost(nullptr);
    }
    // The order in which the script saw callbacks: type and the record's id.
    std::vector<std::pair<ScriptCallback, uint32_t>> Seen() const
    {
        std::vector<std::pair<ScriptCallback, uint32_t>> out;
        for (const FakeScripts::Call& c : scripts.calls)
            out.emplace_back(c.type, c.id);
        return out;
    }
    // Voices of a key and whether they are fading out.
    int32_t Voices(int32_t key, bool fading) const
    {
        int32_t n = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->note == key && (v->fade.fadeStage == VoiceFade::STAGE_FADING_OUT) == fading)
                ++n;
        return n;
    }

    FakeScripts scripts;
    Program* program = nullptr;
};

TEST_F(Events, ANoteLateInALongBlockStartsInTheSubBlockItFallsIn)
{
    GP_Lock lock(engine->engineLock);
    // Offset 1500 lies past the first sub-block of 1024 frames and inside the second.
    engine->HandleMidiInput(0x90, 60, 100, 0, 1500);
    engine->QueueControllerEvents();
    engine->RunMultiScripts(2048);
    ASSERT_EQ(engine->noteEvents.count, 1);
    EventRecord* event = engine->noteEvents.first;
    EXPECT_EQ(event->time, 1500);

    float out[1024];
    // Both host channels write to the same array, so the 0.5 expected below is the level of one
    // channel, not the sum of two.
    float* table[32] = {out, out};
    engine->ProcessEvents(1024);
    // A record that is not yet due stays queued and its time moves to the next sub-block's start:
    // 1500 - 1024 = 476.
    EXPECT_EQ(event->time, 476);
    EXPECT_EQ(engine->voices.count, 0);
    engine->RenderBlock(table, 0, 1024, 1);
    engine->ProcessEvents(1024);
    ASSERT_EQ(engine->voices.count, 1);
    // The voice is created at the start of the sub-block and waits out the remaining 476 frames
    // itself, so frame 475 is silent and frame 476 is the first to sound.
    EXPECT_EQ(engine->voices.first->startDelay, 476);
    engine->RenderBlock(table, 0, 1024, 1);
    EXPECT_EQ(out[475], 0.0f);
    EXPECT_EQ(out[476], 0.5f);
}

TEST_F(Events, AtOneOffsetTheOrderIsResumeUiControllerReleaseNoteAndNewestFirst)
{
    Block(64, {{10, 0x90, 60, 100}});
    ASSERT_EQ(Voices(60, false), 1);
    // Just one note is queued here, so the first record is the one the later note-off must find.
    const uint32_t oldId = engine->noteEvents.first->id;
    // Drops the callback of the first note, so that the five calls counted below all belong to the
    // second block.
    scripts.calls.clear();

    // Arrival order: note-on 62, controller, note-off 60, note-on 60, note-on 64.
    Block(
        64,
        {{20, 0x90, 62, 100}, {20, 0xB0, 1, 5}, {20, 0x80, 60, 0}, {20, 0x90, 60, 100}, {20, 0x90, 64, 100}});
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, ScriptCallback::CONTROLLER) << "controllers before notes";
    EXPECT_EQ(seen[1].first, ScriptCallback::RELEASE);
    EXPECT_EQ(seen[1].second, oldId) << "the old note is released before the new one starts";
    EXPECT_EQ(seen[2].first, ScriptCallback::NOTE);
    EXPECT_EQ(seen[3].first, ScriptCallback::NOTE);
    EXPECT_EQ(seen[4].first, ScriptCallback::NOTE);
    // Ids grow with arrival. Key 64 came last and is seen first, then the new 60, then 62.
    EXPECT_GT(seen[2].second, seen[3].second) << "note-ons newest first";
    EXPECT_GT(seen[3].second, seen[4].second);
    // The forced fade takes 10 ms, 441 frames, and the release came 44 frames before the block's
    // end, so the old voice is still there to be counted.
    EXPECT_EQ(Voices(60, true), 1) << "the old voice fades";
    EXPECT_EQ(Voices(60, false), 1) << "the new one sounds";
    EXPECT_EQ(Voices(64, false), 1);
}

TEST_F(Events, ANoteReleasedAtItsOwnOffsetStillEnds)
{
    Block(64, {{8, 0x90, 60, 100}, {8, 0x80, 60, 0}});
    // Leaves ample room for the 441-frame fade, so a voice still counted afterwards would be a
    // stuck note.
    Block(2048);
    EXPECT_EQ(engine->voices.count, 0) << "the release came first but the note does not stick";
    EXPECT_EQ(engine->noteEvents.count, 0);
}

TEST_F(Events, ANoteMadeByACallbackIsHandledInTheSameCall)
{
    scripts.action = [this](ScriptProgram*, ScriptCallback type, EventHeader& record)
    {
        auto& parent = static_cast<EventRecord&>(record);
        // The type is tested first, so scriptSlot is read from note records only. The slot test
        // keeps a note made by the script from making another one in turn.
        if (type != ScriptCallback::NOTE || parent.scriptSlot >= 0)
            return;
        EventRecord* child = engine->NewNoteEvent(); // a script's play_note at offset 0
        child->programIndex = parent.programIndex;
        child->channel = parent.channel;
        child->note = 67;
        child->velocity = 90;
        // With the parent's time the new note is due in the sub-block being processed, so this
        // same ProcessEvents call has to pick it up.
        child->time = parent.time;
        child->id = engine->NewEventId();
        child->scriptSlot = 0;
        child->parentId = parent.id;
    };
    GP_Lock lock(engine->engineLock);
    engine->HandleMidiInput(0x90, 60, 100, 0, 0);
    engine->QueueControllerEvents();
    engine->RunMultiScripts(64);
    engine->ProcessEvents(64);
    EXPECT_EQ(Voices(60, false), 1);
    EXPECT_EQ(Voices(67, false), 1);
    scripts.action = nullptr;
}

TEST_F(Events, AnRpnNullResetsTheParameterAndReachesNoCallback)
{
    // Controllers 101 and 100 select the parameter, high part first, and controller 6 enters its
    // value. The data entry therefore causes two callbacks: its own as a controller and the RPN's.
    Block(64, {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, 2}});
    ASSERT_EQ(engine->inputChannels[0].paramNumber, 0);
    ASSERT_EQ(scripts.calls.size(), 4u) << "three controllers and the RPN";
    EXPECT_EQ(scripts.calls[3].type, ScriptCallback::RPN);
    scripts.calls.clear();
    Block(64, {{0, 0xB0, 101, 127}, {0, 0xB0, 100, 127}, {0, 0xB0, 6, 0}});
    // 127 in both halves would read as parameter 16383; it is stored as -1, no parameter selected.
    EXPECT_EQ(engine->inputChannels[0].paramNumber, -1);
    for (const FakeScripts::Call& c : scripts.calls)
        EXPECT_EQ(c.type, ScriptCallback::CONTROLLER);
    // The call log is not cleared before this block, so the loop below covers the null's three
    // controllers as well as this data entry.
    Block(64, {{0, 0xB0, 6, 5}});
    for (const FakeScripts::Call& c : scripts.calls)
        EXPECT_NE(c.type, ScriptCallback::RPN) << "data entry after the null goes nowhere";
}

TEST_F(Events, HandledRecordsAreEchoedToTheHost)
{
    engine->rack.SetSlotMidiChannel(0, 0); // every channel
    GP_Lock lock(engine->engineLock);
    // Queues a record directly, past HandleMidiInput, so that a test can use channels above 15 and
    // the engine's own RPN and NRPN statuses.
    auto controller = [&](int16_t channel, int16_t status, int16_t d1, int16_t d2, int32_t time)
    {
        ControllerRecord* r = engine->NewControllerRecord();
        r->programIndex = 0;
        r->channel = channel;
        r->status = status;
        r->data1 = d1;
        r->data2 = d2;
        r->time = time;
        r->id = engine->NewEventId();
        r->sendToMidiOut = 1;
    };
    // The echo keeps the channel's low four bits: 17 becomes channel 1, status 0xB1.
    controller(17, 0xB0, 7, 99, 5);
    controller(2, 0xE0, 0, 64, 6);
    controller(2, 0xD0, 30, 0, 7);              // pressure: not sent
    controller(3, STATUS_RPN, 0x81, 0x102, 10); // parameter 129, value 258
    controller(3, STATUS_NRPN, 5, 7, 20);
    engine->ProcessEvents(64);
    struct Sent
    {
        uint8_t status, d1, d2;
        int32_t offset;
    };
    // Ten messages from five records: one each for the controller and the pitch bend, none for
    // pressure, four each for RPN and NRPN. Numbers split into 7-bit halves, 129 into 1 and 1, 258
    // into 2 and 2. The four parts go out one frame apart, which keeps them in order: 10 to 13 and
    // 20 to 23.
    const Sent expected[] = {{0xB1, 7, 99, 5}, {0xE2, 0, 64, 6},  {0xB3, 101, 1, 10}, {0xB3, 100, 1, 11},
                             {0xB3, 6, 2, 12}, {0xB3, 38, 2, 13}, {0xB3, 99, 0, 20},  {0xB3, 98, 5, 21},
                             {0xB3, 6, 0, 22}, {0xB3, 38, 7, 23}};
    ASSERT_EQ(engine->sent.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(engine->sent[i].status, expected[i].status) << i;
        EXPECT_EQ(engine->sent[i].data1, expected[i].d1) << i;
        EXPECT_EQ(engine->sent[i].data2, expected[i].d2) << i;
        EXPECT_EQ(engine->sent[i].offset, expected[i].offset) << i;
    }

    // A release is echoed as a note-on of velocity 0, only with its note.
    engine->sent.clear();
    // This note arrives after the log was cleared, so the single message expected below also shows
    // that a note from the MIDI input is not echoed by itself.
    engine->HandleMidiInput(0x90, 60, 100, 0, 0);
    engine->QueueControllerEvents();
    engine->RunMultiScripts(64);
    engine->ProcessEvents(64);
    ReleaseRecord* with = engine->NewReleaseRecord();
    with->noteEvent = engine->noteEvents.first;
    with->key = 60;
    with->time = 3;
    with->sendToMidiOut = 1;
    // It has no noteEvent, so nothing may be sent for key 61 although the flag asks for it.
    ReleaseRecord* without = engine->NewReleaseRecord();
    without->key = 61;
    without->sendToMidiOut = 1;
    engine->ProcessEvents(64);
    ASSERT_EQ(engine->sent.size(), 1u);
    EXPECT_EQ(engine->sent[0].status, 0x90);
    EXPECT_EQ(engine->sent[0].data1, 60);
    EXPECT_EQ(engine->sent[0].data2, 0);
    EXPECT_EQ(engine->sent[0].offset, 3);
}

// All notes off (123) and all sound off (120) alike.
TEST_F(Events, AllNotesOffReleasesEveryVoiceDropsWhatIsPendingAndClearsTheKeyboard)
{
    for (const uint8_t controller : {123, 120})
    {
        SCOPED_TRACE(controller);
        Block(64, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}});
        ASSERT_EQ(engine->voices.count, 2);
        ASSERT_EQ(engine->noteOnDisplay[60].velocity, 100) << "the keyboard shows the held keys";
        ASSERT_EQ(engine->noteOnDisplay[64].velocity, 100);
        const size_t start = left.size();
        // The controller falls into the first sub-block and the note into the second, at its frame
        // 976, so the note is still waiting when the controller is handled.
        Block(2048, {{10, 0xB0, controller, 0}, {2000, 0x90, 67, 100}});
        // Two voices of 0.5 sum to 1.0. The fade starts at frame 0 of the sub-block, not at the
        // controller's offset 10.
        EXPECT_GT(left[start], 0.99f) << "the fade starts at the sub-block's first frame";
        // 441 frames are the 10 ms fade at 44100 Hz; 5 more are allowed as margin.
        for (size_t i = start + 441 + 5; i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.0f) << "faded out within the first sub-block; frame " << i - start;
        EXPECT_EQ(engine->voices.count, 0) << "the note pending at 2000 was dropped";
        EXPECT_EQ(engine->noteEvents.count, 0);
        for (int32_t key = 0; key < 128; ++key)
        {
            ASSERT_EQ(engine->noteOnDisplay[key].velocity, 0) << "key " << key << " still shown held";
            ASSERT_EQ(engine->releaseDisplay[key].velocity, 0) << "key " << key;
        }
    }
}

// All notes off and all sound off are channel messages: a program in slot 0
// (keys 0..63, level 0.5) hears engine channel 0, one in slot 1 (keys
// 64..127, level 0.25) hears channel 1 or, set to every channel, all of them.
class ChannelNotesOff : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The levels are chosen so that each mix of voices has its own sum: 0.75 for both, 0.5 or
        // 0.25 for one. The samples are constant, so transposing a key does not change its level.
        AddZone(*MakeProgram(0), MakeSample(100000, 0.5f), 0, 63);
        AddZone(*MakeProgram(1), MakeSample(100000, 0.25f), 64, 127);
    }
    // The level of the last frame rendered.
    float Level() const { return left.back(); }
    // Leaves out voices that are fading, so a note counts as gone as soon as it is cut, even while
    // its fade still renders.
    int32_t VoicesOf(int32_t key) const
    {
        int32_t n = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->note == key && v->fade.fadeStage != VoiceFade::STAGE_FADING_OUT)
                ++n;
        return n;
    }
};

TEST_F(ChannelNotesOff, EndOnlyTheNotesAndPendingNotesOfTheirOwnChannel)
{
    struct Case
    {
        const char* what;
        int32_t slot1Channel; // slot 1's MIDI channel setting: 2 = engine channel 1, 0 = every channel
        uint8_t status;       // the controller's status byte (its channel)
        uint8_t controller;
        bool firstStays, secondStays;
    };
    // The every-channel rows show that a note's own channel decides, not the slot's setting: slot
    // 1 also hears the controller on channel 0, yet its note from channel 1 stays.
    const Case cases[] = {
        {"all notes off on channel 1", 2, 0xB1, 123, true, false},
        {"all sound off on channel 1", 2, 0xB1, 120, true, false},
        {"all notes off on channel 0", 2, 0xB0, 123, false, true},
        {"every-channel slot, channel 1", 0, 0xB1, 123, true, false},
        {"every-channel slot, channel 0", 0, 0xB0, 120, false, true},
        {"every-channel slot, a channel without notes", 0, 0xB2, 123, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        engine->rack.SetSlotMidiChannel(1, c.slot1Channel);
        // The key ranges do not overlap, so a slot that hears every channel still plays only its
        // own key and two voices result.
        Block(64, {{0, 0x90, 60, 100}, {0, 0x91, 70, 100}});
        ASSERT_EQ(ActiveVoices(), 2);
        ASSERT_FLOAT_EQ(Level(), 0.75f);

        // Two notes pending at 2000, one per channel, behind the controller.
        const size_t start = left.size();
        Block(2048, {{10, c.status, c.controller, 0}, {2000, 0x90, 61, 100}, {2000, 0x91, 71, 100}});
        const float held = (c.firstStays ? 0.5f : 0.0f) + (c.secondStays ? 0.25f : 0.0f);
        // Frame 1990 lies after the fade and before the notes at 2000, so only the surviving first
        // notes are heard.
        EXPECT_FLOAT_EQ(left[start + 1990], held) << "the asking channel's voice faded within the sub-block";
        // By the last frame the surviving channel's pending note has joined its first: 0.5 becomes
        // 1.0, and 0.75 becomes 1.5 when both channels stay.
        EXPECT_FLOAT_EQ(Level(), 2.0f * held) << "and its pending note was dropped";
        EXPECT_EQ(VoicesOf(60) + VoicesOf(61), c.firstStays ? 2 : 0);
        EXPECT_EQ(VoicesOf(70) + VoicesOf(71), c.secondStays ? 2 : 0);
        EXPECT_EQ(engine->noteOnDisplay[60].velocity, c.firstStays ? 100 : 0) << "the keyboard";
        EXPECT_EQ(engine->noteOnDisplay[70].velocity, c.secondStays ? 100 : 0);

        // What stays is still an ordinary note: its note-off ends it.
        Block(64, {{0, 0x80, 60, 0}, {0, 0x80, 61, 0}, {0, 0x81, 70, 0}, {0, 0x81, 71, 0}});
        Block(2048);
        EXPECT_EQ(ActiveVoices(), 0);
        EXPECT_EQ(engine->noteEvents.count, 0);
    }
}

TEST_F(ChannelNotesOff, AKeyAnotherChannelStillHoldsStaysShown)
{
    engine->rack.SetSlotMidiChannel(0, 0); // slot 0 hears every channel
    Block(64, {{0, 0x90, 40, 90}, {0, 0x91, 40, 100}, {0, 0x91, 41, 100}});
    ASSERT_EQ(VoicesOf(40), 2);
    Block(64, {{0, 0xB1, 123, 0}});
    EXPECT_EQ(VoicesOf(40), 1);
    EXPECT_EQ(VoicesOf(41), 0);
    // Channel 0 pressed the key with 90 and channel 1 with 100; the test asks only that the key is
    // still shown, not with which velocity.
    EXPECT_NE(engine->noteOnDisplay[40].velocity, 0) << "channel 0 still holds key 40";
    EXPECT_EQ(engine->noteOnDisplay[41].velocity, 0);
    Block(64, {{0, 0xB0, 123, 0}});
    EXPECT_EQ(VoicesOf(40), 0);
    EXPECT_EQ(engine->noteOnDisplay[40].velocity, 0);
}

TEST_F(ChannelNotesOff, AControllerOfNoChannelEndsEveryNote)
{
    Block(64, {{0, 0x90, 60, 100}, {0, 0x91, 70, 100}});
    ASSERT_EQ(ActiveVoices(), 2);
    {
        // The inner scope gives the lock back before Block takes it for itself.
        GP_Lock lock(engine->engineLock);
        ControllerRecord* r = engine->NewControllerRecord();
        r->programIndex = 0;
        // A status byte can only name channels 0 to 15, so a record without a channel has to be
        // built by hand. It carries program index 0, yet the note in slot 1 must end too.
        r->channel = -1;
        r->status = 0xB0;
        r->data1 = 123;
        r->data2 = 0;
        r->id = engine->NewEventId();
    }
    Block(2048);
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_FLOAT_EQ(Level(), 0.0f);
}

} // namespace
