#pragma once

#include "seq/src/SeqNode.h"
#include "seq/src/SeqPort.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class GP_DataStream;
class SeqContainer;
class SeqXmlCursor;

// Type ids of the sequencer's objects. They choose the class the graph's
// factory makes, the default name and the input handler, and they are stored
// with the objects. Any other id makes a plain SeqObject.
struct SeqType
{
    static constexpr int32_t CONTAINER = 1;
    static constexpr int32_t RECEIVER = 2;
    static constexpr int32_t OUTPUT = 3;
    static constexpr int32_t TRACK = 4;
    static constexpr int32_t SYNTH = 7;
    static constexpr int32_t OPEN_SOUND = 8;
    static constexpr int32_t VECTORIZE = 9;
    static constexpr int32_t UNVECTORIZE = 10;
    static constexpr int32_t PIPE = 11;
    static constexpr int32_t MIDI_OUT = 12;
    static constexpr int32_t AUTOMATION = 13;
    static constexpr int32_t PRESET_CHANGE = 14;
    static constexpr int32_t MIDI_IN = 15;
    static constexpr int32_t MIDI_FILTER = 16;
    static constexpr int32_t MIDI_MODIFIER = 17;
    static constexpr int32_t MIDI_MAPPER = 18;
    static constexpr int32_t BUTTON = 50;
    static constexpr int32_t NUMBER = 51;
    static constexpr int32_t SLIDER_H = 52;
    static constexpr int32_t SLIDER_V = 53;
};

// Whether two type ids make objects of the same class (a plain SeqObject for
// every type without a class of its own). An object's type only ever changes
// within its class.
bool SeqTypesShareClass(int32_t a, int32_t b);

// The default name of a type: "Track", "Midi Filter", …; "<no name>" for a
// type without one.
const char* SeqTypeName(int32_t type);
// The input handler of a type: pass-through, store only, track, MIDI output
// or key and velocity filter.
SeqInputHandler SeqTypeInputHandler(int32_t type);

// An object of a sequencer graph: a node with a name, up to 15 inputs and 15
// outputs with a port object each, an id unique among its siblings (the
// graph's top-level objects, or the other children of its container) and a
// selection mark. Objects are made by SeqGraph::CreateObject, which sets
// type, graph and container and then applies the type's defaults.
//
// Threads: created, configured and connected on the control thread while the
// graph is busy or does not play; the input handlers run on the audio thread.
class SeqObject : public SeqNode
{
public:
    static constexpr int32_t MAX_PORTS = 15; // counts run from 0 to 15
    static constexpr int32_t PORT_SLOTS = 16;

    SeqObject();
    ~SeqObject() override;

    // Lowest free id when none is set, the type's name, one input and one
    // output.
    void InitDefaults() override;
    // Drops every input and output.
    void Reset() override;

    const std::string& GetName() const { return name; }
    void SetName(const std::string& text) { name = text; }
    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    int32_t GetNumInputs() const { return inputCount; }
    int32_t GetNumOutputs() const { return outputCount; }
    // Counts outside 0 to 15 are ignored. Growing makes port objects,
    // shrinking deletes them together with their wires (outputs) or event
    // records (inputs); entries below the new count keep their contents.
    void SetNumInputs(int32_t count);
    void SetNumOutputs(int32_t count);
    const SeqInputPort* GetInputPort(int32_t index) const;
    SeqOutputPort* GetOutputPort(int32_t index) const;

    int32_t GetId() const { return id; }
    // A negative id counts as 0; an id a sibling holds is replaced by the
    // lowest free one.
    void SetId(int32_t newId);
    SeqContainer* GetParent() const { return parent; }
    void SetParent(SeqContainer* container) { parent = container; }
    // Objects keep no position: always (0, 0).
    void GetPosition(int32_t& x, int32_t& y) const
    {
        x = 0;
        y = 0;
    }

    SeqInputHandler GetInputHandler() const { return SeqTypeInputHandler(GetType()); }
    // Copies an event that arrived on an input into that input's record.
    // False (nothing stored) for an input the object lacks. Audio thread.
    bool StoreInputEvent(int32_t input, const SeqEvent& event) noexcept;

    // Wires output `output` to input `input` of target, with the target's
    // handler. False, and nothing connected, when either port is missing or
    // the wire would close a loop (an event would come back to this object).
    bool Connect(int32_t output, SeqObject& target, int32_t input);
    // ---- Persistence (control thread, while the graph plays nothing) ----
    //
    // XML: the caller makes the object's "OBJ" element and puts the cursor
    // on it; the cursor is there again on return. Writing adds the type,
    // name, id, port counts, selection, automation destination, each
    // input's last event and the live wires; reading takes whatever of
    // these is present and reports nothing (see Failed on the cursor for
    // writing). Data stream: the object record (version 4) followed by the
    // class's own items; true when the whole record was written or read.
    // A damaged record (a count outside its range, a version this reader
    // does not know, a type of another class, a stream that ends early)
    // fails the read; what was read before stays. depth counts enclosing
    // container records.
    static constexpr int32_t STREAM_VERSION = 4;
    virtual void WriteXml(SeqXmlCursor& cursor) const;
    virtual void ReadXml(SeqXmlCursor& cursor);
    virtual bool WriteStream(GP_DataStream& stream) const;
    virtual bool ReadStream(GP_DataStream& stream, int32_t depth = 0);

    // Removes every wire of this object that leads to target.
    void DisconnectFrom(const SeqObject& target);
    // True when an event this object emits can reach target along wires.
    bool Reaches(const SeqObject& target) const;

private:
    std::string name;
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    bool selected = false;
    std::array<std::unique_ptr<SeqOutputPort>, PORT_SLOTS> outputPorts;
    std::array<std::unique_ptr<SeqInputPort>, PORT_SLOTS> inputPorts;
    int32_t id = -1;
    SeqContainer* parent = nullptr;
};
