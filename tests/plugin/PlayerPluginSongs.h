#pragma once

// Standard MIDI Files for the player's tests, built byte by byte from a list
// of timed events, so that every time and byte of a song is the test's own.

#include "tests/seq/SeqTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace playertest
{

// One event of a track: its time in ticks and its bytes after the delta.
struct SongEvent
{
    uint32_t tick;
    std::string bytes;
};

inline SongEvent NoteOn(uint32_t tick, uint8_t key, uint8_t velocity = 64, uint8_t channel = 0)
{
    return {tick, std::string{static_cast<char>(0x90 | channel), static_cast<char>(key), static_cast<char>(velocity)}};
}

inline SongEvent NoteOff(uint32_t tick, uint8_t key, uint8_t velocity = 64, uint8_t channel = 0)
{
    return {tick, std::string{static_cast<char>(0x80 | channel), static_cast<char>(key), static_cast<char>(velocity)}};
}

inline SongEvent ProgramChange(uint32_t tick, uint8_t program, uint8_t channel = 0)
{
    return {tick, std::string{static_cast<char>(0xC0 | channel), static_cast<char>(program)}};
}

// A tempo meta event in beats per minute.
inline SongEvent Tempo(uint32_t tick, double bpm)
{
    const auto micros = static_cast<uint32_t>(60000000.0 / bpm + 0.5);
    return {tick, std::string{'\xFF', '\x51', '\x03', static_cast<char>((micros >> 16) & 0xFF),
                              static_cast<char>((micros >> 8) & 0xFF), static_cast<char>(micros & 0xFF)}};
}

// A track chunk's body: the events in time order (stable), then the end of
// the track right after the last one (a track's length is its last event's
// time).
inline std::string TrackBody(std::vector<SongEvent> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
    std::string body;
    uint32_t now = 0;
    for (const SongEvent& event : events)
    {
        body += seqtest::Vlq(event.tick - now) + event.bytes;
        now = event.tick;
    }
    body += seqtest::Vlq(0) + std::string("\xFF\x2F\x00", 3);
    return body;
}

// A format 1 file of the tracks at `division` ticks per quarter note (24:
// one tick per MIDI clock).
inline std::string SongFile(const std::vector<std::string>& trackBodies, uint16_t division = 24)
{
    seqtest::SmfBuilder builder;
    builder.Header(1, static_cast<uint16_t>(trackBodies.size()), division);
    for (const std::string& body : trackBodies)
        builder.Track(body);
    return builder.Bytes();
}

} // namespace playertest
