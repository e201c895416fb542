// Persistence of the sequencer objects: their XML elements and their data
// stream records, and the graph's readers that make an object from either.
//
// Every count and length read from a stream is checked against its range
// and against the bytes the stream has left before anything is made for it,
// and container records nest at most SeqGraph::MAX_NESTING deep, so a damaged
// or hostile record fails cleanly instead of allocating or recursing without
// bound.

#include "gp/src/Common/GP_DataStream.h"
#include "seq/src/SeqContainer.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqMidiOut.h"
#include "seq/src/SeqTrack.h"
#include "seq/src/SeqXml.h"

#include <cmath>
#include <cstdint>
#include <exception>

namespace
{
// Smallest stored sizes, used to bound counts by what the stream has left.
constexpr int64_t MIN_EVENT_RECORD = 8;   // version and kind
// The seven 32-bit fields (version, type, two zero words, automation destination, input count,
// output count) take 28 of these bytes; an empty name and the selection mark account for the other
// 5.
constexpr int64_t MIN_OBJECT_RECORD = 33; // a version-3 object record without inputs
constexpr int64_t MIN_PART_RECORD = 4;    // an empty part's event count

// Hard limits for streams that cannot tell how much they hold.
constexpr int32_t MAX_PARTS = 1 << 16;
// That is 16,777,216 events for one part; ReadCount lowers the limit further when the stream knows
// how many bytes are left.
constexpr int32_t MAX_EVENTS = 1 << 24;
constexpr int32_t MAX_CHILDREN = 1 << 12;

// AT_END counts as success, since a record may finish together with the stream. A missing stream
// counts as CLOSED, so once this returns true the stream pointer can be used without a test of its
// own, as ReadCount does.
bool Good(GP_DataStream& stream)
{
    const int32_t state = stream.GetStream() != nullptr ? stream.GetStream()->GetState() : GP_Stream::CLOSED;
    return state == GP_Stream::OPEN || state == GP_Stream::AT_END;
}

// A count of records that follow: at least 0, at most max, and no more than
// the stream can hold at minBytes each.
bool ReadCount(GP_DataStream& stream, int32_t max, int64_t minBytes, int32_t& count)
{
    count = stream.ReadInt32();
    if (!Good(stream) || count < 0 || count > max)
        return false;
    // A negative Remaining means the length is unknown, and then max alone bounds the count.
    // Otherwise 100 event records need at least 800 bytes, so with 500 left the count is refused
    // before anything is made for it. The product is taken in 64 bits, where it cannot overflow.
    const int64_t left = stream.GetStream()->Remaining();
    return left < 0 || static_cast<int64_t>(count) * minBytes <= left;
}

// Compares the raw number with the known kinds before the readers cast it, because the cast itself
// would accept other numbers too.
bool ValidKind(uint32_t kind)
{
    return kind == static_cast<uint32_t>(SeqMessageKind::NONE) || kind == static_cast<uint32_t>(SeqMessageKind::MIDI) ||
           kind == static_cast<uint32_t>(SeqMessageKind::TEMPO);
}

// An event's stored value: the value for MIDI events, the tempo as value 0
// for a tempo event, 0 otherwise.
float StoredValue(const SeqEvent& event, int32_t index)
{
    if (event.message.kind == SeqMessageKind::TEMPO)
        return index == 0 ? event.message.tempo : 0.0f;
    return event.GetValue(index);
}

// Takes a stored value into the event (the running value index for
// AppendValue semantics is the caller's).
void TakeValue(SeqEvent& event, int32_t index, float value)
{
    if (event.message.kind == SeqMessageKind::TEMPO)
    {
        // Only a finite tempo above 0 replaces the current one. Values after index 0 are written
        // as 0 for a tempo event and are dropped here.
        if (index == 0 && std::isfinite(value) && value > 0.0f)
            event.message.tempo = value;
        return;
    }
    event.SetValue(index, value);
}

// ---- XML helpers ----

void SetInt(SeqXmlCursor& cursor, const char* name, int32_t value)
{
    SeqXmlText text;
    text.SetInt(value);
    cursor.SetAttribute(name, text);
}

// Leaves value untouched when the attribute is missing, so a caller can preset a default or pass a
// member that should keep its present value.
bool GetInt(const SeqXmlCursor& cursor, const char* name, int32_t& value)
{
    SeqXmlText text;
    if (!cursor.GetAttribute(name, text))
        return false;
    value = text.ToInt();
    return true;
}

// An infinite or NaN number is treated like a missing attribute and leaves value as it was; a NaN
// time would make every ordering comparison with it false.
bool GetFiniteDouble(const SeqXmlCursor& cursor, const char* name, double& value)
{
    SeqXmlText text;
    if (!cursor.GetAttribute(name, text))
        return false;
    const double read = text.ToDouble();
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

// Appends the four "DATA" children of an event to the current element.
void WriteValues(SeqXmlCursor& cursor, const SeqEvent& event)
{
    for (int32_t i = 0; i < SeqEvent::VALUE_COUNT; ++i)
    {
        // The cursor stands on the new element after a successful AddChild, so each one needs its
        // matching Parent call before the next sibling is added.
        if (!cursor.AddChild("DATA", nullptr, true))
            return;
        SeqXmlText text;
        text.SetFloat(StoredValue(event, i));
        cursor.SetAttribute("VAL", text);
        cursor.Parent();
    }
}

// The kind, for events other than MIDI ones (absent means MIDI).
void WriteKind(SeqXmlCursor& cursor, const SeqEvent& event)
{
    if (event.message.kind != SeqMessageKind::MIDI)
        SetInt(cursor, "KIND", static_cast<int32_t>(event.message.kind));
}

void ReadKind(const SeqXmlCursor& cursor, SeqEvent& event)
{
    int32_t kind = 0;
    // A missing or unknown kind leaves the event's kind alone. Callers run this before ReadValues,
    // which handles the values of a tempo event differently.
    if (GetInt(cursor, "KIND", kind) && kind >= 0 && ValidKind(static_cast<uint32_t>(kind)))
        event.message.kind = static_cast<SeqMessageKind>(kind);
}

// Takes the "VAL" of every "DATA" child of the current element, in order, as
// the event's next values from value 0.
void ReadValues(SeqXmlCursor cursor, SeqEvent& event)
{
    // The cursor is a copy, so the walk over the children does not move the caller's. Restarting
    // the index at 0 makes the first DATA element value 0 again, even if the event has taken
    // values before.
    event.valueIndex = 0;
    if (!cursor.FirstChildElement())
        return;
    do
    {
        // In a do-while loop, continue still evaluates the condition, so a skipped element moves
        // the cursor on to its next sibling. The other element loops here depend on the same
        // behaviour.
        if (!cursor.IsNamed("DATA"))
            continue;
        SeqXmlText text;
        if (!cursor.GetAttribute("VAL", text))
            continue;
        const float value = static_cast<float>(text.ToDouble());
        if (event.message.kind == SeqMessageKind::TEMPO)
        {
            // The index is advanced by hand because TakeValue does not move it. Children of 120,
            // 0, 0 and 0 set the tempo to 120, and the three zeros have no effect.
            TakeValue(event, event.valueIndex, value);
            ++event.valueIndex;
        }
        else
        {
            event.AppendValue(value);
        }
    } while (cursor.NextSiblingElement());
}
} // namespace

// ---- Events -------------------------------------------------------------------

bool SeqEvent::WriteStream(GP_DataStream& stream) const
{
    stream.WriteInt32(STREAM_VERSION);
    stream.WriteInt32(static_cast<uint32_t>(message.kind));
    // An event of kind NONE consists of version and kind alone, the 8 bytes of MIN_EVENT_RECORD.
    // ReadStream stops at the same point, so the two tests have to change together.
    if (message.kind == SeqMessageKind::NONE)
        return Good(stream);
    stream.WriteDouble(time);
    stream.WriteInt32(VALUE_COUNT);
    for (int32_t i = 0; i < VALUE_COUNT; ++i)
        stream.WriteFloat(StoredValue(*this, i));
    stream.WriteBool(selected);
    stream.WriteInt32(static_cast<uint32_t>(OutputPort()));
    return Good(stream);
}

// Fills the event field by field, so a failed read leaves it partly changed. The callers allow for
// that: a track gives the node back, an object fails its own read.
bool SeqEvent::ReadStream(GP_DataStream& stream)
{
    const uint32_t version = stream.ReadUInt32();
    if (!Good(stream) || version != static_cast<uint32_t>(STREAM_VERSION))
        return false;
    const uint32_t kind = stream.ReadUInt32();
    if (!Good(stream) || !ValidKind(kind))
        return false;
    // Set before the values are read, because TakeValue decides by the kind whether a number is a
    // tempo or an event value.
    message.kind = static_cast<SeqMessageKind>(kind);
    if (message.kind == SeqMessageKind::NONE)
        return true;
    const double clocks = stream.ReadDouble();
    if (!Good(stream) || !std::isfinite(clocks))
        return false;
    SetTime(clocks);
    const uint32_t count = stream.ReadUInt32();
    // Fewer values than VALUE_COUNT are accepted and leave the remaining ones as they were; a
    // larger count is refused before any value is read.
    if (!Good(stream) || count > static_cast<uint32_t>(VALUE_COUNT))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float value = stream.ReadFloat();
        if (!Good(stream))
            return false;
        TakeValue(*this, static_cast<int32_t>(i), value);
    }
    // After the values: a note-off takes no selection mark.
    SetSelected(stream.ReadBool() != 0);
    portId = static_cast<float>(stream.ReadUInt32());
    return Good(stream);
}

// ---- Objects ------------------------------------------------------------------

void SeqObject::WriteXml(SeqXmlCursor& cursor) const
{
    SetInt(cursor, "TYPE", GetType());
    cursor.SetAttribute("NAME", name);
    SetInt(cursor, "ID", id);
    SetInt(cursor, "NUM_INPUTS", inputCount);
    for (int32_t input = 0; input < inputCount; ++input)
    {
        if (!cursor.AddChild("INPUT_DATA", nullptr, true))
            return;
        const SeqEvent& event = InputEvent(input);
        SetInt(cursor, "ID", input);
        SeqXmlText time;
        time.SetDouble(event.time);
        cursor.SetAttribute("TIME", time);
        WriteKind(cursor, event);
        WriteValues(cursor, event);
        cursor.Parent();
    }
    SetInt(cursor, "NUM_OUTPUTS", outputCount);
    SetInt(cursor, "SEL", selected ? 1 : 0);
    // Objects keep no position, so both coordinates are written as 0, and ReadXml does not look at
    // them.
    SetInt(cursor, "X", 0);
    SetInt(cursor, "Y", 0);
    SetInt(cursor, "AUTOMATION_DEST", GetAutomationDest());
    // The live wires, by target id and input, so that a graph-level reader
    // can connect them again.
    for (int32_t output = 0; output < outputCount; ++output)
    {
        // A pointer means nothing in a file, so the target's id stands for it. Output 0 wired to
        // input 2 of object 7 becomes OUT_PORT_ID 0, OBJ_ID 7 and IN_PORT_ID 2.
        for (const SeqWire& wire : Wires(output))
        {
            if (wire.target == nullptr || !cursor.AddChild("WIRES", nullptr, true))
                continue;
            SetInt(cursor, "OUT_PORT_ID", output);
            SetInt(cursor, "OBJ_ID", wire.target->GetId());
            SetInt(cursor, "IN_PORT_ID", wire.input);
            cursor.Parent();
        }
    }
}

void SeqObject::ReadXml(SeqXmlCursor& cursor)
{
    if (!cursor.IsNamed("OBJ"))
    {
        cursor.Parent();
        return;
    }
    int32_t value = 0;
    SeqXmlText text;
    // Taken before the port counts, because an output port made by SetNumOutputs copies the
    // object's id at that moment.
    if (GetInt(cursor, "ID", value))
        SetId(value);
    if (cursor.GetAttribute("NAME", text))
        name = text.ToString();
    // The counts come before the children, since the loop below checks each WIRES and INPUT_DATA
    // element against them and indexes arrays they have sized. A count outside 0 to 15 leaves the
    // present ports in place.
    if (GetInt(cursor, "NUM_INPUTS", value))
        SetNumInputs(value);
    if (GetInt(cursor, "NUM_OUTPUTS", value))
        SetNumOutputs(value);
    if (GetInt(cursor, "SEL", value))
        selected = value == 1;
    if (GetInt(cursor, "AUTOMATION_DEST", value))
        SetAutomationDest(value);

    // The children are walked with a copy, so the caller's cursor still rests on the OBJ element
    // afterwards, where the derived classes look for their own attributes.
    SeqXmlCursor child = cursor;
    if (!child.FirstChildElement())
        return;
    do
    {
        if (child.IsNamed("WIRES"))
        {
            int32_t output = -1;
            if (!GetInt(child, "OUT_PORT_ID", output) || output < 0 || output >= outputCount)
                continue;
            int32_t objectId = -1;
            int32_t input = -1;
            GetInt(child, "OBJ_ID", objectId);
            GetInt(child, "IN_PORT_ID", input);
            // The wire is only noted on its port as a pair of object id and input, and nothing is
            // connected yet: the target may be an object that has not been read. An attribute that
            // is missing is noted as −1.
            outputPorts[static_cast<size_t>(output)]->savedWires.emplace_back(objectId, input);
        }
        else if (child.IsNamed("INPUT_DATA"))
        {
            int32_t input = -1;
            if (!GetInt(child, "ID", input) || input < 0 || input >= inputCount)
                continue;
            SeqEvent& event = InputEvents()[static_cast<size_t>(input)];
            double clocks = 0.0;
            if (GetFiniteDouble(child, "TIME", clocks))
                event.time = clocks;
            ReadKind(child, event);
            ReadValues(child, event);
        }
    } while (child.NextSiblingElement());
}

bool SeqObject::WriteStream(GP_DataStream& stream) const
{
    // An exception derived from std::exception ends as false, so callers have one kind of failure
    // to handle.
    try
    {
        stream.WriteInt32(STREAM_VERSION);
        stream.WriteInt32(static_cast<uint32_t>(GetType()));
        stream.WriteString(name);
        stream.WriteBool(selected);
        // ReadStream reads these two zero words and drops them; leaving them out would shift every
        // later field by 8 bytes.
        stream.WriteInt32(0);
        stream.WriteInt32(0);
        stream.WriteInt32(static_cast<uint32_t>(GetAutomationDest()));
        stream.WriteInt32(static_cast<uint32_t>(inputCount));
        for (int32_t input = 0; input < inputCount; ++input)
        {
            if (!InputEvent(input).WriteStream(stream))
                return false;
        }
        stream.WriteInt32(static_cast<uint32_t>(outputCount));
        // The id is the part that version 4 adds; a version 3 record ends with the output count.
        stream.WriteInt32(static_cast<uint32_t>(id));
        return Good(stream);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool SeqObject::ReadStream(GP_DataStream& stream, int32_t /*depth*/)
{
    try
    {
        const uint32_t version = stream.ReadUInt32();
        if (!Good(stream) || version < 3 || version > static_cast<uint32_t>(STREAM_VERSION))
            return false;
        const int32_t storedType = stream.ReadInt32();
        // The C++ object exists already and cannot change its class, so the stored type must
        // belong to the same one. A Synth record can be read into a Pipe, as both are plain
        // objects, but a Track record cannot.
        if (!Good(stream) || !SeqTypesShareClass(storedType, GetType()))
            return false;
        SetType(storedType);
        // Read into a local and moved over only after the check, so a stream that fails within the
        // name leaves the old name in place.
        std::string storedName = stream.ReadString();
        if (!Good(stream))
            return false;
        name = std::move(storedName);
        selected = stream.ReadBool() != 0;
        stream.ReadUInt32();
        stream.ReadUInt32();
        const int32_t automation = stream.ReadInt32();
        if (!Good(stream))
            return false;
        SetAutomationDest(automation);
        int32_t inputs = 0;
        // With 100 bytes left, 12 inputs pass, as they need at least 96 bytes, while 13 would need
        // 104 and fail the read.
        if (!ReadCount(stream, MAX_PORTS, MIN_EVENT_RECORD, inputs))
            return false;
        // The count is known to lie between 0 and MAX_PORTS here, so SetNumInputs does not ignore
        // it and every record indexed below exists.
        SetNumInputs(inputs);
        for (int32_t input = 0; input < inputs; ++input)
        {
            if (!InputEvents()[static_cast<size_t>(input)].ReadStream(stream))
                return false;
        }
        // ReadCount is not used because no records follow for the outputs, so there is nothing to
        // measure against the bytes left.
        const int32_t outputs = stream.ReadInt32();
        if (!Good(stream) || outputs < 0 || outputs > MAX_PORTS)
            return false;
        SetNumOutputs(outputs);
        // A version 3 record has no id, and the object then keeps the one it already had.
        if (version >= 4)
        {
            const int32_t storedId = stream.ReadInt32();
            if (!Good(stream))
                return false;
            SetId(storedId);
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// ---- Tracks -------------------------------------------------------------------

void SeqTrack::WriteXml(SeqXmlCursor& cursor) const
{
    SeqObject::WriteXml(cursor);
    for (int32_t p = 0; p < PartCount(); ++p)
    {
        if (!cursor.AddChild("PART", nullptr, true))
            return;
        SetInt(cursor, "ID", p);
        for (const SeqEventNode* node = GetPart(p)->List().Head(); node != nullptr; node = node->next)
        {
            // Breaks instead of returning, because the cursor still has to go from the PART
            // element back to the object's element below.
            if (!cursor.AddChild("EVENT", nullptr, true))
                break;
            SetInt(cursor, "SEL", node->selected ? 1 : 0);
            SetInt(cursor, "PORT_ID", node->OutputPort());
            SeqXmlText time;
            time.SetDouble(node->time);
            cursor.SetAttribute("TIME", time);
            WriteKind(cursor, *node);
            WriteValues(cursor, *node);
            cursor.Parent();
        }
        cursor.Parent();
    }
}

void SeqTrack::ReadXml(SeqXmlCursor& cursor)
{
    SeqObject::ReadXml(cursor);
    if (!cursor.IsNamed("OBJ"))
    {
        cursor.Parent();
        return;
    }
    // Parts and events are walked with a copy each, so stepping through the events does not lose
    // the place among the parts, and the caller's cursor stays on the object.
    SeqXmlCursor part = cursor;
    if (!part.FirstChildElement())
        return;
    try
    {
        do
        {
            if (!part.IsNamed("PART"))
                continue;
            int32_t index = -1;
            GetInt(part, "ID", index);
            // Parts are written in index order: the part one past the last
            // is made, so that a track read into an empty one keeps all its
            // parts. Any other index names an existing part or none.
            if (index >= 0 && index == PartCount())
                AddPart();
            // With two parts present, an ID of 2 has just made the third one, while an ID of 5 is
            // skipped with all its events.
            if (index >= PartCount())
                continue;
            SeqXmlCursor event = part;
            if (!event.FirstChildElement())
                continue;
            do
            {
                if (!event.IsNamed("EVENT"))
                    continue;
                SeqEvent* made = NewEvent(index);
                if (made == nullptr)
                    continue;
                int32_t value = 0;
                if (GetInt(event, "SEL", value))
                    made->SetSelected(value == 1);
                if (GetInt(event, "PORT_ID", value))
                    made->portId = static_cast<float>(value);
                double clocks = 0.0;
                if (GetFiniteDouble(event, "TIME", clocks))
                    made->SetTime(clocks);
                ReadKind(event, *made);
                ReadValues(event, *made);
            } while (event.NextSiblingElement());
        } while (part.NextSiblingElement());
    }
    catch (const std::exception&)
    {
        // Out of event nodes: what was read stays.
    }
}

bool SeqTrack::WriteStream(GP_DataStream& stream) const
{
    if (!SeqObject::WriteStream(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(PartCount()));
    for (int32_t p = 0; p < PartCount(); ++p)
    {
        const SeqEventList& list = GetPart(p)->List();
        // The records have no end mark: the reader takes exactly this many, so the count must
        // equal the number of nodes the loop writes.
        stream.WriteInt32(static_cast<uint32_t>(list.Count()));
        for (const SeqEventNode* node = list.Head(); node != nullptr; node = node->next)
        {
            if (!node->WriteStream(stream))
                return false;
        }
    }
    return Good(stream);
}

bool SeqTrack::ReadStream(GP_DataStream& stream, int32_t depth)
{
    if (!SeqObject::ReadStream(stream, depth))
        return false;
    try
    {
        int32_t partCount = 0;
        if (!ReadCount(stream, MAX_PARTS, MIN_PART_RECORD, partCount))
            return false;
        for (int32_t p = 0; p < partCount; ++p)
        {
            AddPart();
            // Parts are appended to those the track already has, so the index comes from PartCount
            // and not from p. In a track with 2 parts, the first record read becomes part 2.
            const int32_t index = PartCount() - 1;
            int32_t eventCount = 0;
            if (!ReadCount(stream, MAX_EVENTS, MIN_EVENT_RECORD, eventCount))
                return false;
            for (int32_t e = 0; e < eventCount; ++e)
            {
                SeqEventNode* node = AllocSeqEvent();
                // The node belongs to this function until AppendEvent puts it into the part's
                // list, so a failed read or append must give it back here. Events appended earlier
                // stay in the track.
                if (!node->ReadStream(stream) || !AppendEvent(index, node))
                {
                    FreeSeqEvent(node);
                    return false;
                }
            }
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// ---- Midi In, Midi Out, Midi Filter ---------------------------------------------

void SeqMidiIn::WriteXml(SeqXmlCursor& cursor) const
{
    SeqObject::WriteXml(cursor);
    SetInt(cursor, "MIDIIN_PORT", midiPort);
}

void SeqMidiIn::ReadXml(SeqXmlCursor& cursor)
{
    SeqObject::ReadXml(cursor);
    if (!cursor.IsNamed("OBJ"))
    {
        cursor.Parent();
        return;
    }
    GetInt(cursor, "MIDIIN_PORT", midiPort);
}

bool SeqMidiIn::WriteStream(GP_DataStream& stream) const
{
    if (!SeqObject::WriteStream(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(midiPort));
    // The second flag goes before the first. Both are bools, so a reader with the two swapped
    // would still succeed and merely exchange their values.
    stream.WriteBool(secondFlag);
    stream.WriteBool(firstFlag);
    return Good(stream);
}

bool SeqMidiIn::ReadStream(GP_DataStream& stream, int32_t depth)
{
    if (!SeqObject::ReadStream(stream, depth))
        return false;
    // All three go into locals first, so a record that ends early leaves the port and both flags
    // as they were.
    const int32_t port = stream.ReadInt32();
    const bool second = stream.ReadBool() != 0;
    const bool first = stream.ReadBool() != 0;
    if (!Good(stream))
        return false;
    midiPort = port;
    secondFlag = second;
    firstFlag = first;
    return true;
}

void SeqMidiOut::WriteXml(SeqXmlCursor& cursor) const
{
    SeqObject::WriteXml(cursor);
    SetInt(cursor, "MIDI_TYPE", midiType);
    SetInt(cursor, "MIDI_CHANNEL", midiChannel);
    SetInt(cursor, "MIDI_PORT", midiPort);
}

void SeqMidiOut::ReadXml(SeqXmlCursor& cursor)
{
    SeqObject::ReadXml(cursor);
    if (!cursor.IsNamed("OBJ"))
    {
        cursor.Parent();
        return;
    }
    // Each attribute is optional; without MIDI_CHANNEL, for instance, a new object keeps its
    // initial channel 1.
    GetInt(cursor, "MIDI_TYPE", midiType);
    GetInt(cursor, "MIDI_CHANNEL", midiChannel);
    GetInt(cursor, "MIDI_PORT", midiPort);
}

bool SeqMidiFilter::WriteStream(GP_DataStream& stream) const
{
    if (!SeqObject::WriteStream(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(lowKey));
    stream.WriteInt32(static_cast<uint32_t>(highKey));
    stream.WriteInt32(static_cast<uint32_t>(lowVelocity));
    stream.WriteInt32(static_cast<uint32_t>(highVelocity));
    return Good(stream);
}

bool SeqMidiFilter::ReadStream(GP_DataStream& stream, int32_t depth)
{
    if (!SeqObject::ReadStream(stream, depth))
        return false;
    // The elements of a braced list are evaluated from left to right, unlike function arguments,
    // so the four reads follow the order in which WriteStream wrote the bounds.
    const int32_t bounds[4] = {stream.ReadInt32(), stream.ReadInt32(), stream.ReadInt32(), stream.ReadInt32()};
    if (!Good(stream))
        return false;
    lowKey = bounds[0];
    highKey = bounds[1];
    lowVelocity = bounds[2];
    highVelocity = bounds[3];
    return true;
}

// ---- Containers ---------------------------------------------------------------

bool SeqContainer::WriteStream(GP_DataStream& stream) const
{
    if (!SeqObject::WriteStream(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(children.size()));
    for (const SeqObject* child : children)
    {
        // The call is virtual: a child that is a container writes its own children in turn, so
        // records nest as deep as the containers do.
        if (!child->WriteStream(stream))
            return false;
    }
    return Good(stream);
}

bool SeqContainer::ReadStream(GP_DataStream& stream, int32_t depth)
{
    // Tested before the children are cleared, so a container nested too deep or without a graph
    // fails with its present children intact.
    if (depth >= SeqGraph::MAX_NESTING || GetGraph() == nullptr)
        return false;
    // Reading replaces the children instead of adding to them. They are gone even if the record
    // then turns out to be damaged.
    ClearChildren();
    if (!SeqObject::ReadStream(stream, depth))
        return false;
    int32_t count = 0;
    if (!ReadCount(stream, MAX_CHILDREN, MIN_OBJECT_RECORD, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        // CreateObject receives this container, so the returned pointer serves only as a success
        // test. One failed child ends the whole read: records carry no length, so the start of the
        // next one is unknown.
        if (GetGraph()->ReadObjectStream(stream, this, depth + 1) == nullptr)
            return false;
    }
    return true;
}

// ---- Graph-level readers ------------------------------------------------------

SeqObject* SeqGraph::ReadObjectStream(GP_DataStream& stream, SeqContainer* container, int32_t depth)
{
    // An object may sit at depth MAX_NESTING itself, but a container there fails in its own
    // ReadStream, and that ends the recursion.
    if (depth > MAX_NESTING || stream.GetStream() == nullptr)
        return nullptr;
    // Lasts until the function returns by whichever path. Reading the children of a container
    // comes through here again, so these scopes nest.
    BusyScope scope(*this);
    GP_Stream& raw = *stream.GetStream();
    const int32_t start = raw.Tell();
    if (start < 0)
        return nullptr;
    const uint32_t version = stream.ReadUInt32();
    const int32_t type = stream.ReadInt32();
    if (!Good(stream) || version < 3 || version > static_cast<uint32_t>(SeqObject::STREAM_VERSION))
        return nullptr;
    // The type is needed to make the object, yet the object's ReadStream expects the record from
    // its version on. So the first two fields are only peeked at: a record at position 100 is read
    // to 108, then read again from 100. This needs a stream that can seek.
    raw.Seek(start, GP_Stream::FROM_START);
    if (!Good(stream) || raw.Tell() != start)
        return nullptr;
    SeqObject* object = nullptr;
    // A false result and an exception share the cleanup below. The pointer is declared outside the
    // block so that it is still known there, and it stays null if CreateObject itself throws.
    try
    {
        object = CreateObject(type, container);
        if (object->ReadStream(stream, depth))
            return object;
    }
    catch (const std::exception&)
    {
    }
    // Inside a container the part read stays with it; a top-level object
    // that did not read completely is not kept.
    if (object != nullptr && container == nullptr)
        DeleteObject(object);
    return nullptr;
}

SeqObject* SeqGraph::ReadObjectXml(SeqXmlCursor& cursor, SeqContainer* container)
{
    if (!cursor.IsNamed("OBJ"))
        return nullptr;
    BusyScope scope(*this);
    int32_t type = 0;
    // Without a TYPE attribute the type stays 0, which makes a plain object. SeqObject::ReadXml
    // does not read TYPE, so the choice is final here.
    GetInt(cursor, "TYPE", type);
    try
    {
        SeqObject* object = CreateObject(type, container);
        // ReadXml reports no failure, so an object with missing or unusable attributes is still
        // returned, with its defaults in their place.
        object->ReadXml(cursor);
        return object;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}
