// The host's Standard MIDI File input: real files in a temporary folder,
// built byte by byte so every tick and byte is the test's own.

#include "host/MidiFileInput.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string Be(uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string Chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + Be(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string Header(uint32_t format, uint32_t tracks, uint32_t division)
{
    return Chunk("MThd", Be(format, 2) + Be(tracks, 2) + Be(division, 2));
}

const std::string END_OF_TRACK("\x00\xFF\x2F\x00", 4);

struct Read
{
    bool ok;
    std::vector<host::TimedMidi> messages;
    double endSeconds;
    std::string error;
};

Read ReadBytes(const std::string& bytes, double rate = 1000.0)
{
    testsupport::TempDir dir;
    Read read{};
    read.ok = host::LoadMidiFile(dir.WriteFile("song.mid", bytes), rate, read.messages, read.endSeconds, read.error);
    return read;
}

// Two tracks at 96 ticks a quarter: a tempo track that goes from 120 to 60
// beats per minute at tick 192 (one second), and a note track with running
// status, a program change, a text event and a system-exclusive message
// between its notes. An unknown chunk between the tracks is skipped.
TEST(MidiFileInput, FollowsTempoChangesRunningStatusAndTracks)
{
    const std::string tempo = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) +      // 120 bpm at 0
                              std::string("\x81\x40\xFF\x51\x03\x0F\x42\x40", 8) + // 60 bpm at 192
                              END_OF_TRACK;
    const std::string notes = std::string("\x00\xC9\x00", 3) +                   // program 0, channel 10
                              std::string("\x00\x99\x24\x64", 4) +               // kick at 0
                              std::string("\x60\x24\x00", 3) +                   // running status: off at 96
                              std::string("\x00\xFF\x01\x02hi", 6) +             // text
                              std::string("\x00\xF0\x02\x7E\xF7", 5) +           // system exclusive
                              std::string("\x81\x40\x80\x45\x40", 5) +           // note-off at 288
                              END_OF_TRACK;
    const Read read = ReadBytes(Header(1, 2, 96) + Chunk("MTrk", tempo) + Chunk("XFIR", "skip me") +
                                Chunk("MTrk", notes));
    ASSERT_TRUE(read.ok) << read.error;
    struct Expected
    {
        int64_t frame;
        uint8_t status, data1, data2;
    };
    // 1000 frames a second: tick 96 is 0.5 s; tick 288 is 1 s + 96 ticks at
    // 60 beats per minute (1 s).
    const Expected expected[] = {{0, 0xC9, 0, 0}, {0, 0x99, 36, 100}, {500, 0x99, 36, 0}, {2000, 0x80, 69, 64}};
    ASSERT_EQ(read.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.messages[i].frame, expected[i].frame);
        EXPECT_EQ(read.messages[i].status, expected[i].status);
        EXPECT_EQ(read.messages[i].data1, expected[i].data1);
        EXPECT_EQ(read.messages[i].data2, expected[i].data2);
    }
    EXPECT_DOUBLE_EQ(read.endSeconds, 2.0);
}

TEST(MidiFileInput, RefusesMalformedFilesNamingTheByte)
{
    const std::string note = std::string("\x00\x90\x3C\x40", 4);
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"not MIDI", "RIFF....WAVE", "not a Standard MIDI File"},
        {"short header", Chunk("MThd", Be(0, 2)), "byte 4: a header chunk of a wrong length"},
        {"format 3", Header(3, 1, 96), "format 3"},
        {"SMPTE division", Header(0, 1, 0xE728), "ticks per quarter note"},
        {"zero division", Header(0, 1, 0), "ticks per quarter note"},
        {"missing track", Header(1, 2, 96) + Chunk("MTrk", END_OF_TRACK), "track 2 of 2 is missing"},
        {"track past the file", Header(0, 1, 96) + "MTrk" + Be(1000, 4) + END_OF_TRACK, "longer than the file"},
        {"no end of track", Header(0, 1, 96) + Chunk("MTrk", note), "without its end-of-track"},
        {"cut message", Header(0, 1, 96) + Chunk("MTrk", std::string("\x00\x90\x3C", 3)), "inside a channel message"},
        {"data without status", Header(0, 1, 96) + Chunk("MTrk", std::string("\x00\x3C\x40", 3) + END_OF_TRACK),
         "without a running status"},
        {"long number", Header(0, 1, 96) + Chunk("MTrk", std::string("\xFF\xFF\xFF\xFF\x7F", 5) + END_OF_TRACK),
         "longer than 4 bytes"},
        {"long meta", Header(0, 1, 96) + Chunk("MTrk", std::string("\x00\xFF\x01\x40", 4) + END_OF_TRACK),
         "meta event longer than its chunk"},
        {"system message", Header(0, 1, 96) + Chunk("MTrk", std::string("\x00\xF8", 2) + END_OF_TRACK),
         "system message"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Read read = ReadBytes(c.bytes);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
        EXPECT_NE(read.error.find("song.mid"), std::string::npos) << read.error;
        EXPECT_TRUE(read.messages.empty());
    }
}

} // namespace
