// Standard MIDI Files written to disk, read back through the file entry and
// played through a track: several tracks, running status, sysex, tempo and
// meter changes, texts.

#include "seq/src/SeqMidiFileReader.h"

#include "gp/src/Common/GP_Path.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqTrack.h"

#include "tests/seq/SeqTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using seqtest::FakeClock;
using seqtest::RecordingListener;
using seqtest::RunBlock;
using seqtest::SmfBuilder;
using seqtest::Vlq;

namespace
{
// A channel message as written, with its part and tick.
struct Written
{
    int32_t part;
    // Counted from the start of the track, not from the event before.
    uint32_t tick;
    uint8_t status, data1, data2;
};

// Writes one track chunk's events, using running status where it can, and
// keeps a list of the channel messages it wrote.
class TrackWriter
{
public:
    // The log is held by reference, so it must outlive the writer. Several writers may share one
    // log, as their entries are told apart by part.
    TrackWriter(int32_t part, std::vector<Written>& log, bool runningStatus = true)
        : part(part), log(log), runningStatus(runningStatus)
    {
    }

    // A negative data2 means a message with a single data byte, logged with data2 as 0. After a
    // 0x90 message at tick 0, Channel(440, 0x90, 60, 0) writes just 83 38 3C 00: the delta time 3
    // × 128 + 56, then the two data bytes.
    TrackWriter& Channel(uint32_t tick, uint8_t status, uint8_t data1, int data2 = -1)
    {
        At(tick);
        // running is 0 at the start and after a sysex or meta event. No channel status equals 0,
        // so the next message then writes its status in full.
        if (!runningStatus || status != running)
            body += static_cast<char>(status);
        running = status;
        body += static_cast<char>(data1);
        if (data2 >= 0)
            body += static_cast<char>(data2);
        log.push_back({part, tick, status, data1, static_cast<uint8_t>(data2 < 0 ? 0 : data2)});
        return *this;
    }
    // The caller's bytes leave out the leading F0 but include the closing F7, which counts towards
    // the length.
    TrackWriter& Sysex(uint32_t tick, const std::string& bytes)
    {
        At(tick);
        body += '\xF0';
        body += Vlq(static_cast<uint32_t>(bytes.size()));
        body += bytes;
        // The reader drops its running status at a sysex or meta event and refuses a data byte
        // that follows, so the writer must forget it too.
        running = 0;
        return *this;
    }
    TrackWriter& Meta(uint32_t tick, uint8_t type, const std::string& bytes)
    {
        At(tick);
        body += '\xFF';
        body += static_cast<char>(type);
        body += Vlq(static_cast<uint32_t>(bytes.size()));
        body += bytes;
        running = 0;
        return *this;
    }
    TrackWriter& Tempo(uint32_t tick, uint32_t microsecondsPerBeat)
    {
        // Three bytes, highest first: 500000 is 0x07A120 and becomes 07 A1 20. Anything above 24
        // bits would be cut off.
        std::string bytes{static_cast<char>(microsecondsPerBeat >> 16),
                          static_cast<char>(microsecondsPerBeat >> 8),
                          static_cast<char>(microsecondsPerBeat)};
        ++tempos;
        return Meta(tick, 0x51, bytes);
    }
    // The denominator is given as a power of two: 4, 2 means 4/4 and 6, 3 means 6/8.
    TrackWriter& Meter(uint32_t tick, uint8_t numerator, uint8_t denominatorPower)
    {
        return Meta(tick, 0x58,
                    std::string{static_cast<char>(numerator), static_cast<char>(denominatorPower), 24, 8});
    }
    // Must be the last call, since the returned body is a copy that ends with the end-of-track
    // event.
    std::string End(uint32_t tick)
    {
        Meta(tick, 0x2F, "");
        return body;
    }
    int tempos = 0;

private:
    // Turns absolute ticks into delta times. Events must be added in tick order: the subtraction
    // is unsigned, and a smaller tick would wrap to a huge delta.
    void At(uint32_t tick)
    {
        body += Vlq(tick - last);
        last = tick;
    }

    int32_t part;
    std::vector<Written>& log;
    bool runningStatus;
    std::string body;
    uint32_t last = 0;
    uint8_t running = 0;
};

// A format-1 song at 480 ticks a beat: a tempo map, a melody with sysex,
// controllers and pitch bend, a drum part written without running status
// and an empty track. Every tick is a multiple of 20, a whole MIDI clock.
std::string Song(std::vector<Written>& log, int& tempos)
{
    TrackWriter map(0, log);
    map.Meta(0, 0x03, "Song").Meter(0, 4, 2).Tempo(0, 500000).Tempo(3840, 400000).Meter(3840, 3, 2);
    const std::string mapBody = map.End(7680);

    // The sysex text contains zero bytes, so its length of 10 is passed along; without it the
    // string would end at the first zero.
    TrackWriter melody(1, log);
    // A maker's own sysex: skipped (System On is the one the reader keeps).
    melody.Sysex(0, std::string("\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 10)).Meta(0, 0x03, "Piano");
    melody.Channel(0, 0xC0, 0).Channel(0, 0xB0, 7, 100).Channel(0, 0xB0, 10, 64);
    // Two messages for each of 16 beats, 32 in all. With the three before the loop and the pitch
    // bend after it, the part holds the 36 messages that the tests expect.
    for (uint32_t beat = 0; beat < 16; ++beat)
    {
        const uint8_t key = static_cast<uint8_t>(60 + (beat % 8));
        melody.Channel(beat * 480, 0x90, key, 90).Channel(beat * 480 + 440, 0x90, key, 0);
    }
    // The last event of the song: tick 7680 is 16 beats, or 384 clocks, and this sets the track's
    // length.
    melody.Channel(7680, 0xE0, 0, 0x40);
    const std::string melodyBody = melody.End(7680);

    TrackWriter drums(2, log, false);
    // 30 note pairs and the channel pressure below make 61 messages.
    for (uint32_t eighth = 0; eighth < 30; ++eighth)
    {
        drums.Channel(eighth * 240, 0x99, eighth % 2 == 0 ? 36 : 42, 100);
        drums.Channel(eighth * 240 + 120, 0x89, eighth % 2 == 0 ? 36 : 42, 0);
    }
    drums.Channel(7100, 0xD9, 50);
    const std::string drumBody = drums.End(7200);

    // A chunk with nothing but its end must still become a part of the track.
    TrackWriter empty(3, log);
    const std::string emptyBody = empty.End(0);

    tempos = map.tempos;
    return SmfBuilder()
        .Header(1, 4, 480)
        .Track(mapBody)
        .Track(melodyBody)
        .Track(drumBody)
        .Track(emptyBody)
        .Bytes();
}

int32_t CountKind(const SeqTrack& track, int32_t part, SeqMessageKind kind)
{
    int32_t count = 0;
    for (SeqEventNode* n = track.GetPart(part)->List().Head(); n != nullptr; n = n->next)
        count += n->message.kind == kind ? 1 : 0;
    return count;
}
} // namespace

TEST(SeqMidiFile, ReadsSongsFromDisk)
{
    testsupport::TempDir dir;
    std::vector<Written> songLog;
    int songTempos = 0;
    const std::string song = Song(songLog, songTempos);

    // One track, format 0: a tempo change in the middle and a late meter.
    std::vector<Written> soloLog;
    // 96 ticks a beat, so the last message at tick 384 is at clock 96; the end at tick 400 adds
    // nothing.
    TrackWriter solo(0, soloLog);
    solo.Tempo(0, 600000).Channel(0, 0xC1, 5).Channel(96, 0x91, 67, 80).Channel(192, 0x81, 67, 64);
    solo.Tempo(192, 300000).Meter(288, 6, 3).Channel(288, 0xA1, 67, 20).Channel(384, 0xB1, 64, 127);
    const std::string soloFile = SmfBuilder().Header(0, 1, 96).Track(solo.End(400)).Bytes();

    // The first tempo is found in the third chunk.
    std::vector<Written> lateLog;
    // Only the tempo counts for the length here: tick 48 is clock 12, though the chunks end at
    // ticks 96, 0 and 480. 750000 microseconds are 80 beats per minute.
    TrackWriter late0(0, lateLog), late1(1, lateLog), late2(2, lateLog);
    late0.Channel(0, 0x90, 60, 1);
    late2.Tempo(48, 750000);
    const std::string lateFile =
        SmfBuilder().Header(1, 3, 96).Track(late0.End(96)).Track(late1.End(0)).Track(late2.End(480)).Bytes();

    struct Case
    {
        std::string name;
        std::string bytes;
        // Its size is also the number of parts expected, so parts without events need a 0.
        std::vector<int32_t> midiPerPart;
        std::vector<int32_t> temposPerPart;
        double length;
        float firstTempo;
    };
    const Case cases[] = {
        {"song.mid", song, {0, 36, 61, 0}, {2, 0, 0, 0}, 384.0, 120.0f},
        {"solo.mid", soloFile, {5}, {2}, 96.0, 100.0f}, // the end-of-track delay does not count
        {"late tempo.mid", lateFile, {1, 0, 0}, {0, 0, 1}, 12.0, 80.0f},
    };
    for (const Case& c : cases)
    {
        const std::filesystem::path file = dir.WriteFile(c.name, c.bytes);
        SeqTrack track;
        float firstTempo = -1.0f;
        SeqMidiFileError error;
        ASSERT_TRUE(ReadMidiFile(GP_Path(file.string()), track, firstTempo, &error))
            << c.name << ": " << error.message << " at " << error.offset;
        // Stops the test on a mismatch, because the loop indexes the two vectors by part.
        ASSERT_EQ(track.PartCount(), static_cast<int32_t>(c.midiPerPart.size())) << c.name;
        for (int32_t p = 0; p < track.PartCount(); ++p)
        {
            EXPECT_EQ(CountKind(track, p, SeqMessageKind::MIDI), c.midiPerPart[static_cast<size_t>(p)])
                << c.name << " part " << p;
            EXPECT_EQ(CountKind(track, p, SeqMessageKind::TEMPO), c.temposPerPart[static_cast<size_t>(p)])
                << c.name << " part " << p;
        }
        EXPECT_DOUBLE_EQ(track.GetLength(), c.length) << c.name;
        EXPECT_FLOAT_EQ(firstTempo, c.firstTempo) << c.name;
    }
    // Ties the numbers in the table to what Song really wrote, should the song be changed.
    EXPECT_EQ(songTempos, 2);
    EXPECT_EQ(static_cast<int32_t>(songLog.size()), 36 + 61);
}

TEST(SeqMidiFile, MissingFileFailsWithItsName)
{
    testsupport::TempDir dir;
    const std::string path = (dir / "absent.mid").string();
    SeqTrack track;
    float firstTempo = -1.0f;
    SeqMidiFileError error;
    EXPECT_FALSE(ReadMidiFile(GP_Path(path), track, firstTempo, &error));
    EXPECT_EQ(firstTempo, 0.0f);
    EXPECT_FALSE(error.message.empty());
    EXPECT_NE(error.file.find("absent.mid"), std::string::npos);
    EXPECT_EQ(track.PartCount(), 0);
}

// Takes the song the whole way: written to disk, read into a track, played in blocks, and compared
// message by message with the writers' log.
TEST(SeqMidiFile, SongPlaysEveryMessageAtItsSample)
{
    testsupport::TempDir dir;
    std::vector<Written> log;
    int tempos = 0;
    const std::filesystem::path file = dir.WriteFile("song.mid", Song(log, tempos));

    // 1024 samples to a clock, so a block of 512 is half a clock and messages fall in different
    // blocks.
    FakeClock clock(1024.0);
    SeqGraph graph;
    graph.SetClock(&clock);
    auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    RecordingListener listener;
    track->AddListener(&listener);
    float firstTempo = 0.0f;
    ASSERT_TRUE(ReadMidiFile(GP_Path(file.string()), *track, firstTempo));

    std::vector<std::tuple<int64_t, uint8_t, uint8_t, uint8_t>> heard;
    int64_t blockStart = 0;
    // Runs one clock past the length, so that the pitch bend at clock 384 is played and the end of
    // the song is passed.
    while (clock.position <= track->GetLength() + 1.0)
    {
        // The listener keeps the events of all blocks. Only those added by this block may be
        // paired with blockStart, as sampleOffset counts from the start of the block.
        const size_t before = listener.events.size();
        RunBlock(*track, clock, 512);
        for (size_t i = before; i < listener.events.size(); ++i)
        {
            const SeqMessage& m = listener.events[i];
            // Tempo events reach no entry in the log, so only MIDI messages are compared.
            if (m.kind == SeqMessageKind::MIDI)
                heard.emplace_back(blockStart + m.sampleOffset, m.status, m.data1, m.data2);
        }
        blockStart += 512;
    }

    // Expected: every written message at tick × 24 / 480 clocks × 1024
    // samples, in order of sample, then part, then file order.
    std::stable_sort(log.begin(), log.end(),
                     [](const Written& a, const Written& b)
                     { return std::tie(a.tick, a.part) < std::tie(b.tick, b.part); });
    // Tick 440 gives 440 × 24 / 480 = 22 clocks, or sample 22528. The multiplication comes first
    // and ticks are multiples of 20, so the division leaves no remainder. Tempo changes play no
    // part, as the clock's samples per clock are fixed.
    std::vector<std::tuple<int64_t, uint8_t, uint8_t, uint8_t>> expected;
    for (const Written& w : log)
        expected.emplace_back(static_cast<int64_t>(w.tick) * 24 / 480 * 1024, w.status, w.data1, w.data2);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{3})); // the song's end was passed once
}
