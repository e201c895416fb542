#pragma once

// The sequencer graph: it owns a set of sequencer objects, makes them by type
// id and keeps their ids unique among siblings. It is driven by a song clock
// and an engine host, neither of which it owns.
//
// Per block, ProcessBlock carries out the transport requests made since the
// last block, advances the clock, routes the host's MIDI to the Midi In
// objects, sends any pending all-notes-off, and then lets every track queue
// the events that fall into the block and delivers them sample by sample to
// the tracks' wires and listeners.
//
// Threads. ProcessBlock, and everything it calls, runs on the thread that
// processes audio (the host's audio thread, or a render thread while nothing
// else processes this graph). The transport (start, stop, tempo, loop,
// all-notes-off) is requested from control threads: a request goes into a
// command ring that the next block drains before it advances the clock, so
// the clock and the tracks are only ever written by the block step. The same
// calls made from inside the block step (a listener that stops at the end of
// the song or follows a tempo event) act on the block thread directly.
// Making, deleting and loading objects raise the busy count and wait for a
// running block step to finish; while the count is raised the block step
// leaves the objects alone.

#include "seq/src/SeqClock.h"
#include "seq/src/SeqObject.h"
#include "seq/src/SeqTransportQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class GP_DataStream;
class GP_Path;
class SeqContainer;
class SeqHost;
class SeqMidiIn;
class SeqTrack;
class SeqXmlCursor;
struct SeqMidiFileError;

class SeqGraph
{
public:
    // Song time: 24 MIDI clocks per quarter note, four quarter notes a bar.
    static constexpr double CLOCKS_PER_BAR = 96.0;
    static constexpr float DEFAULT_TEMPO = 120.0f;

    // The host may be null (nothing is then sent to or read from a host).
    explicit SeqGraph(SeqHost* host = nullptr);
    // Shuts down when Init was not undone, then deletes every object.
    ~SeqGraph();
    SeqGraph(const SeqGraph&) = delete;
    SeqGraph& operator=(const SeqGraph&) = delete;

    // Tempo 120 and registration with the shared event-node pool. 1 when
    // this call set the pool up, 0 when it was set up already or could not
    // be (events are then still made, the pool retrying on demand). A second
    // call does nothing and answers 0. Control thread.
    int32_t Init();
    // Resets every object (a track drops its events) and unregisters from
    // the event-node pool; the last graph of the process releases it.
    // Control thread, while no block is processed.
    void Shutdown();

    // Makes an object of the type (a plain SeqObject for a type without a
    // class of its own), sets its type, graph and container, appends it to the
    // objects (and a Midi In to the MIDI inputs) and applies the type's
    // defaults: lowest free id, name, one input and one output. The container
    // must belong to this graph, or be null for a top-level object. Raises
    // the busy count while it works. Control thread.
    SeqObject* CreateObject(int32_t type, SeqContainer* container = nullptr);
    // Deletes an object of this graph (a container's children first), after
    // removing it from its container, the MIDI inputs and every wire that
    // leads to it; nothing for an object the graph does not hold. Control
    // thread.
    void DeleteObject(SeqObject* object);

    // The first object with the id; null for a negative id or none.
    SeqObject* FindObjectById(int32_t id) const;
    // Whether a sibling of the object (another child of its container, or
    // another top-level object) has the id.
    bool IsIdTaken(const SeqObject& object, int32_t id) const;
    // 0 when free, else the smallest id from 1 upward that no sibling has.
    int32_t LowestFreeId(const SeqObject& object) const;

    int32_t ObjectCount() const { return static_cast<int32_t>(objects.size()); }
    // Objects in creation order.
    SeqObject* GetObject(int32_t index) const;
    const std::vector<SeqMidiIn*>& MidiInputs() const { return midiInputs; }
    // The tracks among the objects, in creation order.
    const std::vector<SeqTrack*>& Tracks() const { return tracks; }

    SeqHost* GetHost() const { return host; }
    SeqClock* GetClock() const { return clock; }
    // Set by the owner before the first block; the graph takes the clock's
    // tempo as its tempo and as the song's start tempo. Control thread.
    void SetClock(SeqClock* songClock);

    // While objects are made or deleted the block step leaves the graph alone.
    bool IsBusy() const { return busy.load(std::memory_order_acquire) != 0; }

    // ---- Block step -------------------------------------------------------

    // One block of n samples, in this order:
    // 1. Unless the graph is busy: the transport requests made since the
    //    last block are carried out (start, stop, tempo, loop). When the
    //    host's processing rate has changed since the clock last computed
    //    its factors, the clock's tempo is set again so that its timing
    //    follows the new rate.
    // 2. The clock advances by n samples.
    // 3. When busy, nothing else happens.
    // 4. The host's MIDI messages of the block go to every Midi In object.
    // 5. A pending all-notes-off (from a stop or a rewind) is carried out,
    //    before any event of this block is queued, so that notes of the new
    //    position are not cut.
    // 6. While the clock runs: every track is located to the song position
    //    at the block's start, splices its pending events, queues the events
    //    of the block, and the queued events are delivered sample by sample,
    //    track by track in creation order.
    // 7. A stop requested from inside this block (a listener at the end of
    //    the song) is carried out; its note-offs follow at the start of the
    //    next block.
    // Audio thread.
    void ProcessBlock(uint32_t n) noexcept;
    // Delivers every track's events queued at sample s; next becomes the
    // nearest later sample offset with queued events, or −1. Always 0.
    // Audio thread.
    int32_t DispatchAt(uint32_t s, uint32_t n, int32_t& next) noexcept;
    // Note-offs for every note every object holds. Audio thread.
    void AllNotesOff() noexcept;

    // ---- Transport (control threads; see the threading note above) -------

    // Start: play from the current position, or from 0 with rewind. Stop:
    // keep the position, or return to 0 with rewind. Every stop and every
    // rewind sends note-offs for the notes still held, and a rewind
    // restores the start tempo. False when the request could not be queued
    // or there is no clock.
    bool StartStop(bool start, bool rewind);
    // Note-offs for every held note at the start of the next block.
    bool RequestAllNotesOff();
    // Playback tempo in beats per minute, above 0. Set while the transport
    // stands at the song's start (stopped at position 0), it also becomes
    // the start tempo. False for a tempo that is not finite and positive.
    bool SetTempo(float bpm);
    // The tempo last set: by a request not yet carried out, a tempo event or
    // a rewind. Any thread.
    float GetTempo() const { return tempo.load(std::memory_order_acquire); }
    // The tempo a rewind restores: the first tempo of the loaded file, or the
    // tempo set at the song's start. Any thread.
    float GetStartTempo() const { return startTempo.load(std::memory_order_acquire); }
    // Running state, as requested when a request is still on its way. Any
    // thread.
    bool IsPlaying() const;
    // Looping on or off; with a loop length of 0 or more (clocks) the
    // clock's loop length is set first.
    bool SetLoop(bool on, double loopLengthClocks = -1.0);
    bool IsLooping() const { return looping.load(std::memory_order_acquire); }
    // Requests the ring had to drop because it was full.
    uint32_t DroppedRequests() const { return commands.DroppedCount(); }

    // ---- Song -------------------------------------------------------------

    // Length of the song: the last event's bar plus one whole bar, in
    // clocks: (trunc(last event time / 96) + 1) × 96. CLOCKS fills the
    // position; SAMPLES fills the sample count, playing the song from the
    // start tempo through every tempo event of the tracks at the clock's
    // processing rate. Without a clock the sample count is 0. Control thread.
    void GetSongLength(SeqPosition& request) const;
    // Every track's events, each track's parts in index order and each part
    // in list order.
    void CollectEvents(std::vector<const SeqEvent*>& out) const;
    // Reads a Standard MIDI File into the track (which must belong to this
    // graph), raising the busy count while it works. On failure the track
    // is left empty and the optional error says where and why. On success,
    // with adoptTempo and a file that has a tempo, that tempo becomes the
    // playback and the start tempo; otherwise the tempo in force becomes the
    // start tempo. Control thread, with the transport stopped.
    bool LoadMidiFile(const GP_Path& path, SeqTrack* track, bool adoptTempo, SeqMidiFileError* error = nullptr);
    // The engine host's processing rate; 0 without a host.
    double GetSampleRate() const;

    // ---- Persistence ------------------------------------------------------

    // Reads one object's class record from the stream: peeks its version and
    // type, makes the object (in the container when given), goes back and
    // lets the object read its whole record. Null, with the object deleted
    // again, when the record is damaged. depth counts enclosing containers;
    // records nested deeper than MAX_NESTING fail. Control thread.
    static constexpr int32_t MAX_NESTING = 32;
    SeqObject* ReadObjectStream(GP_DataStream& stream, SeqContainer* container = nullptr, int32_t depth = 0);
    // Makes an object from an "OBJ" element by its "TYPE" attribute (a plain
    // object without one) and lets it read the element. The cursor stays at
    // the element. Control thread.
    SeqObject* ReadObjectXml(SeqXmlCursor& cursor, SeqContainer* container = nullptr);

private:
    // Raises the busy count for its lifetime, also when the work throws, and
    // waits until a block step that is already running has finished: from
    // then on the block step leaves the objects alone until the count drops.
    // On the block thread itself there is nothing to wait for.
    class BusyScope
    {
    public:
        explicit BusyScope(SeqGraph& graph) : graph(graph)
        {
            graph.busy.fetch_add(1, std::memory_order_seq_cst);
            if (graph.OnBlockThread())
                return;
            // Odd while a block step runs. Once it has changed, the step seen
            // here has ended, and any later one sees the raised count.
            const uint64_t epoch = graph.blockEpoch.load(std::memory_order_seq_cst);
            if ((epoch & 1u) == 0)
                return;
            while (graph.blockEpoch.load(std::memory_order_seq_cst) == epoch)
                std::this_thread::yield();
        }
        ~BusyScope() { graph.busy.fetch_sub(1, std::memory_order_seq_cst); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        SeqGraph& graph;
    };

    bool OnBlockThread() const noexcept;
    bool Request(const SeqTransportCommand& command);
    void DrainRequests() noexcept;
    void FollowRate() noexcept;
    void ApplyStartStop(bool start, bool rewind) noexcept;
    void ApplyTempo(float bpm) noexcept;
    void RouteHostMidi(uint32_t n) noexcept;
    // Tells control threads whether the clock stands at the song's start.
    // Block thread (or the owner before the first block).
    void PublishSongStart() noexcept;

    SeqHost* host;
    SeqClock* clock = nullptr;
    bool initialised = false;

    std::atomic<int32_t> busy{0};
    // Raised by one when a block step begins and again when it ends (odd
    // while it runs); busy work waits for a running step to end.
    std::atomic<uint64_t> blockEpoch{0};
    std::atomic<std::thread::id> blockThread{};

    std::vector<std::unique_ptr<SeqObject>> objects;
    std::vector<SeqMidiIn*> midiInputs;
    std::vector<SeqTrack*> tracks;

    SeqTransportQueue commands;
    std::atomic<float> tempo{DEFAULT_TEMPO};
    std::atomic<float> startTempo{DEFAULT_TEMPO};
    std::atomic<bool> looping{false};
    // (sequence << 1) | start of the latest transport request, and the
    // sequence of the latest one carried out.
    std::atomic<uint64_t> lastTransport{0};
    std::atomic<uint64_t> doneTransport{0};
    std::atomic<uint64_t> nextSequence{1};
    // The clock stood still at position 0 when the last block step ended.
    std::atomic<bool> songAtStart{true};

    // Block-thread state.
    bool notesOffPending = false;
    bool deferredStop = false;
    bool deferredRewind = false;
    uint32_t clockRate = 0;
};
