/*
 * Checks how note text of the form key,velocity,start,length, with an optional channel, becomes
 * Note values, and how a list of notes becomes MIDI messages stamped with frames. The parser tests
 * walk tables of cases and put the input text into their failure messages, so a broken case names
 * itself. The conversion test compares the whole message list in order, and the last test pins the
 * built-in phrase by its keys, start times and end.
 */
#include "host/HostMidi.h"

#include <gtest/gtest.h>

namespace
{

using host::Note;
using host::TimedMidi;

// Channels count from 1 in the text and from 0 in the Note: a fifth field of 16 gives channel 15,
// and both a 1 and a missing field give 0.
TEST(HostMidi, ParsesNotesWithAnOptionalChannel)
{
    struct Case
    {
        const char* text;
        Note expected;
    };
    const Case cases[] = {
        {"60,100,0,0.5", {60, 100, 0.0, 0.5, 0}},
        {"0,1,2.25,1e-3", {0, 1, 2.25, 0.001, 0}},
        {"127,127,10,3,16", {127, 127, 10.0, 3.0, 15}},
        {"64,90,0.125,2,1", {64, 90, 0.125, 2.0, 0}},
    };
    for (const Case& c : cases)
    {
        Note note;
        std::string error;
        ASSERT_TRUE(host::ParseNote(c.text, note, error)) << c.text << ": " << error;
        EXPECT_EQ(note.key, c.expected.key) << c.text;
        EXPECT_EQ(note.velocity, c.expected.velocity) << c.text;
        EXPECT_EQ(note.startSeconds, c.expected.startSeconds) << c.text;
        EXPECT_EQ(note.lengthSeconds, c.expected.lengthSeconds) << c.text;
        EXPECT_EQ(note.channel, c.expected.channel) << c.text;
    }
}

TEST(HostMidi, RefusesMalformedNotesNamingTheField)
{
    struct Case
    {
        const char* text;
        const char* field;
    };
    // A wrong number of fields gets the general message about the expected form; otherwise the
    // message names the field that failed. Both ends of a range appear, such as velocity 0 and
    // 128, and a blank after a number counts as malformed.
    const Case cases[] = {
        {"60,100,0", "expected key,velocity"},  {"60,100,0,1,2,3", "expected key,velocity"},
        {"", "expected key,velocity"},          {"128,100,0,1", "key"},
        {"-1,100,0,1", "key"},                  {"C4,100,0,1", "key"},
        {"60,0,0,1", "velocity"},               {"60,128,0,1", "velocity"},
        {"60,100,-0.5,1", "start_seconds"},     {"60,100,nan,1", "start_seconds"},
        {"60,100,inf,1", "start_seconds"},      {"60,100,0,0", "length_seconds"},
        {"60,100,0,-1", "length_seconds"},      {"60,100,0,1s", "length_seconds"},
        {"60,100,0,1,0", "channel"},            {"60,100,0,1,17", "channel"},
        {"60 ,100,0,1", "key"},                 {"60,,0,1", "velocity"},
    };
    for (const Case& c : cases)
    {
        Note note;
        // No case contains 99, so a parser that stored the key before a later field failed would
        // show up here.
        note.key = 99;
        std::string error;
        EXPECT_FALSE(host::ParseNote(c.text, note, error)) << c.text;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.text << ": " << error;
        EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
        EXPECT_EQ(note.key, 99) << "a refused note leaves the output alone";
    }
}

TEST(HostMidi, NotesBecomeFrameExactMessagesInDeliveryOrder)
{
    // At 1000 Hz a second is 1000 frames; 0.0005 s rounds to the nearest frame.
    const std::vector<Note> notes = {
        {62, 80, 0.5, 0.25, 1},
        {60, 100, 0.0, 0.5, 0}, // ends where the next 60 starts
        {60, 90, 0.5, 0.0004, 0}, // shorter than a frame: still one frame long
    };
    std::vector<TimedMidi> messages = host::NotesToMidi(notes, 1000.0);
    struct Expected
    {
        int64_t frame;
        uint8_t status;
        uint8_t key;
        uint8_t velocity;
    };
    // The low four bits of the status hold the channel, so 0x91 is a note-on on channel index 1.
    // At frame 500 the note-off comes first, so it cannot cut the new 60 short, and the note-ons
    // then keep their list order. The short note ends at 0.5004 s, which rounds back to 500 and is
    // pushed to 501.
    const Expected expected[] = {
        {0, 0x90, 60, 100}, {500, 0x80, 60, 64}, {500, 0x91, 62, 80},
        {500, 0x90, 60, 90}, {501, 0x80, 60, 64}, {750, 0x81, 62, 64},
    };
    ASSERT_EQ(messages.size(), std::size(expected));
    for (size_t i = 0; i < messages.size(); ++i)
    {
        EXPECT_EQ(messages[i].frame, expected[i].frame) << i;
        EXPECT_EQ(messages[i].status, expected[i].status) << i;
        EXPECT_EQ(messages[i].data1, expected[i].key) << i;
        EXPECT_EQ(messages[i].data2, expected[i].velocity) << i;
    }
    // The latest end counts, here 0.5 + 0.25 from the first note in the list, not the end of the
    // last entry.
    EXPECT_DOUBLE_EQ(host::NotesEndSeconds(notes), 0.75);
    EXPECT_EQ(host::NotesEndSeconds({}), 0.0);
}

TEST(HostMidi, TheDefaultPhraseIsAnArpeggioThenAChord)
{
    std::vector<Note> phrase = host::DefaultPhrase();
    ASSERT_EQ(phrase.size(), 7u);
    const int arpeggio[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(phrase[i].key, arpeggio[i]);
        EXPECT_EQ(phrase[i].startSeconds, 0.25 * i);
    }
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(phrase[i].startSeconds, 1.0);
    EXPECT_EQ(host::NotesEndSeconds(phrase), 2.0);
}

} // namespace
