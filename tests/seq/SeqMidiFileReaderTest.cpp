/*
 * Runs the MIDI chunk reader over byte strings held in memory. SmfBuilder and Hex make the bytes,
 * ReadBytes feeds them through a memory stream into a SeqTrack, and EventsOf flattens the track's
 * parts into rows that can be compared with a table. Good files are checked for parts, events,
 * length and first tempo, damaged ones for a filled-in error and for event nodes that did not
 * return to the pool. Times in the tables are MIDI clocks, 24 to a quarter note.
 */
#include "seq/src/SeqMidiFileReader.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "gp/src/Common/GP_Path.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqTrack.h"

#include "tests/seq/SeqTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using seqtest::Hex;
using seqtest::SmfBuilder;
using seqtest::Vlq;

namespace
{
struct ReadResult
{
    bool ok = false;
    // Starts at -1 because the reader reports 0 for a file without a tempo; a value it failed to
    // write would otherwise look like that result.
    float firstTempo = -1.0f;
    SeqMidiFileError error;
};

// Reads bytes through a memory stream into the track.
ReadResult ReadBytes(const std::string& bytes, SeqTrack& track)
{
    // OpenBuffer takes a writable pointer, hence the copy. It is declared before the stream so
    // that it is destroyed after it.
    std::string copy = bytes;
    GP_MemoryDataStream stream;
    stream.OpenBuffer(GP_Stream::READ, copy.data(), static_cast<uint32_t>(copy.size()));
    ReadResult result;
    result.ok = ReadMidiFileChunks(stream, track, result.firstTempo, &result.error);
    return result;
}

// One track chunk in a format-1 file with the given division.
std::string OneTrack(const std::string& body, uint16_t division = 0x60)
{
    // The default division 0x60 is 96 ticks to a quarter note, so a delta time of 0x60 moves on by
    // 24 clocks and 0x30 by 12.
    return SmfBuilder().Header(1, 1, division).Track(Hex(body)).Bytes();
}

// One event as a flat row, used both for what was read and for what is wanted. Tempo rows leave
// status and data at 0, MIDI rows leave tempo at 0.
struct Expected
{
    int32_t part;
    SeqMessageKind kind;
    uint8_t status, data1, data2;
    double time;
    float tempo;
};

constexpr SeqMessageKind MIDI = SeqMessageKind::MIDI;
constexpr SeqMessageKind TEMPO = SeqMessageKind::TEMPO;

// Lists the events part by part, each part in its list order, so a row's place in the table also
// tests the order in which the reader stored the events.
std::vector<Expected> EventsOf(const SeqTrack& track)
{
    std::vector<Expected> out;
    for (int32_t p = 0; p < track.PartCount(); ++p)
    {
        for (SeqEventNode* n = track.GetPart(p)->List().Head(); n != nullptr; n = n->next)
            out.push_back({p, n->message.kind, n->message.status, n->message.data1, n->message.data2, n->time,
                           n->message.tempo});
    }
    return out;
}
} // namespace

TEST(SeqMidiFileReader, ReadsWhatTheFileHolds)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int32_t parts;
        // Messages are expected as written: a note-on with velocity 0 stays 0x90 and does not
        // become 0x80. System On is kept as F0 7E 09, without its device byte, so 7E7F0901 and
        // 7E100901 give the same row.
        std::vector<Expected> events;
        // Time of the last event before the end-of-track event, over the longest part. Skipped
        // events count: in the sysex case the last message kept is at 24, but a skipped F7 event
        // 0x30 ticks later makes the length 36.
        double length;
        // Beats per minute, 60000000 divided by the microseconds: 0x0927C0 is 600000 and gives
        // 100. Under SMPTE time the file's own tempo event (0x0F4240, 60 beats) is dropped, and
        // 120 is reported because the clock times were worked out at that tempo.
        float firstTempo;
    };
    // Delta times carry 7 bits a byte, high bits first. 87 40 is 7 × 128 + 64 = 960 ticks, which
    // at 480 a quarter note is 48 clocks. In the SMPTE case 0xE7 is -25 as a signed byte and 0x28
    // is 40, so a second has 1000 ticks, and 87 68 is 7 × 128 + 104 = 1000.
    const Case cases[] = {
        {"note on and off, a quarter note apart",
         OneTrack("00903C40 60803C40 00FF2F00"),
         1,
         {{0, MIDI, 0x90, 0x3C, 0x40, 0.0, 0}, {0, MIDI, 0x80, 0x3C, 0x40, 24.0, 0}},
         24.0,
         0.0f},
        {"tempo 500000 microseconds",
         OneTrack("00FF5103 07A120 00FF2F00"),
         1,
         {{0, TEMPO, 0, 0, 0, 0.0, 120.0f}},
         0.0,
         120.0f},
        {"running status with a velocity-0 note-off",
         OneTrack("00 90 3C 40 60 3C 00 00FF2F00"),
         1,
         {{0, MIDI, 0x90, 0x3C, 0x40, 0.0, 0}, {0, MIDI, 0x90, 0x3C, 0x00, 24.0, 0}},
         24.0,
         0.0f},
        {"end of track's own delta does not count",
         OneTrack("8740 903C40 8360 FF2F00", 480),
         1,
         {{0, MIDI, 0x90, 0x3C, 0x40, 48.0, 0}},
         48.0,
         0.0f},
        {"program change and channel pressure have one data byte",
         OneTrack("00 C5 07 00 D5 33 00 E5 00 40 00FF2F00"),
         1,
         {{0, MIDI, 0xC5, 7, 0, 0.0, 0}, {0, MIDI, 0xD5, 0x33, 0, 0.0, 0}, {0, MIDI, 0xE5, 0, 0x40, 0.0, 0}},
         0.0,
         0.0f},
        {"sysex, text and meter are skipped; skipped events still take time",
         OneTrack(
             "00 F0 05 7E7F0902F7 30 FF03 04 41424344 30 FF58 04 04021808 00 B0 07 64 30 F7 01 00 00FF2F00"),
         1,
         {{0, MIDI, 0xB0, 7, 100, 24.0, 0}},
         36.0,
         0.0f},
        {"General MIDI System On, for any device, becomes its short message; as a continuation it is skipped",
         OneTrack("00 F0 05 7E7F0901F7 30 F0 05 7E100901F7 30 F7 05 7E7F0901F7 00FF2F00"),
         1,
         {{0, MIDI, 0xF0, 0x7E, 0x09, 0.0, 0}, {0, MIDI, 0xF0, 0x7E, 0x09, 12.0, 0}},
         24.0,
         0.0f},
        {"data bytes are kept as they are",
         OneTrack("00 90 90 40 00FF2F00"),
         1,
         {{0, MIDI, 0x90, 0x90, 0x40, 0, 0}},
         0.0,
         0.0f},
        {"a tempo event with a count of 4 reads 3 bytes and skips one",
         OneTrack("00FF5104 0F4240 99 00 90 3C 40 00FF2F00"),
         1,
         {{0, TEMPO, 0, 0, 0, 0.0, 60.0f}, {0, MIDI, 0x90, 0x3C, 0x40, 0.0, 0}},
         0.0,
         60.0f},
        {"a tempo event with fewer than 3 bytes carries no tempo",
         OneTrack("00FF5100 00FF5102 0102 00FF2F00"),
         1,
         {},
         0.0,
         0.0f},
        {"a tempo of 0 microseconds is ignored", OneTrack("00FF5103 000000 00FF2F00"), 1, {}, 0.0, 0.0f},
        {"no track chunks", SmfBuilder().Header(0, 0, 96).Bytes(), 0, {}, 0.0, 0.0f},
        {"format 0",
         SmfBuilder().Header(0, 1, 96).Track(Hex("00903C40 00FF2F00")).Bytes(),
         1,
         {{0, MIDI, 0x90, 0x3C, 0x40, 0.0, 0}},
         0.0,
         0.0f},
        {"format 2 with two tracks: the first tempo comes from the first chunk that has one",
         SmfBuilder()
             .Header(2, 2, 96)
             .Track(Hex("60 913C40 00FF2F00"))
             .Track(Hex("00FF5103 0927C0 81 40 FF5103 07A120 00FF2F00"))
             .Bytes(),
         2,
         {{0, MIDI, 0x91, 0x3C, 0x40, 24.0, 0},
          {1, TEMPO, 0, 0, 0, 0.0, 100.0f},
          {1, TEMPO, 0, 0, 0, 48.0, 120.0f}},
         48.0,
         100.0f},
        {"SMPTE time: 25 frames of 40 ticks, one second is 48 clocks at 120 beats per minute",
         SmfBuilder().Header(0, 1, 0xE728).Track(Hex("00FF5103 0F4240 87 68 903C40 00FF2F00")).Bytes(),
         1,
         {{0, MIDI, 0x90, 0x3C, 0x40, 48.0, 0}},
         48.0,
         120.0f},
    };
    for (const Case& c : cases)
    {
        SeqTrack track;
        ReadResult result = ReadBytes(c.bytes, track);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error.message << " at " << result.error.offset;
        EXPECT_EQ(track.PartCount(), c.parts) << c.name;
        EXPECT_DOUBLE_EQ(track.GetLength(), c.length) << c.name;
        EXPECT_FLOAT_EQ(result.firstTempo, c.firstTempo) << c.name;
        const std::vector<Expected> events = EventsOf(track);
        // Has to stop the test on a mismatch, since the loop below indexes c.events by the number
        // of events read.
        ASSERT_EQ(events.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < events.size(); ++i)
        {
            const Expected& got = events[i];
            const Expected& want = c.events[i];
            EXPECT_EQ(got.part, want.part) << c.name << " #" << i;
            EXPECT_EQ(got.kind, want.kind) << c.name << " #" << i;
            EXPECT_EQ(got.status, want.status) << c.name << " #" << i;
            EXPECT_EQ(got.data1, want.data1) << c.name << " #" << i;
            EXPECT_EQ(got.data2, want.data2) << c.name << " #" << i;
            EXPECT_DOUBLE_EQ(got.time, want.time) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(got.tempo, want.tempo) << c.name << " #" << i;
        }
        for (int32_t p = 0; p < track.PartCount(); ++p)
        {
            for (SeqEventNode* n = track.GetPart(p)->List().Head(); n != nullptr; n = n->next)
            {
                // Port and size are the same for tempo events as for MIDI ones, so the kind is not
                // looked at here.
                EXPECT_EQ(n->message.port, 0u);
                EXPECT_EQ(n->OutputPort(), 0);
                EXPECT_EQ(n->message.size, 40u);
            }
        }
    }
}

TEST(SeqMidiFileReader, RefusesDamagedFilesCleanly)
{
    // A valid track, so that in the cases using it the damage lies in the header, the chunk
    // framing or another chunk.
    const std::string goodTrack = Hex("00903C40 00FF2F00");
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Some of these need the reader to stop at a limit and not at bad data. The 5-byte delta time
    // 80 80 80 80 00 has the value 0 and is refused for its length alone. In the message cut by
    // its chunk's end, the file goes on with the next chunk, whose "M" must not be taken for the
    // missing velocity. The meta event announces 0x7F bytes with 5 left in its chunk.
    const Case cases[] = {
        {"empty file", ""},
        {"header cut short", SmfBuilder().Header(1, 1, 96).Bytes().substr(0, 10)},
        {"not a MIDI file", "RIFF" + SmfBuilder().Header(1, 0, 96).Bytes().substr(4)},
        {"header length 7", SmfBuilder().Header(1, 1, 96, 7).Track(goodTrack).Bytes()},
        {"format 3", SmfBuilder().Header(3, 1, 96).Track(goodTrack).Bytes()},
        {"division 0", SmfBuilder().Header(1, 1, 0).Track(goodTrack).Bytes()},
        {"SMPTE with 23 frames", SmfBuilder().Header(0, 1, 0xE928).Track(goodTrack).Bytes()},
        {"SMPTE with 0 ticks a frame", SmfBuilder().Header(0, 1, 0xE700).Track(goodTrack).Bytes()},
        {"chunk id MTrX", SmfBuilder().Header(1, 1, 96).Chunk("MTrX", goodTrack).Bytes()},
        {"a 5-byte delta time", OneTrack("8080808000 903C40 00FF2F00")},
        {"a 5-byte sysex count", OneTrack("00 F0 8080808001 00FF2F00")},
        {"status 0xF8", OneTrack("00 F8 00FF2F00")},
        {"status 0xFE", OneTrack("00 FE 00FF2F00")},
        {"a data byte without running status", OneTrack("00 3C 40 00FF2F00")},
        {"sysex clears the running status", OneTrack("00 903C40 00 F0 01 F7 00 3C 40 00FF2F00")},
        {"a meta event clears the running status", OneTrack("00 903C40 00 FF01 00 00 3C 40 00FF2F00")},
        {"a chunk length beyond the file",
         SmfBuilder().Header(1, 1, 96).Chunk("MTrk", goodTrack, 100).Bytes()},
        {"two chunks announced, one present", SmfBuilder().Header(1, 2, 96).Track(goodTrack).Bytes()},
        {"no end-of-track event", OneTrack("00 903C40 60 803C40")},
        {"a message cut by the chunk's end",
         SmfBuilder().Header(1, 2, 96).Chunk("MTrk", Hex("00 903C"), 3).Track(goodTrack).Bytes()},
        {"a meta event longer than its chunk", OneTrack("00 FF01 7F 41 00FF2F00")},
        {"a sysex longer than its chunk", OneTrack("00 F0 7F 00 00FF2F00")},
        {"a chunk cut by the file's end",
         SmfBuilder().Header(1, 1, 96).Bytes() + "MTrk" + Hex("00000004 8181")},
        {"a note cut by the file's end",
         SmfBuilder().Header(1, 1, 96).Bytes() + "MTrk" + Hex("00000003 00903C")},
    };
    // The pool's count covers more than this test, so each case is compared with the count at the
    // start and not with 0.
    const int64_t before = SeqEventPoolLiveNodes();
    for (const Case& c : cases)
    {
        SeqTrack track;
        ReadResult result = ReadBytes(c.bytes, track);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_FALSE(result.error.message.empty()) << c.name;
        // Holds even for the empty file, where nothing could be read.
        EXPECT_GE(result.error.offset, 0) << c.name;
        // Events read before the failure stay for the caller to clear; the
        // node of the message that failed went back to the pool.
        track.Clear();
        EXPECT_EQ(SeqEventPoolLiveNodes(), before) << c.name;
    }
}

TEST(SeqMidiFileReader, StreamMustBeOpenForReading)
{
    SeqTrack track;
    GP_MemoryDataStream closed;
    // The failed call must overwrite this with 0, so the caller never sees an old tempo.
    float tempo = -1.0f;
    SeqMidiFileError error;
    EXPECT_FALSE(ReadMidiFileChunks(closed, track, tempo, &error));
    EXPECT_EQ(tempo, 0.0f);
    EXPECT_FALSE(error.message.empty());

    std::string bytes = OneTrack("00903C40 00FF2F00");
    // An open stream is not enough, it must be open for reading. This call also passes no error
    // object, which the reader has to accept on failure.
    GP_MemoryDataStream writeOnly;
    writeOnly.OpenBuffer(GP_Stream::WRITE, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(ReadMidiFileChunks(writeOnly, track, tempo, nullptr));
}

TEST(MidiStatusLength, ChannelMessagesOnly)
{
    // An int, because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int status = 0; status < 256; ++status)
    {
        // Set to -1 to show that the length is written as 0 also for statuses that are refused.
        int32_t length = -1;
        const bool channel = MidiStatusLength(static_cast<uint8_t>(status), length);
        const int type = status & 0xF0;
        // The length includes the status byte: 0xC5 has type 0xC0 and gives 2, 0x99 has type 0x90
        // and gives 3. Data bytes such as 0x7F and system statuses from 0xF0 up give 0.
        const int32_t want = (type == 0xC0 || type == 0xD0) ? 2 : (type >= 0x80 && type <= 0xE0) ? 3 : 0;
        EXPECT_EQ(channel, want != 0) << status;
        EXPECT_EQ(length, want) << status;
    }
}
