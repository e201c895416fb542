#pragma once

#include "seq/src/SeqEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SeqGraph;
class SeqListener;
class SeqObject;

// The handler that processes an event arriving on an object's input; chosen
// by the target object's type. Audio thread.
using SeqInputHandler = void (*)(SeqObject& target, int32_t input, const SeqEvent& event) noexcept;

// A connection from an output to an object's input.
struct SeqWire
{
    SeqInputHandler handler = nullptr;
    SeqObject* target = nullptr;
    int32_t input = 0;
};

// The root of every object of a sequencer graph. A node sends events out of
// numbered output ports (along the port's wires and to every listener),
// counts the notes it has switched on per channel and key so that it can
// switch them all off again, and tells its listeners when its notification
// code changes.
//
// Threads: the graph's block step (audio thread) emits, counts and notifies;
// the control thread registers listeners and switches the node active while
// the graph does not play it. The node takes no lock.
class SeqNode
{
public:
    static constexpr int32_t CHANNELS = 16;
    static constexpr int32_t KEYS = 128;

    SeqNode();
    virtual ~SeqNode();
    SeqNode(const SeqNode&) = delete;
    SeqNode& operator=(const SeqNode&) = delete;

    // Applies the defaults of the node's type; nothing at this level.
    virtual void InitDefaults() {}
    // Returns the node to its empty state; nothing at this level.
    virtual void Reset() {}
    // An inactive node still counts notes but sends nothing.
    virtual void SetActive(bool on) { active = on; }
    bool IsActive() const { return active; }

    // Counts the note, then, when active, passes the event along the wires of
    // output port `port` (when the node has that output) and to every
    // listener. Audio thread.
    void Emit(int32_t port, const SeqEvent& event) noexcept;
    // Updates the note counts from a MIDI note-on or note-off. Audio thread.
    void CountNotes(const SeqEvent& event) noexcept;
    // Sends a note-off (velocity 0, offset 0) on output 0 for every counted
    // note, channel by channel and key by key, once per note-on still held;
    // all counts are 0 afterwards. Audio thread.
    void AllNotesOff() noexcept;
    int32_t NoteCount(int32_t channel, int32_t key) const;

    // Appends the listener unless it is registered already.
    void AddListener(SeqListener* listener);
    // Removes its registration; nothing when it has none.
    void RemoveListener(SeqListener* listener);
    int32_t ListenerCount() const { return static_cast<int32_t>(listeners.size()); }
    // When the code differs from the last one: stores it and tells every
    // listener, in registration order. Audio thread.
    void NotifyIfChanged(int32_t code) noexcept;
    int32_t LastCode() const { return lastCode; }

    int32_t GetType() const { return type; }
    void SetType(int32_t newType) { type = newType; }
    SeqGraph* GetGraph() const { return graph; }
    void SetGraph(SeqGraph* owner) { graph = owner; }
    int32_t GetAutomationDest() const { return automationDest; }
    void SetAutomationDest(int32_t objectId) { automationDest = objectId; }

    // The wires of one output (empty for an output the node lacks).
    const std::vector<SeqWire>& Wires(int32_t output) const;
    // The last event that arrived on an input; the input must exist.
    const SeqEvent& InputEvent(int32_t input) const { return inputEvents[static_cast<size_t>(input)]; }

protected:
    // One wire list per output and one event record per input, sized by the
    // object's port counts; entries below the new size keep their contents.
    void ResizeOutputs(int32_t count);
    void ResizeInputs(int32_t count);
    std::vector<std::vector<SeqWire>>& WireLists() { return wires; }
    std::vector<SeqEvent>& InputEvents() { return inputEvents; }

private:
    std::vector<std::vector<SeqWire>> wires;
    std::vector<SeqEvent> inputEvents;
    int32_t automationDest = -1; // object id of the automation target, −1 for none
    int32_t noteCounts[CHANNELS][KEYS] = {};
    int32_t type = 0;
    SeqGraph* graph = nullptr;
    std::vector<SeqListener*> listeners;
    bool active = true;
    int32_t lastCode = 0;
};
