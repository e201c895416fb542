/*
 * Checks how a SeqNode counts held notes by channel and key, turns those counts into note-offs,
 * and passes events and notification codes to its listeners. Events built by Note go in through
 * Emit or CountNotes, and a RecordingListener keeps what comes out. AllNotesOff works from the
 * counts that earlier emits left behind, so the notes have to be sent before it is called.
 * Recordings are cleared between set-up and the call under test, so that the comparison sees that
 * call's events alone.
 */
#include "seq/src/SeqNode.h"

#include "tests/seq/SeqTestSupport.h"

#include <gtest/gtest.h>

using seqtest::RecordingListener;

namespace
{
// The low four bits of the status are the channel counted from 0, so Note(0x92, 60, 100) is a
// note-on for channel 2.
SeqEvent Note(uint8_t status, uint8_t key, uint8_t velocity)
{
    SeqEvent event;
    event.message = MakeMidiMessage(status, key, velocity);
    return event;
}
} // namespace

TEST(SeqNode, AllNotesOffSendsOneNoteOffPerHeldNoteInChannelOrder)
{
    SeqNode node;
    RecordingListener listener;
    node.AddListener(&listener);
    node.Emit(0, Note(0x92, 60, 100));
    node.Emit(0, Note(0x90, 64, 90));
    node.Emit(0, Note(0x90, 64, 90)); // the same key twice: two note-offs
    listener.events.clear();

    node.AllNotesOff();
    ASSERT_EQ(listener.events.size(), 3u);
    // Both note-offs for channel 0 come first although key 60 on channel 2 was played before them:
    // the order follows the channel, not the time of playing.
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(listener.events[i].status, 0x80);
        EXPECT_EQ(listener.events[i].data1, 64);
    }
    EXPECT_EQ(listener.events[2].status, 0x82);
    EXPECT_EQ(listener.events[2].data1, 60);
    for (const SeqMessage& m : listener.events)
    {
        EXPECT_EQ(m.data2, 0);
        EXPECT_EQ(m.sampleOffset, 0u);
        EXPECT_EQ(m.kind, SeqMessageKind::MIDI);
    }
    EXPECT_EQ(node.NoteCount(0, 64), 0);
    EXPECT_EQ(node.NoteCount(2, 60), 0);
    listener.events.clear();
    node.AllNotesOff(); // nothing held any more
    EXPECT_TRUE(listener.events.empty());
}

TEST(SeqNode, CountsNotesOnAndOff)
{
    // The steps share one node, so each count builds on the steps before it and their order
    // matters.
    struct Step
    {
        uint8_t status, key, velocity;
        int32_t count; // count of channel 1, key 60 afterwards
    };
    const Step steps[] = {
        {0x91, 60, 100, 1}, {0x91, 60, 1, 2},
        {0x81, 60, 64, 1},  {0x91, 60, 0, 0},   // velocity 0 is a note-off
        {0x81, 60, 0, 0},                       // never below 0
        {0xB1, 60, 100, 0}, {0xA1, 60, 100, 0}, // not notes
        {0x90, 60, 100, 0},                     // another channel
    };
    SeqNode node;
    for (const Step& step : steps)
    {
        node.CountNotes(Note(step.status, step.key, step.velocity));
        EXPECT_EQ(node.NoteCount(1, 60), step.count)
            << std::hex << int(step.status) << " " << int(step.velocity);
    }
    EXPECT_EQ(node.NoteCount(0, 60), 1);

    // As a MIDI message this would raise the count to 1; changing the kind alone must keep it at
    // 0.
    SeqEvent tempo = Note(0x90, 61, 100);
    tempo.message.kind = SeqMessageKind::TEMPO;
    node.CountNotes(tempo);
    EXPECT_EQ(node.NoteCount(0, 61), 0);
}

TEST(SeqNode, KeysWithBitSevenSetAreNotCounted)
{
    // Files may carry such data bytes; counting them would write past the
    // table.
    SeqNode node;
    RecordingListener listener;
    node.AddListener(&listener);
    for (int key : {128, 200, 255})
        node.Emit(0, Note(0x9F, static_cast<uint8_t>(key), 100));
    EXPECT_EQ(listener.events.size(), 3u); // still passed on
    listener.events.clear();
    node.AllNotesOff();
    EXPECT_TRUE(listener.events.empty());
}

TEST(SeqNode, InactiveNodeCountsButSendsNothing)
{
    SeqNode node;
    RecordingListener listener;
    node.AddListener(&listener);
    node.SetActive(false);
    node.Emit(0, Note(0x90, 60, 100));
    EXPECT_TRUE(listener.events.empty());
    // The count has to go on while the node is inactive, and AllNotesOff has to clear it even
    // though no note-off goes out.
    EXPECT_EQ(node.NoteCount(0, 60), 1);
    node.AllNotesOff();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(node.NoteCount(0, 60), 0);
}

TEST(SeqNode, ListenersAreHeldOnceAndHearEventsInRegistrationOrder)
{
    // Listeners that append their tag to one shared log.
    struct Tagged : SeqListener
    {
        Tagged(std::vector<int>& log, int tag) : log(log), tag(tag) {}
        void OnEvent(const SeqMessage&) noexcept override { log.push_back(tag); }
        // Tag and code share one number: listener 2 hearing code 3 logs 203, which stays apart
        // from the bare tags that OnEvent logs.
        void OnNotify(int32_t code) noexcept override { log.push_back(100 * tag + code); }
        std::vector<int>& log;
        int tag;
    };
    std::vector<int> log;
    Tagged a(log, 1);
    Tagged b(log, 2);
    RecordingListener stranger;
    SeqNode node;
    node.AddListener(&a);
    node.AddListener(&b);
    node.AddListener(&a);
    EXPECT_EQ(node.ListenerCount(), 2);
    node.RemoveListener(&stranger);
    EXPECT_EQ(node.ListenerCount(), 2);

    node.Emit(5, Note(0xB0, 7, 100)); // a port without wires still reaches the listeners
    EXPECT_EQ(log, (std::vector<int>{1, 2}));

    log.clear();
    node.NotifyIfChanged(3);
    // The repeated 3 adds nothing to the log, so three calls give two rounds of two entries.
    node.NotifyIfChanged(3);
    node.NotifyIfChanged(0);
    EXPECT_EQ(log, (std::vector<int>{103, 203, 100, 200}));
    EXPECT_EQ(node.LastCode(), 0);

    node.RemoveListener(&a);
    log.clear();
    node.Emit(0, Note(0xB0, 7, 100));
    EXPECT_EQ(log, (std::vector<int>{2}));
}
