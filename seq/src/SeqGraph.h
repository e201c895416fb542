#pragma once

// The sequencer graph: it owns a set of sequencer objects, makes them by type
// id and keeps their ids unique among siblings. It refers to the song clock
// and the engine host that drive it, neither of which it owns. The per-block
// step, transport and file loading build on this object set.

#include "seq/src/SeqObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class SeqClock;
class SeqContainer;
class SeqHost;
class SeqMidiIn;

class SeqGraph
{
public:
    // The host may be null (nothing is then sent to or read from a host).
    explicit SeqGraph(SeqHost* host = nullptr);
    // Deletes every object.
    ~SeqGraph();
    SeqGraph(const SeqGraph&) = delete;
    SeqGraph& operator=(const SeqGraph&) = delete;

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

    SeqHost* GetHost() const { return host; }
    SeqClock* GetClock() const { return clock; }
    // Set by the owner before the graph is used.
    void SetClock(SeqClock* songClock) { clock = songClock; }

    // While objects are made or deleted the block step leaves the graph alone.
    bool IsBusy() const { return busy.load(std::memory_order_acquire) != 0; }

private:
    class BusyScope;

    SeqHost* host;
    SeqClock* clock = nullptr;
    std::atomic<int32_t> busy{0};
    std::vector<std::unique_ptr<SeqObject>> objects;
    std::vector<SeqMidiIn*> midiInputs;
};
