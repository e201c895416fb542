// Scripts acting on events through a real engine: the generated pedal and
// release-trigger scripts and user scripts that play notes and send
// controllers, heard in the rendered output; and the engine's event back
// ends on listed records.

#include "EngineFixture.h"
#include "engine/model/Group.h"
#include "engine/script/ScriptProgram.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

using enginetest::EngineFixture;

namespace
{
// Tests build an instrument, compile its scripts and render with Block, then measure the output
// gathered in `left`. Frame positions therefore count from the first block of the test, not from
// the latest one.
class ScriptEvents : public EngineFixture
{
protected:
    // Program 0 of slot 0 with one group; its zone on key 60 plays a
    // constant sample of two seconds.
    Program* Instrument()
    {
        Program* program = MakeProgram(0);
        AddZone(*program, MakeSample(2 * RATE, 0.5f), 60, 60);
        return program;
    }

    // Puts text into user script slot 0 of the program, then regenerates
    // the system scripts and compiles what changed.
    void Compile(Program& program, const std::string& text = "")
    {
        // Without text the user slot stays as it is, and only the generated system scripts come
        // into play.
        if (!text.empty())
        {
            program.scriptSources[0].sourceText = String(text.c_str());
            program.scriptSources[0].rebuildPending = 1;
        }
        engine->RefreshSystemScripts(0, false);
        // A script that failed to compile is reported here with its slot and error text instead of
        // showing up later as a wrong sound. Slots without a script are passed over.
        for (int32_t s = 0; s < 8; ++s)
            if (ScriptProgram* script = program.GetScript(s))
                ASSERT_STREQ(script->errorText.CStr(), "") << "slot " << s;
    }

    // An empty string means that no message was waiting.
    std::string Message()
    {
        char text[ScriptMessageText::CAPACITY] = {};
        return engine->TakeScriptMessage(text) ? std::string(text) : std::string();
    }

    // The range counts in frames of the whole output and must lie inside what has been rendered,
    // since subspan does not check it.
    double Level(size_t from, size_t count) const
    {
        return testsupport::Rms(std::span<const float>(left).subspan(from, count));
    }

    // Gives the first listed event of that note, or null. The pointer leads into the engine's own
    // list, so it must not be used once the event has left it.
    const EventRecord* FindEvent(int32_t note) const
    {
        for (const EventRecord* e = engine->noteEvents.first; e != nullptr; e = e->next)
            if (e->note == note)
                return e;
        return nullptr;
    }
};

TEST_F(ScriptEvents, ThePedalHoldsAReleasedNoteUntilItIsLifted)
{
    Program* program = Instrument();
    Compile(*program);

    // The pedal goes down at frame 0, before the note at frame 100, so it is already held when the
    // note-off comes.
    Block(1000, {{0, 0xB0, 64, 127}, {100, 0x90, 60, 100}});
    const double held = Level(500, 500);
    ASSERT_GT(held, 0.1);
    Block(1000, {{0, 0x80, 60, 0}});
    Block(2000);
    EXPECT_NEAR(Level(3000, 1000), held, held * 0.01) << "the note-off was ignored: the voice sustains";

    // Controller value 10 counts as pedal up. Four thousand frames lie behind, so the lift falls
    // on frame 4200.
    Block(1000, {{200, 0xB0, 64, 10}});
    Block(1000);
    const size_t end = testsupport::FindEnd(std::span<const float>(left), 1e-6f);
    // The release fade lasts about 441 frames. Its last part may already lie under the threshold,
    // hence a window from 400 to 442 frames after the lift.
    EXPECT_GE(end, 4200u + 400u);
    EXPECT_LE(end, 4200u + 442u) << "lifting the pedal released the held note";
    EXPECT_EQ(ActiveVoices(), 0);

    // Without the pedal a note-off releases at once.
    Block(1000, {{100, 0x90, 60, 100}});
    // This block starts at frame 7000, so the note-off falls on frame 7300 and the same window
    // applies.
    Block(1000, {{300, 0x80, 60, 0}});
    const size_t second = testsupport::FindEnd(std::span<const float>(left), 1e-6f);
    EXPECT_GE(second, 7300u + 400u);
    EXPECT_LE(second, 7300u + 442u);
}

TEST_F(ScriptEvents, AReleaseTriggerGroupSoundsOnceAtTheNoteOff)
{
    Program* program = MakeProgram(0);
    ASSERT_GE(program->AddGroup(-1), 1);
    Group* trigger = program->GetGroup(1);
    trigger->volume = trigger->volumeStart = trigger->volumeEnd = 1.0f;
    trigger->releaseTrigger = 1;
    // The two groups share the key but play constants of 0.5 and 0.25, so the level tells which of
    // them is sounding.
    AddZone(*program, MakeSample(2 * RATE, 0.5f), 60, 60, 0);
    AddZone(*program, MakeSample(2000, 0.25f), 60, 60, 1);
    Compile(*program);

    Block(1000, {{100, 0x90, 60, 100}});
    const double held = Level(500, 500);
    ASSERT_GT(held, 0.1);
    EXPECT_EQ(ActiveVoices(), 1) << "the release-trigger group stays silent while the key is down";

    Block(1000, {{0, 0x80, 60, 0}});
    // The trigger note has the same key as the played one, so it is told apart by its event
    // parameter and not by its note number.
    const EventRecord* released = nullptr;
    for (const EventRecord* e = engine->noteEvents.first; e != nullptr; e = e->next)
        if (e->eventPar[3] == 1)
            released = e;
    ASSERT_NE(released, nullptr) << "the trigger note carries event parameter 3 = 1";
    EXPECT_NE(released->flags & EVENT_NEVER_TERMINATE, 0);
    EXPECT_NE(released->flags & EVENT_ENDING, 0) << "played without duration";
    // The key was released at frame 1000 and its voice has faded by about 1441. From 1500 on only
    // the 0.25 sample is left, half the held level.
    EXPECT_NEAR(Level(1500, 500), held * 0.5, held * 0.01) << "only the trigger sample sounds";

    Block(2000);
    Block(1000);
    // The trigger sample has 2000 frames and starts with the note-off at frame 1000, so it ends
    // near 3000. A second start would move the end past the window.
    const size_t end = testsupport::FindEnd(std::span<const float>(left), 1e-6f);
    EXPECT_GE(end, 1000u + 1990u);
    EXPECT_LE(end, 1000u + 2010u) << "the trigger sample played once to its end";
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(engine->noteEvents.count, 0) << "both note events are gone";
}

TEST_F(ScriptEvents, PlayNoteClampsVelocityAndADurationReleasesAfterItsSamples)
{
    Program* program = Instrument();
    // The zone covers key 60 alone, so keys 61 and 62 are silent themselves and what is heard
    // comes from play_note. Key 61 asks for velocity 0 without a duration; key 62 asks for a
    // duration of 1000 microseconds.
    Compile(*program, "on init\ndeclare $id\nend on\n"
                      "on note\n"
                      "if ($EVENT_NOTE = 61)\n$id := play_note(60, 0, 0, 0)\nend if\n"
                      "if ($EVENT_NOTE = 62)\nplay_note(60, 100, 0, 1000)\nend if\n"
                      "end on\n");

    Block(1000, {{100, 0x90, 61, 100}});
    EXPECT_EQ(Message(), "SCRIPT WARNING: play_note: 'velocity' parameter out of range!");
    const EventRecord* played = FindEvent(60);
    ASSERT_NE(played, nullptr);
    // The velocity 0 is raised to 1 with a warning; the note is still played.
    EXPECT_EQ(played->velocity, 1);
    EXPECT_NE(played->flags & EVENT_ENDING, 0);
    ScriptProgram* script = program->GetScript(0);
    // The script variable is signed and the event id is not, hence the cast. It shows that
    // play_note returned the id of the listed event.
    EXPECT_EQ(static_cast<uint32_t>(script->ReadVariable(script->ResolveName("$id"), 0, 0)), played->id);
    // Ends the first note's voice so that it cannot blur the onset and end measured for the
    // second.
    engine->ReleaseAllVoices();
    Block(1000, {{0, 0x80, 61, 0}});

    // 1000 microseconds at 44100 Hz: 44 samples, the note-off one earlier.
    const size_t base = left.size();
    Block(2048, {{100, 0x90, 62, 100}});
    const std::span<const float> out = std::span<const float>(left).subspan(base);
    EXPECT_EQ(testsupport::FindOnset(out, 1e-6f), 100);
    const size_t end = testsupport::FindEnd(out, 1e-6f);
    // The note starts at 100 and is released at 100 + 44 - 1 = 143; the release fade of about 441
    // frames follows.
    EXPECT_GE(end, 143u + 400u);
    EXPECT_LE(end, 143u + 442u);
}

TEST_F(ScriptEvents, APitchBendOfTheScriptsTopValueGoesOutAs8191)
{
    Program* program = Instrument();
    // 8192 is one above the highest bend MIDI can carry and is accepted as 8191; 8193 is refused
    // with a warning. The refusal does not stop the script, so controller 7 is still sent.
    Compile(*program, "on note\nset_controller(128, 8192)\nset_controller(128, 8193)\n"
                      "set_controller(7, 99)\nend on\n");
    Block(1000, {{10, 0x90, 61, 100}});
    ASSERT_EQ(engine->sent.size(), 2u) << "8193 is refused";
    bool bend = false;
    bool volume = false;
    for (const enginetest::SentMidi& m : engine->sent)
    {
        // 8191 + 8192 = 16383, which is 127 in both 7-bit halves. The two messages may come in
        // either order.
        bend = bend || (m.status == 0xE0 && m.data1 == 127 && m.data2 == 127);
        volume = volume || (m.status == 0xB0 && m.data1 == 7 && m.data2 == 99);
    }
    EXPECT_TRUE(bend);
    EXPECT_TRUE(volume);
    EXPECT_EQ(Message(), "SCRIPT WARNING: set_controller: invalid parameter (value)");
    EXPECT_EQ(engine->GetControllerValue(0, 128), 8191);
}

// The back ends on listed note events, without processing them.
TEST_F(ScriptEvents, SelectorsReachOnlyTheCallingProgramAndAReleasedNoteIsNotReleasedTwice)
{
    MakeProgram(0);
    MakeProgram(1);
    GP_Lock lock(engine->engineLock);
    // One template serves all three calls: each returns a listed record of its own with its own
    // id, so changing the template afterwards leaves the earlier notes alone.
    EventRecord prepared;
    prepared.note = 60;
    prepared.velocity = 100;
    prepared.programIndex = 0;
    EventRecord* a = engine->ScriptPlayNote(prepared);
    EventRecord* b = engine->ScriptPlayNote(prepared);
    prepared.programIndex = 128;
    EventRecord* other = engine->ScriptPlayNote(prepared);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(a->id, b->id);

    a->pan = 0.6f;
    // The change is added to the present pan and the sum is limited to -1..1: 0.6 + 0.7 = 1.3
    // becomes 1, then 1 - 3 = -2 becomes -1.
    engine->ScriptChangeEventParam(a->id, 0, 1, true, 0.7f);
    EXPECT_EQ(a->pan, 1.0f);
    engine->ScriptChangeEventParam(a->id, 0, 1, true, -3.0f);
    EXPECT_EQ(a->pan, -1.0f);

    // The selector for all events still means those of the calling program 0, so the note of
    // program 128 gets no mark.
    engine->ScriptSetEventMark(SCRIPT_ALL_EVENTS, 0, 4);
    EXPECT_EQ(a->markMask, 4u);
    EXPECT_EQ(b->markMask, 4u);
    EXPECT_EQ(other->markMask, 0u) << "another program's event";
    EXPECT_FALSE(engine->ScriptSetEventPar(SCRIPT_MARK_SELECTOR | 8, 0, 1, 5)) << "no event has mark 8";
    EXPECT_EQ(a->eventPar[1], 0);
    EXPECT_TRUE(engine->ScriptSetEventPar(b->id, 0, 9, 5));
    EXPECT_EQ(b->eventPar[3], 5) << "the index is clamped to 0..3";
    // Two changes in a row: the note follows the latest, while the starting note keeps the
    // original 60 and not the 64 in between.
    EXPECT_TRUE(engine->ScriptChangeNote(b->id, 0, 64));
    EXPECT_TRUE(engine->ScriptChangeNote(b->id, 0, 65));
    EXPECT_EQ(b->noteAtStart, 60);
    EXPECT_EQ(b->note, 65);
    EXPECT_FALSE(engine->ScriptChangeNote(other->id, 0, 64)) << "not the caller's";

    const int32_t releases = engine->releaseRecords.count;
    EXPECT_TRUE(engine->ScriptNoteOff(a->id, 0, 10, false, false));
    ASSERT_NE(a->releaseRecord, nullptr);
    EXPECT_EQ(engine->releaseRecords.count, releases + 1);
    // Releasing a note that already has a release record still reports success but adds no further
    // record.
    EXPECT_TRUE(engine->ScriptNoteOff(a->id, 0, 20, true, false));
    EXPECT_EQ(engine->releaseRecords.count, releases + 1) << "no second release record";
    EXPECT_NE(a->flags & EVENT_RELEASE_HANDLED, 0);

    EXPECT_FALSE(engine->ScriptSetController(64, 0, 0, 0xB0, 7, 1, 0)) << "engine channels are 0..63";
    EXPECT_EQ(engine->GetEventKind(0x7FFFFFF0), 0);
}
// _delay_event_for_loading_slots: a listed MIDI event is held for the slots
// set to omni or to its own channel, and for no other.
TEST_F(ScriptEvents, ARoutedMidiEventWaitsForTheSlotsOfItsChannelAndOmni)
{
    GP_Lock lock(engine->engineLock);
    // The slot setting is one above the engine channel, with 0 kept for omni: 1 stands for channel
    // 0 and 64 for channel 63.
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        engine->rack.SetSlotMidiChannel(slot, 1 + slot % 16); // channels 0..15 over and over
    engine->rack.SetSlotMidiChannel(5, 0);                    // omni
    engine->rack.SetSlotMidiChannel(63, 0);
    engine->rack.SetSlotMidiChannel(34, 64); // the last engine channel

    MidiEventRecord* other = engine->midiEvents.Take();
    MidiEventRecord* routed = engine->midiEvents.Take();
    ASSERT_NE(routed, nullptr);
    // Both records are on channel 2, so only the id can decide which one is routed.
    other->id = 900;
    other->channel = 2;
    routed->id = 901;
    routed->channel = 2;
    routed->slotMask = ~uint64_t{0}; // a mask from before is replaced
    EXPECT_TRUE(engine->RouteMidiEvent(901));
    // Channel 2 repeats every 16 slots: 2, 18, 34 and 50. Slot 34 was moved to channel 63 and
    // drops out; the omni slots 5 and 63 join.
    const uint64_t expected = (uint64_t{1} << 2) | (uint64_t{1} << 18) | (uint64_t{1} << 50) |
                              (uint64_t{1} << 5) | (uint64_t{1} << 63);
    EXPECT_EQ(routed->slotMask, expected);
    EXPECT_EQ(other->slotMask, 0u) << "only the event of that id";

    // On channel 63 only slot 34 matches by channel, and the omni slots stay in. Nothing remains
    // from the mask of the first call.
    routed->channel = 63;
    EXPECT_TRUE(engine->RouteMidiEvent(901));
    EXPECT_EQ(routed->slotMask, (uint64_t{1} << 34) | (uint64_t{1} << 5) | (uint64_t{1} << 63));
    EXPECT_FALSE(engine->RouteMidiEvent(902)) << "no event of that id";
    // The records were taken from the engine's list by hand, so they are given back by hand while
    // the lock is still held.
    engine->midiEvents.Release(other);
    engine->midiEvents.Release(routed);
}
} // namespace
