/*
 * Parses a Standard MIDI File held in memory and turns its channel messages into messages stamped
 * with sample frames. LoadMidiFile reads the whole file and hands the bytes to a Reader, whose
 * File method walks the chunks and calls Track on the track chunks. The result is one flat list of
 * channel messages and tempo changes, stamped in ticks. That list is sorted across tracks before a
 * single pass converts ticks to seconds, because a tempo change in one track also governs the
 * notes of the others.
 */
#include "host/MidiFileInput.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace host
{
namespace
{

constexpr double DEFAULT_MICROSECONDS_PER_QUARTER = 500000.0; // 120 beats per minute

// A channel message or a tempo change at a tick of the file.
struct TickEvent
{
    uint64_t tick = 0;
    uint32_t order = 0;   // file order, so that events of one tick keep it
    uint32_t tempo = 0;   // microseconds per quarter note; 0 for a channel message
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// Reads the big-endian chunks of the file; every read is checked against the
// end of the chunk it belongs to, and a failure names the byte offset.
class Reader
{
public:
    // Keeps a reference to the bytes, not a copy, so the vector must outlive the Reader.
    Reader(const std::vector<uint8_t>& bytes, const std::string& name) : bytes(bytes), name(name) {}

    // Returns false so that callers can record the reason and leave in one statement. A later call
    // replaces the text, which is how File puts a broader message over one set by Read.
    bool Fail(size_t at, const std::string& what)
    {
        error = name + ": byte " + std::to_string(at) + ": " + what;
        return false;
    }

    // Reads `count` bytes, highest first, and moves `at` past them: 01 E0 gives 1 << 8 | 224 =
    // 480. Callers keep `at` no greater than `end`, since the unsigned difference would wrap
    // otherwise, and `count` at 4 or less, the width of `value`.
    bool Read(size_t& at, size_t end, size_t count, uint32_t& value)
    {
        if (count > end - at)
            return Fail(at, "the chunk ends inside a value");
        value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | bytes[at++];
        return true;
    }

    // Collects seven bits per byte, highest group first, until a byte has its top bit clear: 81 48
    // gives 1 << 7 | 72 = 200. Four bytes carry at most 28 bits, so `value` cannot overflow.
    bool ReadVariable(size_t& at, size_t end, uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (at >= end)
                return Fail(at, "the chunk ends inside a variable-length number");
            const uint8_t byte = bytes[at++];
            value = value << 7 | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0)
                return true;
        }
        return Fail(at, "a variable-length number longer than 4 bytes");
    }

    // Appends the events of one track with absolute ticks, the running sum of the deltas. `at` is
    // a copy, so the caller's own position does not move.
    bool Track(size_t at, size_t end, uint32_t& order, std::vector<TickEvent>& events)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        while (at < end)
        {
            uint32_t delta = 0;
            if (!ReadVariable(at, end, delta))
                return false;
            tick += delta;
            if (at >= end)
                return Fail(at, "an event without its status");
            uint8_t status = bytes[at];
            if (status < 0x80)
            {
                // A byte below 0x80 is already the first data byte, so `at` stays on it and the
                // last channel status applies again: after 90 3C 64, a delta followed by 3E 64
                // reads as 90 3E 64.
                if (running == 0)
                    return Fail(at, "a data byte without a running status");
                status = running;
            }
            else
                ++at;
            if (status == 0xFF)
            {
                uint32_t type = 0;
                uint32_t length = 0;
                if (!Read(at, end, 1, type) || !ReadVariable(at, end, length))
                    return false;
                if (length > end - at)
                    return Fail(at, "a meta event longer than its chunk");
                // End of track: bytes left in the chunk after it are ignored.
                if (type == 0x2F)
                    return true;
                if (type == 0x51 && length == 3)
                {
                    const uint32_t tempo = static_cast<uint32_t>(bytes[at]) << 16 |
                                           static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at + 2];
                    // A tempo of zero is dropped, because 0 in this field marks a channel message.
                    // The bytes 07 A1 20 give 500000, which is 120 beats per minute.
                    if (tempo > 0)
                        events.push_back({tick, order++, tempo, 0, 0, 0});
                }
                at += length;
                continue;
            }
            if (status == 0xF0 || status == 0xF7)
            {
                uint32_t length = 0;
                if (!ReadVariable(at, end, length))
                    return false;
                if (length > end - at)
                    return Fail(at, "a system-exclusive event longer than its chunk");
                at += length;
                // A system-exclusive event cancels the running status, so a data byte right after
                // it is refused.
                running = 0;
                continue;
            }
            if (status >= 0xF0)
                return Fail(at - 1, "a system message where a channel message is due");
            running = status;
            const uint8_t kind = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            if (dataBytes > end - at)
                return Fail(at, "the chunk ends inside a channel message");
            TickEvent event{tick, order++, 0, status, static_cast<uint8_t>(bytes[at] & 0x7F), 0};
            if (dataBytes == 2)
                event.data2 = static_cast<uint8_t>(bytes[at + 1] & 0x7F);
            at += dataBytes;
            events.push_back(event);
        }
        return Fail(end, "a track without its end-of-track event");
    }

    bool File(uint32_t& division, std::vector<TickEvent>& events)
    {
        size_t at = 0;
        uint32_t id = 0;
        uint32_t length = 0;
        if (!Read(at, bytes.size(), 4, id) || id != 0x4D546864u) // "MThd"
            return Fail(0, "not a Standard MIDI File (no MThd header)");
        if (!Read(at, bytes.size(), 4, length) || length < 6 || length > bytes.size() - at)
            return Fail(4, "a header chunk of a wrong length");
        // A header may be longer than the six bytes read here; parsing resumes at its announced
        // end.
        const size_t headerEnd = at + length;
        uint32_t format = 0;
        uint32_t tracks = 0;
        if (!Read(at, headerEnd, 2, format) || !Read(at, headerEnd, 2, tracks) || !Read(at, headerEnd, 2, division))
            return false;
        if (format > 2)
            return Fail(8, "format " + std::to_string(format) + "; formats 0 to 2 are read");
        // With the top bit set, the division counts SMPTE subframes instead of ticks per quarter
        // note. Zero would make the later division by it meaningless.
        if (division == 0 || (division & 0x8000u) != 0)
            return Fail(12, "the division must count ticks per quarter note");
        at = headerEnd;
        // One counter runs through all tracks, so events sharing a tick sort by track first and
        // then by their place in it.
        uint32_t order = 0;
        // Chunks of other kinds between the tracks are skipped.
        for (uint32_t found = 0; found < tracks;)
        {
            const size_t chunkAt = at;
            if (!Read(at, bytes.size(), 4, id) || !Read(at, bytes.size(), 4, length))
                return Fail(chunkAt, "track " + std::to_string(found + 1) + " of " + std::to_string(tracks) +
                                         " is missing");
            if (length > bytes.size() - at)
                return Fail(chunkAt, "a chunk longer than the file");
            if (id == 0x4D54726Bu) // "MTrk"
            {
                if (!Track(at, at + length, order, events))
                    return false;
                ++found;
            }
            // Moves by the announced length, even if Track met the end-of-track event earlier.
            at += length;
        }
        return true;
    }

    std::string error;

private:
    const std::vector<uint8_t>& bytes;
    std::string name;
};

} // namespace

bool LoadMidiFile(const std::filesystem::path& path, double sampleRate, std::vector<TimedMidi>& messages,
                  double& endSeconds, std::string& error)
{
    // Both results are reset first and filled only after a successful parse, so a failed call
    // leaves no messages and a time of 0.
    messages.clear();
    endSeconds = 0.0;
    std::ifstream file(path, std::ios::binary);
    // On some platforms a stream opens on a directory without an error, hence the separate test.
    if (!file.is_open() || std::filesystem::is_directory(path))
    {
        error = path.string() + ": cannot be read";
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Reader reader(bytes, path.string());
    uint32_t division = 0;
    std::vector<TickEvent> events;
    if (!reader.File(division, events))
    {
        error = reader.error;
        return false;
    }
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // Ticks to seconds through the tempo changes, in file order.
    double seconds = 0.0;
    uint64_t tick = 0;
    double secondsPerTick = DEFAULT_MICROSECONDS_PER_QUARTER / 1e6 / division;
    for (const TickEvent& event : events)
    {
        // The stretch up to an event runs at the speed in force before it. With 480 ticks per
        // quarter, 960 ticks at 500000 take 1 s; after a change to 250000, 480 more take 0.25 s,
        // so that event lands at 1.25 s, or frame 60000 at 48000 Hz.
        seconds += static_cast<double>(event.tick - tick) * secondsPerTick;
        tick = event.tick;
        if (event.tempo != 0)
        {
            secondsPerTick = event.tempo / 1e6 / division;
            continue;
        }
        // Rounding happens per message on the running time in seconds, so rounding errors do not
        // add up. Tempo changes never get here and so do not extend `endSeconds`.
        messages.push_back({std::llround(seconds * sampleRate), event.status, event.data1, event.data2});
        endSeconds = seconds;
    }
    SortMidi(messages);
    return true;
}

} // namespace host
