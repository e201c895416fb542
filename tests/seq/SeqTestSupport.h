#pragma once

// Fakes and builders shared by the sequencer tests: a song clock and an
// engine host that the tests drive by hand, a listener that records what it
// hears, the graph's block step over one track, and a writer of Standard MIDI
// File bytes.

#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqClock.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqListener.h"
#include "seq/src/SeqTrack.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace seqtest
{

// A song clock that behaves as the real one does, driven by hand: samples
// per clock = rate / (tempo × 0.4), so a tempo change rescales it; Advance
// moves the song position by n samples while running, the position in clocks
// worked out from the samples since the last relocation or tempo change.
// While looping, positions fold into [0, loop length) when read, each on its
// own (a block's start in the pass it starts in). Constructed from samples
// per clock at tempo 120 (1024 means a rate of 49152 Hz), running.
//
// `position` is the unfolded position after the last block; a test may set
// it by hand. Calls from a thread other than the one that advanced it last
// are counted in foreignCalls.
class FakeClock : public SeqClock
{
public:
    explicit FakeClock(double samplesPerClock = 1024.0) { SetSamplesPerClock(samplesPerClock); }

    void SetSamplesPerClock(double value)
    {
        Anchor();
        samplesPerClock = value;
        clocksPerSample = 1.0 / value;
        rate = value * static_cast<double>(tempo) * 0.4;
    }
    void Advance(int32_t frames) noexcept override
    {
        driver.store(std::this_thread::get_id());
        const auto n = static_cast<uint32_t>(frames);
        lastBlock = n;
        ++advances;
        moved = running;
        if (!running)
            return;
        if (position != anchorEnd)
            Anchor(); // set by hand
        samplePosition += n;
        position = ClocksAt(samplePosition);
        anchorEnd = position;
    }

    double GetSamplesPerClock() const noexcept override { return samplesPerClock; }
    double GetClocksPerSample() const noexcept override { return clocksPerSample; }
    void GetPosition(SeqPosition& request, uint32_t sampleCount) const noexcept override
    {
        CountForeign();
        if (request.kind == SeqPositionKind::SAMPLES)
        {
            request.samples = samplePosition;
            return;
        }
        double clocks = position;
        if (sampleCount != 0 && sampleCount == lastBlock && moved)
        {
            const int64_t at = samplePosition - sampleCount;
            clocks = position == anchorEnd && at >= anchorSamples
                         ? ClocksAt(at)
                         : position - static_cast<double>(sampleCount) * clocksPerSample;
        }
        if (looping && loopLength > 0.0 && clocks >= loopLength)
            clocks -= std::trunc(clocks / loopLength) * loopLength;
        request.clocks = std::max(clocks, 0.0);
    }
    bool GetLoop(double& startClocks, double& lengthClocks) const noexcept override
    {
        if (!looping || !(loopLength > 0.0))
            return false;
        startClocks = 0.0;
        lengthClocks = loopLength;
        return true;
    }
    bool IsRunning() const noexcept override { return running; }
    float GetTempo() const noexcept override { return tempo; }
    void SetTempo(float bpm) noexcept override
    {
        CountForeign();
        Anchor();
        tempo = bpm;
        // The real clock reads the processing rate again from its host.
        if (host != nullptr)
            rate = host->GetProcessingRate();
        samplesPerClock = rate / (static_cast<double>(bpm) * 0.4);
        clocksPerSample = 1.0 / samplesPerClock;
        ++tempoSets;
    }
    void Start(const SeqPosition& from) noexcept override
    {
        CountForeign();
        position = from.clocks;
        samplePosition = static_cast<int64_t>(from.clocks * samplesPerClock);
        Anchor();
        running = true;
    }
    void Stop(bool rewind) noexcept override
    {
        CountForeign();
        if (rewind)
        {
            position = 0.0;
            samplePosition = 0;
            Anchor();
        }
        running = false;
    }
    void SetLoop(bool on) noexcept override
    {
        CountForeign();
        if (!on && looping && loopLength > 0.0 && position >= loopLength)
        {
            position -= std::trunc(position / loopLength) * loopLength;
            Anchor();
        }
        looping = on;
    }
    void SetLoopLength(const SeqPosition& length) noexcept override
    {
        CountForeign();
        loopLength = length.clocks;
    }

    const SeqHost* host = nullptr;
    double rate = 49152.0;
    double samplesPerClock = 1024.0;
    double clocksPerSample = 1.0 / 1024.0;
    double position = 0.0;
    int64_t samplePosition = 0;
    uint32_t lastBlock = 0;
    bool running = true;
    bool looping = false;
    double loopLength = 384.0;
    float tempo = 120.0f;
    int32_t advances = 0;
    int32_t tempoSets = 0;
    mutable std::atomic<int32_t> foreignCalls{0};

private:
    double ClocksAt(int64_t samples) const
    {
        return anchorClocks + static_cast<double>(samples - anchorSamples) / samplesPerClock;
    }
    void Anchor()
    {
        anchorClocks = position;
        anchorSamples = samplePosition;
        anchorEnd = position;
    }
    void CountForeign() const
    {
        const std::thread::id owner = driver.load();
        if (owner != std::thread::id() && owner != std::this_thread::get_id())
            foreignCalls.fetch_add(1);
    }

    double anchorClocks = 0.0;
    int64_t anchorSamples = 0;
    double anchorEnd = 0.0;
    bool moved = false;
    std::atomic<std::thread::id> driver{};
};

// An engine host with a settable rate and a table of the block's host MIDI
// events in order of sample offset.
class FakeHost : public SeqHost
{
public:
    uint32_t GetProcessingRate() const noexcept override { return rate; }
    bool GetNextMidiEvent(int32_t sampleIndex, SeqMessage& message, int32_t, int32_t& nextOffset) noexcept override
    {
        if (cursor >= blockEvents.size())
        {
            nextOffset = -1;
            return false;
        }
        const SeqMessage& next = blockEvents[cursor];
        if (static_cast<int32_t>(next.sampleOffset) == sampleIndex)
        {
            message = next;
            ++cursor;
            return true;
        }
        nextOffset = static_cast<int32_t>(next.sampleOffset);
        return false;
    }
    void RewindMidiEvents() noexcept override { cursor = 0; }
    void SendMidiEvent(const SeqMessage& message) noexcept override
    {
        if (sent.size() < sent.capacity())
            sent.push_back(message);
    }

    FakeHost() { sent.reserve(256); }
    uint32_t rate = 44100;
    std::vector<SeqMessage> blockEvents;
    size_t cursor = 0;
    std::vector<SeqMessage> sent;
};

// Records events and codes. Room is reserved up front so that recording on
// the audio thread allocates nothing.
class RecordingListener : public SeqListener
{
public:
    explicit RecordingListener(size_t room = 4096)
    {
        events.reserve(room);
        codes.reserve(64);
    }
    void OnEvent(const SeqMessage& message) noexcept override
    {
        if (events.size() < events.capacity())
            events.push_back(message);
        else
            overflow = true;
    }
    void OnNotify(int32_t code) noexcept override
    {
        if (codes.size() < codes.capacity())
            codes.push_back(code);
    }

    std::vector<SeqMessage> events;
    std::vector<int32_t> codes;
    bool overflow = false;
};

// The graph's block step for one track: advance the clock, locate the track
// to the block's start, splice, queue and deliver sample by sample. Runs as
// the audio thread does, inside a realtime scope.
inline void RunBlock(SeqTrack& track, FakeClock& clock, uint32_t n)
{
    platform::RealtimeScope realtime;
    clock.Advance(n);
    SeqPosition start = SeqPosition::Clocks(0.0);
    clock.GetPosition(start, n);
    track.Locate(start.clocks);
    for (int32_t p = 0; p < track.PartCount(); ++p)
        track.GetPart(p)->List().SplicePending();
    track.QueueBlockEvents(n);
    uint32_t next = 0;
    for (uint32_t s = 0; s < n; ++s)
    {
        if (s != next)
            continue;
        uint32_t later = 0;
        if (!track.DispatchAt(s, n, later) || later <= s)
            break;
        next = later;
    }
}

// Builds Standard MIDI File bytes.
class SmfBuilder
{
public:
    // Header with an explicit length word and format, track count and division.
    SmfBuilder& Header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6)
    {
        Text("MThd");
        U32(length);
        U16(format);
        U16(tracks);
        U16(division);
        return *this;
    }
    // A chunk with the given id around the body; the length word is the
    // body's size unless given.
    SmfBuilder& Chunk(const std::string& id, const std::string& body, int64_t length = -1)
    {
        Text(id);
        U32(length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length));
        bytes += body;
        return *this;
    }
    SmfBuilder& Track(const std::string& body) { return Chunk("MTrk", body); }
    const std::string& Bytes() const { return bytes; }

private:
    void Text(const std::string& text) { bytes += text; }
    void U32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    void U16(uint16_t v)
    {
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    }

    std::string bytes;
};

// Bytes from hex text; blanks are ignored ("00 90 3C 40").
inline std::string Hex(const std::string& text)
{
    std::string out;
    int high = -1;
    for (char c : text)
    {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            continue;
        if (high < 0)
        {
            high = v;
        }
        else
        {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// A variable-length quantity.
inline std::string Vlq(uint32_t value)
{
    std::string out(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

} // namespace seqtest
