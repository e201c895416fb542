// MIDI input: ports and engine channels, controller coalescing, pitch bend,
// RPN/NRPN, event ids, and the dispatch of queued MIDI into note, release
// and controller records for the slots that listen.

#include "tests/engine/core/EngineFixture.h"

#include "platform/rt/PF_Realtime.h"

#include <algorithm>
#include <set>
#include <thread>

namespace
{

using enginetest::EngineFixture;
using enginetest::FakeScripts;

// Holds plain copies of the record fields under test, so results stay usable after the records are
// released. The defaulted equality lets whole vectors be compared, which also checks the order of
// the queue.
struct Queued
{
    int16_t channel, status, data1, data2;
    int32_t time;
    bool operator==(const Queued&) const = default;
};

// Each call of Queue empties the engine's list, so an expectation sees just what came in since the
// previous call.
class MidiInput : public EngineFixture
{
protected:
    void In(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset = 0, int32_t port = 0)
    {
        platform::RealtimeScope realtime; // the input allocates nothing
        // The engine takes the port before the offset, the reverse of this helper's parameters.
        // The helper puts the offset first because most messages here stay on port 0.
        engine->HandleMidiInput(status, data1, data2, port, offset);
    }
    std::vector<Queued> Queue()
    {
        {
            platform::RealtimeScope realtime;
            // Controllers and bends wait in the input state until this call moves them into the
            // queue, so without it the list would hold only what was queued at once. The copy
            // below lies outside the realtime scope because growing the vector allocates.
            engine->QueueControllerEvents();
        }
        std::vector<Queued> out;
        for (const MidiEventRecord* r = engine->midiEvents.first; r != nullptr; r = r->next)
            out.push_back({r->channel, r->status, r->data1, r->data2, r->time});
        // Releasing the first record makes its successor the first, so the loop ends with an empty
        // list. The values were copied out before this.
        while (engine->midiEvents.first != nullptr)
            engine->midiEvents.Release(engine->midiEvents.first);
        return out;
    }
};

TEST_F(MidiInput, PortsMapToEngineChannelsThroughTheirInputGroup)
{
    // With group 2, a message on channel nibble 3 lands on engine channel 2 * 16 + 3 = 35.
    engine->midiInputPorts[5].assignedGroup = 2;
    engine->midiInputPorts[6].assignedGroup = 4; // not a group
    In(0x93, 60, 100, 0, 3);                     // port 3 has no group
    In(0x93, 60, 100, 0, 6);
    In(0x93, 60, 100, 0, 40); // no such port
    In(0x93, 60, 100, 0, 5);
    In(0x9F, 61, 100, 12, 0);
    In(0x90, 62, 100, -7, 0);   // before the block: at its start
    In(0x90, 0xBC, 0xE4, 3, 0); // bytes with bit 7 set
    // Four of the seven messages survive. The stored status has lost its channel nibble (0x93
    // becomes 0x90), and the data bytes are cut to seven bits: 0xBC gives 0x3C and 0xE4 gives
    // 0x64.
    EXPECT_EQ(Queue(), (std::vector<Queued>{{35, 0x90, 60, 100, 0},
                                            {15, 0x90, 61, 100, 12},
                                            {0, 0x90, 62, 100, 0},
                                            {0, 0x90, 0x3C, 0x64, 3}}));
}

TEST_F(MidiInput, ControllersAndPitchBendReachTheEngineOncePerBlock)
{
    // Ten values of one controller at frames 0 to 45. Only the last, 19 at frame 45, may come out.
    for (int32_t i = 0; i < 10; ++i)
        In(0xB0, 7, static_cast<uint8_t>(10 + i), i * 5);
    In(0xB1, 96, 1, 60); // data increment: a plain controller
    In(0xE0, 0, 64, 70);
    In(0x90, 60, 1, 80); // notes go first, at once
    // The queue is not sorted by time: the note at 80 precedes the bend at 70, which precedes the
    // controllers at 45 and 60.
    EXPECT_EQ(Queue(),
              (std::vector<Queued>{
                  {0, 0x90, 60, 1, 80}, {0, 0xE0, 0, 64, 70}, {0, 0xB0, 7, 19, 45}, {1, 0xB0, 96, 1, 60}}));
    EXPECT_EQ(engine->inputChannels[0].inputPitchBend, 0);
    // The two data bytes form a 14-bit value around a centre of 8192: 127 * 128 + 127 - 8192 =
    // 8191. The channel's field follows at once, before anything is queued.
    In(0xE0, 127, 127, 3);
    EXPECT_EQ(engine->inputChannels[0].inputPitchBend, 8191);
    In(0xE0, 0, 0, 4);
    EXPECT_EQ(engine->inputChannels[0].inputPitchBend, -8192);
    // The bend at frame 3 was replaced by the one at frame 4 before the flush, so a single record
    // remains.
    EXPECT_EQ(Queue(), (std::vector<Queued>{{0, 0xE0, 0, 0, 4}}));
    EXPECT_TRUE(Queue().empty()) << "nothing is queued twice";
}

TEST_F(MidiInput, RpnAndNrpnDataEntry)
{
    struct Step
    {
        uint8_t controller, value;
    };
    // The steps go to channel 0 one frame apart, so the time of an expected record is the index of
    // the step that produced it.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<Queued> queued;
    };
    // Numbers and values are 14 bits, coarse part times 128 plus fine part: parameter 99=1, 98=2
    // is 130, and the value 6=2, 38=1 is 257. When three entries hit one parameter, the first and
    // the last are queued and the middle one is not: 8192, 8197, 8320 gives 8192 and 8320. In the
    // increment case 3 semitones 99 cents plus one cent carries to 4 semitones 0 cents, which is
    // 512.
    const Case cases[] = {
        {"rpn 0 then fine",
         {{101, 0}, {100, 0}, {6, 2}, {38, 1}},
         {{0, STATUS_RPN, 0, 256, 2}, {0, STATUS_RPN, 0, 257, 3}}},
        {"nrpn 130", {{99, 1}, {98, 2}, {6, 64}}, {{0, STATUS_NRPN, 130, 8192, 2}}},
        {"one parameter twice in a block: the last value",
         {{99, 1}, {98, 2}, {6, 3}, {38, 0}, {6, 4}},
         {{0, STATUS_NRPN, 130, 384, 2}, {0, STATUS_NRPN, 130, 512, 4}}},
        {"a coarse part sets the fine part to 0",
         {{101, 0}, {100, 1}, {6, 64}, {38, 5}, {6, 65}},
         {{0, STATUS_RPN, 1, 8192, 2}, {0, STATUS_RPN, 1, 65 << 7, 4}}},
        {"a lone fine part goes on from the parameter's value: the bend range of 2 semitones",
         {{101, 0}, {100, 0}, {38, 50}},
         {{0, STATUS_RPN, 0, (2 << 7) | 50, 2}}},
        {"an increment steps the bend range by a cent, carrying into the semitones",
         {{101, 0}, {100, 0}, {6, 3}, {38, 99}, {96, 0}},
         {{0, STATUS_RPN, 0, 3 << 7, 2}, {0, STATUS_RPN, 0, 4 << 7, 4}}},
        {"a decrement steps the coarse tuning by a semitone", {{101, 0}, {100, 2}, {97, 0}},
         {{0, STATUS_RPN, 2, 63 << 7, 2}}},
        {"the null parameter ends data entry", {{101, 0}, {100, 0}, {101, 127}, {100, 127}, {6, 5}, {96, 0}}, {}},
    };
    for (const Case& c : cases)
    {
        // The cases build on default values, such as the bend range of 2 semitones behind the lone
        // fine part, and earlier cases change those. The reset also ends the previous case's
        // parameter selection.
        engine->inputChannels[0].Reset();
        for (size_t i = 0; i < c.steps.size(); ++i)
            In(0xB0, c.steps[i].controller, c.steps[i].value, static_cast<int32_t>(i));
        std::vector<Queued> queued;
        // The steps themselves also arrive as plain controller records. They are dropped here so
        // that only parameter records are compared.
        for (const Queued& q : Queue())
            if (q.status != 0xB0)
                queued.push_back(q);
        EXPECT_EQ(queued, c.queued) << c.name;
    }

    // Data entry before any parameter number makes nothing.
    engine->inputChannels[3].Reset();
    // Channel 3 has no parameter selected after its reset, so controller 6 may pass as a plain
    // controller but must not turn into a parameter record.
    In(0xB3, 6, 9);
    for (const Queued& q : Queue())
        EXPECT_EQ(q.status, 0xB0);
}

// Reset all controllers as General MIDI defines it: the wheel, expression,
// the pedals, the bend and channel pressure go back, the parameter
// selection ends; volume and pan stay. System On does that on all sixteen
// channels of the port's group, with program 1, volume 100, pan 64, the
// registered parameters' defaults and all notes off.
TEST_F(MidiInput, ResetAllControllersAndSystemOnSendTheChannelsDefaults)
{
    // Volume and pan get values other than their defaults, and parameter 0 is selected for the
    // data entry check further down. The flush afterwards keeps these four messages out of the
    // reset's result.
    In(0xB2, 7, 50);
    In(0xB2, 10, 20);
    In(0xB2, 101, 0);
    In(0xB2, 100, 0);
    Queue();
    In(0xB2, 121, 0, 5);
    const std::vector<Queued> reset = Queue();
    std::vector<Queued> controllers;
    for (const Queued& q : reset)
        if (q.status == 0xB0)
            controllers.push_back(q);
    // Volume (7) and pan (10) are missing from the list because the reset leaves them alone. The
    // reset message itself is passed on last, and all records carry its frame, 5.
    EXPECT_EQ(controllers, (std::vector<Queued>{{2, 0xB0, 1, 0, 5},
                                                {2, 0xB0, 11, 127, 5},
                                                {2, 0xB0, 64, 0, 5},
                                                {2, 0xB0, 65, 0, 5},
                                                {2, 0xB0, 66, 0, 5},
                                                {2, 0xB0, 67, 0, 5},
                                                {2, 0xB0, 121, 0, 5}}));
    EXPECT_NE(std::find(reset.begin(), reset.end(), Queued{2, 0xE0, 0, 64, 5}), reset.end()) << "bend centred";
    EXPECT_NE(std::find(reset.begin(), reset.end(), Queued{2, 0xD0, 0, 0, 5}), reset.end()) << "pressure 0";
    // Parameter 0 was selected before the reset. If that selection had survived, this value would
    // set a bend range of 12 semitones.
    In(0xB2, 6, 12);
    for (const Queued& q : Queue())
        EXPECT_EQ(q.status, 0xB0) << "data entry without a parameter makes no parameter record";

    // Group 1 covers engine channels 16 to 31, so the message on port 1 must reach those sixteen
    // and leave channels 0 to 15 untouched.
    engine->midiInputPorts[1].assignedGroup = 1;
    In(0xF0, 0x7E, 0x09, 7, 1);
    const std::vector<Queued> on = Queue();
    for (int16_t channel = 16; channel < 32; ++channel)
    {
        SCOPED_TRACE(channel);
        // Looks for an exact record on the loop's channel at frame 7, wherever it stands in the
        // queue, so the order of the defaults is left open.
        auto has = [&](int16_t status, int16_t data1, int16_t data2) {
            return std::find(on.begin(), on.end(), Queued{channel, status, data1, data2, 7}) != on.end();
        };
        // Program 1 is sent as data value 0. Among the parameters, 2 << 7 is a bend range of two
        // semitones, while 8192 and 64 << 7 are the centre of the 14-bit range.
        EXPECT_TRUE(has(0xC0, 0, 0));
        EXPECT_TRUE(has(STATUS_RPN, 0, 2 << 7));
        EXPECT_TRUE(has(STATUS_RPN, 1, 8192));
        EXPECT_TRUE(has(STATUS_RPN, 2, 64 << 7));
        EXPECT_TRUE(has(0xB0, 7, 100));
        EXPECT_TRUE(has(0xB0, 10, 64));
        EXPECT_TRUE(has(0xB0, 11, 127));
        EXPECT_TRUE(has(0xB0, 123, 0));
        EXPECT_TRUE(has(0xE0, 0, 64));
    }
    for (const Queued& q : on)
        EXPECT_TRUE(q.channel >= 16 && q.channel < 32) << "only the port's group";
    // Any other system message means nothing to the channels.
    In(0xF0, 0x7E, 0x0A, 0, 1);
    EXPECT_TRUE(Queue().empty());
}

TEST_F(MidiInput, NothingIsStoredWhileSuspended)
{
    // A note, a controller and a bend are all tried, because the latter two are held in channel
    // state and could otherwise surface after the resume.
    engine->Suspend(false);
    In(0x90, 60, 100);
    In(0xB0, 7, 100);
    In(0xE0, 0, 100);
    engine->Resume();
    EXPECT_TRUE(Queue().empty());
}

TEST(EventIds, WrapTo1AndAreUniqueAcrossThreads)
{
    enginetest::TestEngine engine;
    // One step below the largest id: the first call returns 0x7FFFFFFF, and the next wraps to 1,
    // leaving out 0.
    engine.nextEventId = 0x7FFFFFFE;
    EXPECT_EQ(engine.NewEventId(), 0x7FFFFFFFu);
    EXPECT_EQ(engine.NewEventId(), 1u);
    EXPECT_EQ(engine.NewEventId(), 2u);

    // Starting 5000 below the wrap makes the 20000 ids cross it while both threads are drawing, so
    // the wrap itself is tested for duplicates.
    engine.nextEventId = 0x7FFFFFFF - 5000;
    std::vector<uint32_t> a(10000), b(10000);
    std::thread other(
        [&]
        {
            for (uint32_t& id : a)
                id = engine.NewEventId();
        });
    for (uint32_t& id : b)
        id = engine.NewEventId();
    other.join();
    std::set<uint32_t> seen(a.begin(), a.end());
    seen.insert(b.begin(), b.end());
    // Any id handed out twice would collapse in the set and leave fewer than 20000 entries.
    EXPECT_EQ(seen.size(), 20000u);
    EXPECT_EQ(seen.count(0), 0u);
}

class Dispatching : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The engine keeps a pointer to a member of this fixture, so TearDown has to detach it
        // before the member is destroyed. The engine must still exist after the base class's
        // TearDown for that.
        engine->SetScriptHost(&scripts);
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        engine->SetScriptHost(nullptr);
    }
    // Queues the messages and runs the multi-script pass (which dispatches).
    void Send(const std::vector<Midi>& midi, int32_t frames = 512)
    {
        // The full-pool test calls this while it already holds the lock, so the lock has to be one
        // that the same thread can take again.
        GP_Lock lock(engine->engineLock);
        for (const Midi& m : midi)
            engine->HandleMidiInput(m.status, m.data1, m.data2, 0, m.offset);
        // Without this flush, controllers would still be waiting in the input state when the pass
        // runs and would not be dispatched.
        engine->QueueControllerEvents();
        engine->RunMultiScripts(frames);
    }
    // Returns pointers into the engine's own list, in list order. They hold only as long as the
    // records are not released.
    std::vector<const EventRecord*> Notes() const
    {
        std::vector<const EventRecord*> out;
        for (const EventRecord* e = engine->noteEvents.first; e != nullptr; e = e->next)
            out.push_back(e);
        return out;
    }
    std::vector<const ReleaseRecord*> Releases() const
    {
        std::vector<const ReleaseRecord*> out;
        for (const ReleaseRecord* r = engine->releaseRecords.first; r != nullptr; r = r->next)
            out.push_back(r);
        return out;
    }

    FakeScripts scripts;
};

TEST_F(Dispatching, NotesGoToEverySlotListeningOnTheChannelAtItsLatency)
{
    MakeProgram(0)->sendLatency = 64;
    MakeProgram(1);
    MakeProgram(2);
    // Slot channels count from 1, with 0 for all channels, while engine channels count from 0.
    engine->rack.SetSlotMidiChannel(0, 3); // engine channel 2
    engine->rack.SetSlotMidiChannel(1, 0); // every channel
    engine->rack.SetSlotMidiChannel(2, 4); // engine channel 3: not this note
    engine->maxProgramLatency = 256;
    Send({{10, 0x92, 60, 90}});
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->programIndex, 0);
    // A note is delayed by the largest latency less the program's own: 10 + 256 - 64 = 202 here,
    // and 266 for the program without latency.
    EXPECT_EQ(notes[0]->time, 10 + 256 - 64);
    // A program index counts 128 per slot, so slot 1 begins at 128.
    EXPECT_EQ(notes[1]->programIndex, 128);
    EXPECT_EQ(notes[1]->time, 10 + 256);
    EXPECT_NE(notes[0]->id, notes[1]->id);
    EXPECT_EQ(notes[0]->velocity, 90);
    EXPECT_EQ(notes[0]->channel, 2);

    // A note-off finds every unreleased note of the key; a second finds none.
    Send({{5, 0x82, 60, 64}});
    auto releases = Releases();
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0]->noteEvent, notes[0]);
    EXPECT_EQ(releases[0]->velocity, 64);
    EXPECT_EQ(releases[1]->time, 5 + 256);
    Send({{6, 0x92, 60, 0}});
    EXPECT_EQ(Releases().size(), 2u);
}

TEST_F(Dispatching, VelocityZeroIsANoteOffAtVelocity100AndScriptNotesStay)
{
    MakeProgram(0);
    Send({{0, 0x90, 60, 90}, {0, 0x90, 62, 90}});
    auto notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    const_cast<EventRecord*>(notes[0])->scriptSlot = 2;   // made by a script: MIDI does not release it
    const_cast<EventRecord*>(notes[1])->note = 70;        // a script moved the key
    const_cast<EventRecord*>(notes[1])->noteAtStart = 62; // the key played
    // Two note-offs give one release. Key 60 belongs to a script's note now, and key 62 is matched
    // by the key first played, although the note has since moved to 70.
    Send({{0, 0x90, 60, 0}, {0, 0x90, 62, 0}});
    const auto releases = Releases();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]->noteEvent, notes[1]);
    EXPECT_EQ(releases[0]->velocity, 100);
}

TEST_F(Dispatching, ControllersGoToListeningProgramsAndPressureToTheirKeyRange)
{
    Program* low = MakeProgram(0);
    low->lowKey = 0;
    low->highKey = 47;
    Program* wide = MakeProgram(1);
    wide->lowKey = 48;
    wide->highKey = 72;
    MakeProgram(2);
    engine->rack.SetSlotMidiChannel(0, 0);
    engine->rack.SetSlotMidiChannel(1, 0);
    // Slot 2 listens on engine channel 2 only.
    Send({{3, 0xA0, 60, 50}, {4, 0xB0, 7, 100}});
    std::vector<std::pair<int16_t, int16_t>> made; // program, status
    for (const ControllerRecord* r = engine->controllerRecords.first; r != nullptr; r = r->next)
        made.emplace_back(r->programIndex, r->status);
    // Pressure on key 60 reaches only the program whose range is 48 to 72. The controller has no
    // key, so it goes to both listening slots in slot order.
    EXPECT_EQ(made, (std::vector<std::pair<int16_t, int16_t>>{{128, 0xA0}, {0, 0xB0}, {128, 0xB0}}));
}

TEST_F(Dispatching, ATargetedMessageReachesItsProgramOnTheChannelOfItsSlot)
{
    MakeProgram(0);
    MakeProgram(5);
    engine->rack.SetSlotMidiChannel(5, 6); // engine channel 5
    InjectedMidiMessage& entry = engine->injectedMidi[0];
    entry.channel = 5;
    entry.value = 80;
    entry.targetProgram = MakeGlobalProgramIndex(5, 0);
    // The message is stored last because it marks the entry as filled: -1 means free, and the
    // other fields must be in place by then.
    entry.message.store(64);
    Block(64); // the render drains the entry into the MIDI queue
    EXPECT_EQ(entry.message.load(), -1) << "the entry is free again";
    Block(64); // the next block dispatches and handles it
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    // Slot 5 gives 5 * 128 = 640, and its engine channel 5 gives the status 0x95 below.
    EXPECT_EQ(notes[0]->programIndex, 640);
    EXPECT_EQ(notes[0]->note, 64);
    ASSERT_FALSE(engine->sent.empty()) << "injected messages are echoed to the host";
    EXPECT_EQ(engine->sent[0].status, 0x95);
}

TEST_F(Dispatching, AMultiScriptCanHoldARecordBackWhileItsSlotLoads)
{
    MakeProgram(0);
    ScriptProgram* const multiScript = engine->rack.multiScriptPrograms[1];
    engine->rack.multiScriptPrograms[1] = FakeScripts::Script(1);
    scripts.action = [](ScriptProgram*, ScriptCallback type, EventHeader& record)
    {
        if (type == ScriptCallback::MIDI_IN)
            static_cast<MidiEventRecord&>(record).slotMask = 1; // routed to slot 0
    };
    // Bit 0 stands for slot 0, the same bit the script sets in the record's slot mask. While both
    // are set, the record stays queued instead of becoming a note.
    engine->pendingLoadMask = 1;
    Send({{0, 0x90, 60, 100}});
    EXPECT_TRUE(Notes().empty());
    ASSERT_EQ(engine->midiEvents.count, 1);
    EXPECT_EQ(engine->midiEvents.first->heldBack, 1);
    // A pass without new messages looks at the held record again but must not run the script on it
    // a second time.
    Send({});
    EXPECT_EQ(scripts.calls.size(), 1u) << "the scripts run once";
    engine->pendingLoadMask = 0;
    Send({});
    EXPECT_EQ(Notes().size(), 1u);
    EXPECT_EQ(engine->midiEvents.count, 0);
    engine->rack.multiScriptPrograms[1] = multiScript;
}

TEST_F(Dispatching, AFullNotePoolDropsTheNoteAndItsNoteOffFindsNothing)
{
    MakeProgram(0);
    GP_Lock lock(engine->engineLock);
    std::vector<EventRecord*> filler;
    // Takes records until the pool returns null, so the next note-on finds none left.
    while (EventRecord* e = engine->NewNoteEvent())
        filler.push_back(e);
    ASSERT_EQ(filler.size(), 8192u);
    const int32_t before = engine->noteEvents.count;
    Send({{0, 0x90, 60, 100}});
    EXPECT_EQ(engine->noteEvents.count, before);
    Send({{0, 0x80, 60, 100}});
    EXPECT_TRUE(Releases().empty());
    // No message started these records and nothing else will end them, so the test returns them
    // itself.
    for (EventRecord* e : filler)
        engine->noteEvents.Release(e);
}

} // namespace
