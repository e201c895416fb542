/*
 * Checks how an event maps its four numbered values onto a MIDI message, and how notes are
 * classified, selected and moved. Values 0 to 2 are the message type, data 1 and data 2 scaled by
 * 127, and value 3 is a separate field. GetValue, SetValue and AppendValue share this numbering,
 * and all but the append index depend on the message being of the MIDI kind. A note-on with
 * velocity 0 counts as a note-off throughout, which also decides selection and whether a linked
 * note-off moves along.
 */
#include "seq/src/Seq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace
{
SeqEvent Midi(uint8_t status, uint8_t data1, uint8_t data2)
{
    SeqEvent event;
    event.message = MakeMidiMessage(status, data1, data2);
    return event;
}
} // namespace

TEST(SeqEvent, NewEventIsAnEmptyMidiEvent)
{
    // A message must stay copyable as plain bytes; a member with its own copy logic would stop the
    // build here.
    static_assert(std::is_trivially_copyable_v<SeqMessage>);
    SeqEvent event;
    EXPECT_EQ(event.message.size, 40u);
    EXPECT_EQ(event.message.valueCount, 4u);
    EXPECT_EQ(event.message.kind, SeqMessageKind::MIDI);
    EXPECT_EQ(event.message.status, 0);
    EXPECT_EQ(event.message.data1, 0);
    EXPECT_EQ(event.message.data2, 0);
    EXPECT_EQ(event.message.port, 0u);
    EXPECT_EQ(event.message.sampleOffset, 0u);
    EXPECT_EQ(event.message.tempo, 0.0f);
    // The first AppendValue therefore fills value 0.
    EXPECT_EQ(event.valueIndex, 0);
    EXPECT_EQ(event.time, 0.0);
    EXPECT_FALSE(event.selected);
    EXPECT_EQ(event.noteOff, nullptr);
    EXPECT_EQ(SeqEvent::GetValueCount(), 4);
    EXPECT_EQ(SeqEvent::STREAM_VERSION, 3);
}

TEST(SeqEvent, ValuesReadFromTheMessage)
{
    SeqEvent event = Midi(0xE5, 12, 127);
    event.fourthValue = 2.5;
    // The type is the status nibble without its top bit: 0xE is 14, less 8 is 6.
    EXPECT_EQ(event.GetValue(0), 6.0f); // 0xE0: type 6, channel not among the values
    EXPECT_EQ(event.GetValue(1), 12.0f);
    EXPECT_FLOAT_EQ(event.GetValue(2), 1.0f);
    EXPECT_EQ(event.GetValue(3), 2.5f);
    // Indexes outside 0 to 3 read as 0 rather than failing.
    EXPECT_EQ(event.GetValue(4), 0.0f);
    EXPECT_EQ(event.GetValue(-1), 0.0f);
    // Note-off is type 0, so a result of 0 does not by itself mean that the value is missing.
    EXPECT_EQ(Midi(0x80, 0, 0).GetValue(0), 0.0f);
}

TEST(SeqEvent, SetValueWritesTheMessage)
{
    struct Case
    {
        int32_t index;
        float value;
        uint8_t status, data1, data2;
    };
    // Every case starts from 0x93, 60, 100, and all three bytes are compared, so a write to the
    // wrong byte shows too. For 6.9 the type becomes 6, shifted to 0x60, and bit 7 makes it 0xE0.
    // The channel 3 is lost whenever the type is written.
    const Case cases[] = {
        {0, 1.0f, 0x90, 60, 100},    // note-on type, channel becomes 0
        {0, 0.0f, 0x80, 60, 100},    // note-off type
        {0, 6.9f, 0xE0, 60, 100},    // truncated toward zero
        {0, 8.0f, 0x80, 60, 100},    // only the low byte of type << 4, with bit 7 set
        {1, 200.0f, 0x93, 127, 100}, // key limited to 0..127
        {1, -5.0f, 0x93, 0, 100},
        {1, 64.9f, 0x93, 64, 100},
        {1, NAN, 0x93, 0, 100},
        {2, 1.0f, 0x93, 60, 127},
        {2, 0.0f, 0x93, 60, 0},
        {2, 2.0f, 0x93, 60, 254}, // data 2 is not limited: the low byte of the result
        {7, 1.0f, 0x93, 60, 100}, // unknown index: nothing
    };
    for (const Case& c : cases)
    {
        SeqEvent event = Midi(0x93, 60, 100);
        event.SetValue(c.index, c.value);
        EXPECT_EQ(event.message.status, c.status) << c.index << " " << c.value;
        EXPECT_EQ(event.message.data1, c.data1) << c.index << " " << c.value;
        EXPECT_EQ(event.message.data2, c.data2) << c.index << " " << c.value;
    }
    SeqEvent event;
    event.SetValue(3, 0.25f);
    EXPECT_EQ(event.GetValue(3), 0.25f);
}

TEST(SeqEvent, EveryVelocitySurvivesReadAndWriteBack)
{
    // Reading divides by 127 and writing multiplies again. The product can fall just short of the
    // whole number, so a write that cut off the fraction could lose one step.
    for (int byte = 0; byte <= 127; ++byte)
    {
        SeqEvent source = Midi(0x90, 60, static_cast<uint8_t>(byte));
        SeqEvent copy = Midi(0x90, 60, 0);
        copy.SetValue(2, source.GetValue(2));
        EXPECT_EQ(copy.message.data2, byte);
    }
}

TEST(SeqEvent, AppendValueFillsTheValuesInOrder)
{
    SeqEvent event;
    for (float v : {1.0f, 64.0f, 0.5f, 9.0f})
        event.AppendValue(v);
    EXPECT_EQ(event.message.status, 0x90);
    EXPECT_EQ(event.message.data1, 64);
    // 0.5 times 127 is 63.5 and becomes 64: data 2 is rounded, while data 1 is truncated.
    EXPECT_EQ(event.message.data2, 64);
    EXPECT_EQ(event.fourthValue, 9.0);
    EXPECT_EQ(event.valueIndex, 4);
    event.AppendValue(3.0f); // beyond the values: only the index moves
    EXPECT_EQ(event.valueIndex, 5);
    EXPECT_EQ(event.message.status, 0x90);
}

TEST(SeqEvent, OnlyMidiEventsHaveValues)
{
    for (SeqMessageKind kind : {SeqMessageKind::TEMPO, SeqMessageKind::NONE})
    {
        SeqEvent event = Midi(0x90, 60, 100);
        // The bytes still look like a note-on, so only the kind can make the calls below refuse.
        event.message.kind = kind;
        event.fourthValue = 1.0;
        for (int32_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(event.GetValue(k), 0.0f);
            event.SetValue(k, 3.0f);
        }
        // None of the four writes may have got through.
        EXPECT_EQ(event.message.status, 0x90);
        EXPECT_EQ(event.message.data1, 60);
        EXPECT_EQ(event.message.data2, 100);
        EXPECT_EQ(event.fourthValue, 1.0);
        EXPECT_FALSE(event.IsNote());
        EXPECT_FALSE(event.IsNoteOn());
        EXPECT_FALSE(event.IsNoteOff());
    }
}

TEST(SeqEvent, NoteClassification)
{
    struct Case
    {
        uint8_t status, velocity;
        bool on, off, note;
    };
    // The channel nibble plays no part, and a note is whatever is either on or off. Status 0xA0
    // carries a key as well but is not a note.
    const Case cases[] = {
        {0x90, 100, true, false, true},   {0x9F, 1, true, false, true},   {0x90, 0, false, true, true},
        {0x80, 64, false, true, true},    {0x8A, 0, false, true, true},   {0xB0, 100, false, false, false},
        {0xA0, 100, false, false, false}, {0xE0, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SeqEvent event = Midi(c.status, 60, c.velocity);
        EXPECT_EQ(event.IsNoteOn(), c.on) << int(c.status) << " " << int(c.velocity);
        EXPECT_EQ(event.IsNoteOff(), c.off) << int(c.status) << " " << int(c.velocity);
        EXPECT_EQ(event.IsNote(), c.note) << int(c.status) << " " << int(c.velocity);
    }
}

TEST(SeqEvent, NoteOffsCarryNoSelection)
{
    SeqEvent on = Midi(0x90, 60, 100);
    on.SetSelected(true);
    EXPECT_TRUE(on.IsSelected());
    // Both forms of note-off are tried: the 0x80 status and the note-on with velocity 0.
    for (SeqEvent off : {Midi(0x80, 60, 0), Midi(0x90, 60, 0)})
    {
        off.SetSelected(true);
        EXPECT_FALSE(off.IsSelected());
        off.selected = true; // set directly, the mark stays when a set is refused
        off.SetSelected(false);
        // SetSelected leaves a note-off's mark alone in both directions, while IsSelected reports
        // the mark as it stands.
        EXPECT_TRUE(off.IsSelected());
    }
}

TEST(SeqEvent, SetTimeMovesTheLinkedNoteOff)
{
    SeqEvent on = Midi(0x90, 60, 100);
    SeqEvent off = Midi(0x80, 60, 0);
    on.time = 10.0;
    off.time = 34.0;
    on.noteOff = &off;
    on.SetTime(22.0);
    EXPECT_EQ(on.time, 22.0);
    // The note-off moves by the same distance as the note-on, 22 - 10 = 12, so 34 becomes 46 and
    // the note keeps its length of 24.
    EXPECT_EQ(off.time, 46.0);

    // A note-on with velocity 0 is a note-off: its link does not move.
    SeqEvent silent = Midi(0x90, 60, 0);
    SeqEvent other = Midi(0x80, 60, 0);
    other.time = 5.0;
    silent.noteOff = &other;
    silent.SetTime(3.0);
    EXPECT_EQ(other.time, 5.0);

    // Two note-ons linked to each other move once each, without looping.
    SeqEvent a = Midi(0x90, 60, 100);
    SeqEvent b = Midi(0x90, 61, 100);
    a.noteOff = &b;
    b.noteOff = &a;
    // Both start at 0 and move by 1. If b's link back to a were followed, a would be shifted
    // again.
    a.SetTime(1.0);
    EXPECT_EQ(a.time, 1.0);
    EXPECT_EQ(b.time, 1.0);
}

TEST(SeqEvent, OutputPortTruncatesThePortId)
{
    SeqEvent event;
    // Truncation goes toward zero, so -0.5 gives 0 and -1.5 gives -1, where rounding down would
    // give -1 and -2.
    for (auto [id, port] : {std::pair{0.0f, 0}, {2.9f, 2}, {-0.5f, 0}, {-1.5f, -1}})
    {
        event.portId = id;
        EXPECT_EQ(event.OutputPort(), port) << id;
    }
}

TEST(SeqMessage, NoteMessages)
{
    SeqMessage message;
    // Port and offset are filled first to show that MakeNoteMessage resets them instead of keeping
    // old contents.
    message.port = 7;
    message.sampleOffset = 9;
    MakeNoteMessage(message, true, 60, 100, 2);
    EXPECT_EQ(message.status, 0x92);
    EXPECT_EQ(message.data1, 60);
    EXPECT_EQ(message.data2, 100);
    EXPECT_EQ(message.port, 0u);
    EXPECT_EQ(message.sampleOffset, 0u);
    EXPECT_EQ(message.size, 40u);
    EXPECT_EQ(message.kind, SeqMessageKind::MIDI);
    // Reusing the message shows that the old status is replaced, not merged: 0x80 with channel 15
    // gives 0x8F.
    MakeNoteMessage(message, false, 64, 0, 15);
    EXPECT_EQ(message.status, 0x8F);
    EXPECT_EQ(message.Type(), 0x80);
    EXPECT_EQ(message.Channel(), 15);
}
