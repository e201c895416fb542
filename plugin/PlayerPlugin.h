#pragma once

// The processor of one General MIDI player instance: the engine plug-in with
// a song clock and a sequencer graph of one track, into which a Standard MIDI
// File is read and played in step with the audio blocks.
//
// Design note. A block (Process) runs, in order:
//   1. the graph's block step for n frames, under the engine lock: it
//      carries out the transport requests made since the last block,
//      advances the clock by n frames, sends a pending all-notes-off, and
//      delivers the track's events that fall into the block, sample by
//      sample, to OnEvent, which hands MIDI to the engine's MIDI input
//      (port 0, the event's offset in the block) and follows tempo events;
//   2. the engine plug-in's block, which renders them with the host's MIDI;
//   3. the peak meters of outputs 0 and 1 (before the leading silence);
//   4. the leading silence: the first min(countdown, n) frames of every
//      output are zeroed and the countdown goes down by as many.
// The clock starts at 145 beats per minute, a loaded file's first tempo
// replaces it, and a rewind restores the song's start tempo. When the host
// changes the processing rate the clock is re-timed at once (SetSampleRate),
// so that song lengths and event times follow the new rate.
//
// Rendering to a file (the render command) stops and rewinds the player,
// asks for the song length, starts it and calls Process itself, block after
// block, while the host's processing is suspended.
//
// Threads. Process, OnEvent and OnNotify run on the audio thread, or on the
// render-to-file thread while the host's processing is suspended; never two
// at once for one instance. Everything else runs on the control (GUI) thread
// and takes no lock: transport, tempo and loop requests travel to the block
// step through the graph's command ring; the rewind flag, the silence
// countdown and the published play position are atomics. LoadMidiFile and
// GetChannelPrograms touch the track only while the transport is stopped.

#include "engine/base/PeakMeter.h"
#include "plugin/EnginePlugin.h"
#include "seq/src/SeqListener.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class GP_Path;
class MidiClockSync;
class SeqGraph;
class SeqTrack;
struct SeqMidiFileError;

class PlayerPlugin : public SeqListener, public EnginePlugin
{
public:
    static constexpr float START_TEMPO = 145.0f;
    static constexpr int32_t MIDI_CHANNELS = 16;
    // A silence countdown that never runs out (it would take 2^32 frames).
    static constexpr uint32_t SILENCE_UNTIL_SET = 0xFFFFFFFFu;

    // The engine plug-in part, then the meters, the clock (the engine host's
    // processing rate, 145 beats per minute), the graph with its clock and
    // one track that this player listens to. Throws std::bad_alloc.
    explicit PlayerPlugin(platform::vst::AudioMasterCallback hostCallback, const EngineFactory& makeEngine = {});
    // Stops listening, shuts the graph down and deletes it with its track,
    // deletes the clock, then the engine plug-in part runs.
    ~PlayerPlugin() override;

    // One block. Audio thread (or the render thread, see above).
    void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                 int32_t frames) noexcept override;
    // The engine plug-in's rate change, then the clock's factors from the new
    // processing rate. The engine host calls it under its interface lock, so
    // no block runs meanwhile.
    void SetSampleRate(float rate) override;

    // SeqListener: a file event (MIDI to the engine, tempo to the graph) and
    // the track's notification (the end of the song stops and rewinds unless
    // looping). Audio thread.
    void OnEvent(const SeqMessage& message) noexcept override;
    void OnNotify(int32_t code) noexcept override;

    // ---- Control thread ----------------------------------------------------

    // Reads the Standard MIDI File into the track, which is named after the
    // file (its name without extension), and adopts the file's first tempo.
    // False when the file cannot be opened or read; the track is then empty
    // and the optional error says where and why. The transport must be
    // stopped (the player user interface stops and rewinds first).
    bool LoadMidiFile(const GP_Path& path, SeqMidiFileError* error = nullptr);
    // Plays on from the position, or from the start when a rewind is pending.
    void Start();
    // Stops at the position, or returns to the start when a rewind is
    // pending; the notes still held are released at the next block.
    void Stop();
    // Stops and returns to the start.
    void StopAndRewind();
    // Running, as last requested. Any thread.
    bool IsPlaying() const;
    // Beats per minute; not finite or not above 0 is ignored.
    void SetTempo(float bpm);
    float GetTempo() const;
    // Looping over the track's length (taken as the loop length now).
    void SetLoop(bool on);
    bool IsLooping() const;
    // The play position after the last block: hours, minutes, seconds and
    // whole frames at 24 frames per second, at the processing rate.
    void GetPlayTime(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const;
    // The play position after the last block in frames at the processing
    // rate (the player panel shows it in hundredths of a second). Any thread.
    int64_t GetPlayPositionFrames() const noexcept { return playPosition.load(std::memory_order_relaxed); }
    // The song length (the last event's bar plus one bar, through the tempo
    // changes) in frames at the processing rate: the low 32 bits, and whole.
    uint32_t GetSongLengthSamples() const;
    int64_t GetSongLengthFrames() const;
    // The track's name: the loaded file's name, empty before a load.
    std::string GetMidiFileName() const;
    // Per MIDI channel the program of its earliest program change (among
    // equal times the first found, parts in order), 0 for a channel with
    // note-ons but no program change, -1 for a channel with neither. A
    // program change whose data byte is 0x80 or more names no program and
    // is passed over.
    void GetChannelPrograms(int32_t programs[MIDI_CHANNELS]) const;
    // The display level of output 0 or 1 since the last read, which resets
    // it; 0 for another channel.
    float ReadOutputPeak(int32_t channel);
    // Frames still to be zeroed at the start of the output (SILENCE_UNTIL_SET
    // keeps it silent until set again). Any thread.
    void SetSilenceCountdown(uint32_t frames) noexcept { silenceCountdown.store(frames, std::memory_order_release); }
    uint32_t GetSilenceCountdown() const noexcept { return silenceCountdown.load(std::memory_order_acquire); }

    SeqGraph& GetGraph() const noexcept { return *graph; }
    SeqTrack& GetTrack() const noexcept { return *track; }
    MidiClockSync& GetClock() const noexcept { return *clock; }

private:
    void ApplyLeadingSilence(float** outputs, int32_t channels, int32_t frames) noexcept;

    std::unique_ptr<MidiClockSync> clock;
    std::unique_ptr<SeqGraph> graph;
    SeqTrack* track = nullptr; // owned by the graph
    PeakMeter meters[2];
    // Consumed by the next start or stop.
    std::atomic<bool> rewindPending{false};
    std::atomic<uint32_t> silenceCountdown{0};
    // The clock's song position in frames after the last block, for the
    // control thread's display.
    std::atomic<int64_t> playPosition{0};
};
