// Sequencer objects written to and read from data streams and XML.
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "seq/src/SeqContainer.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqMidiOut.h"
#include "seq/src/SeqTrack.h"
#include "seq/src/SeqXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Bytes of whatever the function writes into a data stream.
template <typename Writer>
std::string Record(Writer write)
{
    GP_MemoryDataStream stream;
    EXPECT_TRUE(stream.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
    EXPECT_TRUE(write(stream));
    // The write position gives the record's length, since the buffer can be larger than what was
    // written. A writer therefore has to leave the stream at the end of its record.
    const int32_t length = stream.GetMemoryStream().Tell();
    // The bytes are copied into a string because the buffer belongs to the local stream and goes
    // away with it.
    return std::string(reinterpret_cast<const char*>(stream.GetMemoryStream().GetBuffer()),
                       static_cast<size_t>(length));
}

// A data stream that reads exactly the given bytes.
struct Reader
{
    explicit Reader(std::string data) : bytes(std::move(data))
    {
        // The stream is opened on the bytes of this same struct. They are declared before the
        // stream, so they are built before it and destroyed after it.
        stream.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::string bytes;
    GP_MemoryDataStream stream;
};

// Overwrites four bytes in place, in the machine's own byte order. The caller must make sure that
// at + 4 does not go past the end.
void PutU32(std::string& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}
void AppendU32(std::string& bytes, uint32_t value)
{
    bytes.append(reinterpret_cast<const char*>(&value), 4);
}

SeqEvent* AddEvent(SeqTrack& track, int32_t part, double time, uint8_t status, uint8_t d1, uint8_t d2)
{
    // Adds as many parts as the index needs: with one part present, an event for part 2 adds two.
    // Existing parts are left alone.
    while (track.PartCount() <= part)
        track.AddPart();
    SeqEvent* event = track.NewEvent(part);
    event->message = MakeMidiMessage(status, d1, d2);
    event->time = time;
    // The track keeps the event, and the pointer lets the caller change it afterwards, as AddTempo
    // and FillTrack do.
    return event;
}

SeqEvent* AddTempo(SeqTrack& track, int32_t part, double time, float bpm)
{
    SeqEvent* event = AddEvent(track, part, time, 0, 0, 0);
    // AddEvent has just filled in a MIDI message, so kind and tempo must be set after it, or they
    // would be overwritten.
    event->message.kind = SeqMessageKind::TEMPO;
    event->message.tempo = bpm;
    return event;
}

// A copy of the event fields that the tests compare by value, without the list links, so that
// tracks from different graphs can be compared with ==.
struct Flat
{
    SeqMessageKind kind;
    uint8_t status, d1, d2;
    float tempo;
    double time;
    bool selected;
    int32_t port;
    bool operator==(const Flat&) const = default;
};

// Every event of a track, part by part.
std::vector<std::vector<Flat>> Contents(const SeqTrack& track)
{
    std::vector<std::vector<Flat>> parts;
    for (int32_t p = 0; p < track.PartCount(); ++p)
    {
        parts.emplace_back();
        // The list ends at a null next. The tempo is taken from tempo events and set to 0 for
        // others, so that a MIDI event's unused tempo cannot make two equal tracks differ.
        for (const SeqEventNode* n = track.GetPart(p)->List().Head(); n != nullptr; n = n->next)
            parts.back().push_back({n->message.kind, n->message.status, n->message.data1, n->message.data2,
                                    n->message.kind == SeqMessageKind::TEMPO ? n->message.tempo : 0.0f, n->time,
                                    n->selected, n->OutputPort()});
    }
    return parts;
}

// A track with two parts: notes on a channel other than 0, a tempo change,
// a selected note-on and a selected note-off.
void FillTrack(SeqTrack& track)
{
    // Part 0 gets four events and part 1 gets two. Channel 3 is used so that the loss of the
    // channel in a record can be seen.
    AddTempo(track, 0, 0.0, 133.0f);
    AddEvent(track, 0, 0.0, 0x93, 60, 64)->SetSelected(true);
    AddEvent(track, 0, 96.0, 0x83, 60, 0);
    AddTempo(track, 0, 192.0, 90.5f);
    AddEvent(track, 1, 12.5, 0xB0, 7, 127);
    SeqEvent* off = AddEvent(track, 1, 30.0, 0x90, 62, 100);
    // Selected while the velocity is still 100. Setting the velocity to 0 afterwards turns it into
    // a note-off that carries the flag, which streams and XML treat differently.
    off->SetSelected(true);
    off->message.data2 = 0; // becomes a note-off after selection
    off->portId = 2.0f;
}

// Members are destroyed in reverse order, so the XML scope is there before the graph and outlives
// it. The graph is shut down in the destructor's body, while both still exist.
class SeqPersistence : public testing::Test
{
protected:
    SeqPersistence() { graph.Init(); }
    ~SeqPersistence() override { graph.Shutdown(); }

    SeqXmlScope xml;
    SeqGraph graph;
};
} // namespace

TEST_F(SeqPersistence, ObjectRecordRestoresEverything)
{
    auto* source = static_cast<SeqMidiFilter*>(graph.CreateObject(SeqType::MIDI_FILTER));
    source->SetName("Upper keys");
    source->SetSelected(true);
    source->SetAutomationDest(7);
    source->SetNumInputs(3);
    source->SetNumOutputs(2);
    // Moves the object away from id 0, so that a copy with id 5 must have got it from the record
    // and not from the default.
    source->SetId(5);
    SeqEvent held;
    held.message = MakeMidiMessage(0x9A, 72, 64);
    held.time = 48.25;
    source->StoreInputEvent(1, held);
    source->lowKey = 60;
    source->highKey = 84;
    source->lowVelocity = 10;
    source->highVelocity = 120;
    const std::string bytes = Record([&](GP_DataStream& s) { return source->WriteStream(s); });

    // Into a fresh graph: the id is free and kept.
    SeqGraph other;
    Reader reader(bytes);
    // The record carries the type, so the graph can make an object of the right class before
    // reading into it.
    auto* copy = dynamic_cast<SeqMidiFilter*>(other.ReadObjectStream(reader.stream));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), SeqType::MIDI_FILTER);
    EXPECT_EQ(copy->GetName(), "Upper keys");
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_EQ(copy->GetAutomationDest(), 7);
    EXPECT_EQ(copy->GetNumInputs(), 3);
    EXPECT_EQ(copy->GetNumOutputs(), 2);
    EXPECT_EQ(copy->GetId(), 5);
    EXPECT_EQ(copy->InputEvent(1).time, 48.25);
    EXPECT_EQ(copy->InputEvent(1).message.status, 0x90); // the channel is not stored
    EXPECT_EQ(copy->InputEvent(1).message.data1, 72);
    EXPECT_EQ(copy->InputEvent(1).message.data2, 64);
    EXPECT_EQ(copy->lowKey, 60);
    EXPECT_EQ(copy->highKey, 84);
    EXPECT_EQ(copy->lowVelocity, 10);
    EXPECT_EQ(copy->highVelocity, 120);

    // Into the source's graph, where id 5 is taken: the lowest free one.
    Reader again(bytes);
    SeqObject* twin = graph.ReadObjectStream(again.stream);
    ASSERT_NE(twin, nullptr);
    // The source moved from 0 to 5 earlier, so 0 is free in this graph and the copy takes it.
    EXPECT_EQ(twin->GetId(), 0);
}

TEST_F(SeqPersistence, VersionThreeRecordKeepsTheObjectsId)
{
    SeqObject* source = graph.CreateObject(SeqType::SYNTH);
    source->SetId(9);
    std::string bytes = Record([&](GP_DataStream& s) { return source->WriteStream(s); });
    PutU32(bytes, 0, 3);
    // The id is the last field in a plain object's record, so cutting four bytes removes just
    // that. This would not work for a track, which writes its parts after the id.
    bytes.resize(bytes.size() - 4); // no id in version 3

    SeqObject* target = graph.CreateObject(SeqType::SYNTH);
    // The source keeps id 9 in the same graph, so the target's id is a different one, and a read
    // that changed it would show.
    const int32_t id = target->GetId();
    Reader reader(bytes);
    EXPECT_TRUE(target->ReadStream(reader.stream));
    EXPECT_EQ(target->GetId(), id);
    EXPECT_EQ(target->GetName(), "Synth");
}

TEST_F(SeqPersistence, EventRecords)
{
    SeqEvent none;
    none.message.kind = SeqMessageKind::NONE;
    // An event of kind NONE ends after its version and kind, four bytes each.
    EXPECT_EQ(Record([&](GP_DataStream& s) { return none.WriteStream(s); }).size(), 8u);

    SeqEvent note;
    note.message = MakeMidiMessage(0x95, 64, 127);
    note.time = 7.5;
    note.portId = 3.0f;
    note.SetSelected(true);
    const std::string bytes = Record([&](GP_DataStream& s) { return note.WriteStream(s); });
    // The version, kind, time and value count take the first 4 + 4 + 8 + 4 = 20 bytes of the 41.
    // The offsets in DamagedRecordsFailCleanly depend on this size.
    EXPECT_EQ(bytes.size(), 41u);
    SeqEvent back;
    Reader reader(bytes);
    ASSERT_TRUE(back.ReadStream(reader.stream));
    // 0x95 went in, so the channel is lost here while the port and the selection survive.
    EXPECT_EQ(back.message.status, 0x90);
    EXPECT_EQ(back.message.data1, 64);
    EXPECT_EQ(back.message.data2, 127);
    EXPECT_EQ(back.time, 7.5);
    EXPECT_EQ(back.OutputPort(), 3);
    EXPECT_TRUE(back.selected);
}

TEST_F(SeqPersistence, TrackRecordKeepsPartsEventsAndTempos)
{
    auto* source = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    FillTrack(*source);
    const std::string bytes = Record([&](GP_DataStream& s) { return source->WriteStream(s); });

    auto* target = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    // Reading adds to the track instead of replacing its parts, so the one part made here and the
    // two from the record give three.
    AddEvent(*target, 0, 1.0, 0x90, 1, 1); // parts already there stay in front
    Reader reader(bytes);
    ASSERT_TRUE(target->ReadStream(reader.stream));
    auto expected = Contents(*source);
    // Channels are not stored, and a note-off read from a stream is never selected.
    for (auto& part : expected)
        for (Flat& e : part)
        {
            // Clears the channel first, because the note-off test below compares whole status
            // bytes: 0x83 has to become 0x80 to be recognised.
            if (e.kind == SeqMessageKind::MIDI)
                e.status &= 0xF0;
            if ((e.status == 0x80 || (e.status == 0x90 && e.d2 == 0)) && e.kind == SeqMessageKind::MIDI)
                e.selected = false;
        }
    auto got = Contents(*target);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 1u);
    // Drops the part that was there before the read, so that the rest lines up with the source's
    // parts.
    got.erase(got.begin());
    EXPECT_EQ(got, expected);
}

TEST_F(SeqPersistence, ContainerReadsBackItsChildrenInOrder)
{
    auto* box = static_cast<SeqContainer*>(graph.CreateObject(SeqType::CONTAINER));
    auto* filter = static_cast<SeqMidiFilter*>(graph.CreateObject(SeqType::MIDI_FILTER, box));
    // A bound that differs from the default shows that the child's own fields are read and not
    // just its type.
    filter->highKey = 99;
    auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK, box));
    FillTrack(*track);
    auto* in = static_cast<SeqMidiIn*>(graph.CreateObject(SeqType::MIDI_IN, box));
    in->midiPort = 4;
    in->firstFlag = false;
    const std::string bytes = Record([&](GP_DataStream& s) { return box->WriteStream(s); });

    SeqGraph other;
    Reader reader(bytes);
    auto* copy = dynamic_cast<SeqContainer*>(other.ReadObjectStream(reader.stream));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Children().size(), 3u);
    auto* f = dynamic_cast<SeqMidiFilter*>(copy->Children()[0]);
    auto* t = dynamic_cast<SeqTrack*>(copy->Children()[1]);
    auto* i = dynamic_cast<SeqMidiIn*>(copy->Children()[2]);
    // Stops the test if a child has the wrong class, since the lines below use all three pointers.
    ASSERT_TRUE(f && t && i);
    EXPECT_EQ(f->highKey, 99);
    EXPECT_EQ(t->PartCount(), 2);
    // FillTrack puts four events into part 0 and two into part 1.
    EXPECT_EQ(t->EventCount(0) + t->EventCount(1), 6);
    EXPECT_EQ(i->midiPort, 4);
    EXPECT_FALSE(i->firstFlag);
    // Children read inside a container must still be entered in the graph's own lists of MIDI
    // inputs and tracks.
    EXPECT_EQ(other.MidiInputs().size(), 1u);
    EXPECT_EQ(other.Tracks().size(), 1u);
}

TEST_F(SeqPersistence, DamagedRecordsFailCleanly)
{
    auto* source = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    // A name of one character fixes the offsets below; a longer one would move the fields after
    // it.
    source->SetName("T");
    AddEvent(*source, 0, 5.0, 0x90, 60, 64);
    const std::string good = Record([&](GP_DataStream& s) { return source->WriteStream(s); });
    // Offsets in the record: version 0, type 4, name length 8, name 12, selection
    // 13, x 14, y 18, automation 22, input count 26, input event 30 (41 bytes),
    // output count 71, id 75, part count 79, event count 83, event 87 (its
    // time at 95).
    ASSERT_EQ(good.size(), 128u);

    // One damage: the 32-bit value written over the good record at byte offset at.
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Counts are signed, so 0xFFFFFFFF is read as -1. The last case replaces the upper half of the
    // event's time, which begins at 95: in little-endian order that half is at 99, and 0x7FF80000
    // there makes the double a NaN.
    const Case cases[] = {
        {"object version 2", 0, 2},
        {"object version 5", 0, 5},
        {"a name longer than the stream", 8, 0x7FFFFFFF},
        {"16 inputs", 26, 16},
        {"a negative input count", 26, 0xFFFFFFFF},
        {"event version 4", 30, 4},
        {"an unknown event kind", 34, 2},
        {"a value count of 1e9", 46, 1000000000},
        {"a value count of 5", 46, 5},
        {"16 outputs", 71, 16},
        {"a negative part count", 79, 0x80000000},
        {"more parts than bytes", 79, 1000000},
        {"an event count of 1e9", 83, 1000000000},
        {"a time that is not a number", 99, 0x7FF80000},
    };
    // Taken before the damaged reads, so that an object or event node left behind by a failed read
    // shows up as a difference.
    const int64_t nodes = SeqEventPoolLiveNodes();
    const int32_t objects = graph.ObjectCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts from the good record each time, so that one damage does not add to the next.
        std::string bytes = good;
        PutU32(bytes, c.at, c.value);
        Reader reader(bytes);
        EXPECT_EQ(graph.ReadObjectStream(reader.stream), nullptr);
        EXPECT_EQ(graph.ObjectCount(), objects);
        EXPECT_EQ(SeqEventPoolLiveNodes(), nodes);
    }
    // Every record cut short fails as well.
    for (size_t length = 0; length < good.size(); ++length)
    {
        Reader reader(good.substr(0, length));
        EXPECT_EQ(graph.ReadObjectStream(reader.stream), nullptr) << length;
    }
    EXPECT_EQ(SeqEventPoolLiveNodes(), nodes);
    // The undamaged record reads into the same graph, which shows that the failures above come
    // from the damage and not from the set-up.
    Reader whole(good);
    EXPECT_NE(graph.ReadObjectStream(whole.stream), nullptr);

    // A record of another class does not read into an object.
    SeqObject* filter = graph.CreateObject(SeqType::MIDI_FILTER);
    Reader other(good);
    // The record says track, so the filter must refuse it and keep its own type.
    EXPECT_FALSE(filter->ReadStream(other.stream));
    EXPECT_EQ(filter->GetType(), SeqType::MIDI_FILTER);
}

TEST_F(SeqPersistence, ContainerNestingIsBounded)
{
    // A chain of containers, each holding the next.
    auto chain = [](int depth) {
        std::string bytes;
        for (int level = 0; level < depth; ++level)
        {
            // Version 4, type 1 for a container, and a name of length 0.
            for (uint32_t word : {4u, 1u, 0u})
                AppendU32(bytes, word);
            bytes += '\0';
            // The zero byte before this is the selection. Then come x, y, an automation
            // destination of -1, no inputs, no outputs and id 0.
            for (uint32_t word : {0u, 0u, 0xFFFFFFFFu, 0u, 0u, 0u})
                AppendU32(bytes, word);
            // The number of children. A child's record follows directly, so a depth of 3 writes 1,
            // 1 and 0, and the last container closes the chain.
            AppendU32(bytes, level + 1 < depth ? 1u : 0u);
        }
        return bytes;
    };
    Reader shallow(chain(8));
    EXPECT_NE(graph.ReadObjectStream(shallow.stream), nullptr);
    const int32_t objects = graph.ObjectCount();
    // Built from the graph's own limit, so the chain stays too deep if the limit is changed.
    Reader deep(chain(SeqGraph::MAX_NESTING + 8));
    EXPECT_EQ(graph.ReadObjectStream(deep.stream), nullptr);
    // By the time the limit is met, outer containers have already been begun; the failed read must
    // leave none of them behind.
    EXPECT_EQ(graph.ObjectCount(), objects);
}

TEST_F(SeqPersistence, XmlDocumentRoundTrip)
{
    auto* track = static_cast<SeqTrack*>(graph.CreateObject(SeqType::TRACK));
    track->SetName("Piano");
    track->SetNumOutputs(3);
    FillTrack(*track);
    auto* out = static_cast<SeqMidiOut*>(graph.CreateObject(SeqType::MIDI_OUT));
    out->midiType = 2;
    out->midiChannel = 9;
    out->midiPort = 3;
    auto* in = static_cast<SeqMidiIn*>(graph.CreateObject(SeqType::MIDI_IN));
    in->midiPort = 6;
    in->SetSelected(true);
    in->SetAutomationDest(12);
    // The wire is made before writing, as the document has to carry it as a target id and an input
    // number.
    ASSERT_TRUE(track->Connect(0, *out, 0));
    SeqEvent last;
    last.message = MakeMidiMessage(0x90, 61, 127);
    last.time = 3.0;
    out->StoreInputEvent(0, last);

    SeqXmlDocument document;
    ASSERT_TRUE(document.Create("SEQ"));
    SeqXmlCursor root = document.Root();
    for (SeqObject* object : {static_cast<SeqObject*>(track), static_cast<SeqObject*>(out),
                              static_cast<SeqObject*>(in)})
    {
        // A fresh copy of the root cursor, because AddChild moves the cursor onto the new element.
        // Using root itself would nest the objects in one another.
        SeqXmlCursor cursor = root;
        ASSERT_TRUE(cursor.AddChild("OBJ", nullptr, true));
        object->WriteXml(cursor);
        // WriteXml adds children below the cursor and must come back to the element it was given.
        EXPECT_TRUE(cursor.IsNamed("OBJ"));
        EXPECT_FALSE(cursor.Failed());
    }
    std::string text;
    ASSERT_TRUE(document.Print(text));
    // Checks the exact text: times are padded on the left to 15 characters and values to 9. 96 is
    // the time of the note-off in FillTrack.
    EXPECT_NE(text.find("TIME=\"      96.000000\""), std::string::npos);
    EXPECT_NE(text.find("VAL=\" 1.000000\""), std::string::npos);

    SeqXmlDocument parsed;
    std::string error;
    ASSERT_TRUE(parsed.Parse(text.data(), text.size(), &error)) << error;
    SeqGraph other;
    SeqXmlCursor cursor = parsed.Root();
    ASSERT_TRUE(cursor.FirstChildElement());
    std::vector<SeqObject*> read;
    // The loop works because ReadObjectXml leaves the cursor on the object's element, from where
    // the next sibling is the next object.
    do
        read.push_back(other.ReadObjectXml(cursor));
    while (cursor.NextSiblingElement());
    ASSERT_EQ(read.size(), 3u);

    auto* t = dynamic_cast<SeqTrack*>(read[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetName(), "Piano");
    EXPECT_EQ(t->GetNumOutputs(), 3);
    // Unlike the stream test, this one clears just the channel in the expected events: XML keeps
    // the selection of a note-off.
    auto expected = Contents(*track);
    for (auto& part : expected)
        for (Flat& e : part)
            if (e.kind == SeqMessageKind::MIDI)
                e.status &= 0xF0; // channels are not stored
    EXPECT_EQ(Contents(*t), expected); // every part, tempos kept, the note-off still selected
    // Reading gives a saved entry of target id and input number, not a live wire. The target comes
    // later in the document and does not exist yet when the track is read.
    ASSERT_EQ(t->GetOutputPort(0)->savedWires.size(), 1u);
    EXPECT_EQ(t->GetOutputPort(0)->savedWires[0], std::make_pair(out->GetId(), 0));

    auto* o = dynamic_cast<SeqMidiOut*>(read[1]);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->midiType, 2);
    EXPECT_EQ(o->midiChannel, 9);
    EXPECT_EQ(o->midiPort, 3);
    EXPECT_EQ(o->InputEvent(0).time, 3.0);
    EXPECT_EQ(o->InputEvent(0).message.data1, 61);
    EXPECT_EQ(o->InputEvent(0).message.data2, 127);

    auto* i = dynamic_cast<SeqMidiIn*>(read[2]);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->midiPort, 6);
    EXPECT_TRUE(i->IsSelected());
    EXPECT_EQ(i->GetAutomationDest(), 12);
    // The new graph has no objects before this document, so the written ids are free and kept.
    EXPECT_EQ(i->GetId(), in->GetId());
}

TEST_F(SeqPersistence, XmlReadingSkipsWhatIsOutOfRange)
{
    // With two inputs the valid numbers are 0 and 1, so the data for input 5 is skipped. The first
    // wire names output 3, which does not exist. The second is in order for this object, although
    // nothing here has id 4.
    const std::string text = R"(<SEQ><OBJ TYPE="16" NAME="F" NUM_INPUTS="2" NUM_OUTPUTS="99" SEL="2">
        <INPUT_DATA ID="5" TIME="9"><DATA VAL="1"/></INPUT_DATA>
        <INPUT_DATA ID="1" TIME="nan"><DATA VAL="1"/><DATA VAL="60"/><DATA VAL="0.5"/><DATA VAL="7"/><DATA VAL="8"/></INPUT_DATA>
        <WIRES OUT_PORT_ID="3" OBJ_ID="1" IN_PORT_ID="0"/>
        <WIRES OUT_PORT_ID="0" OBJ_ID="4" IN_PORT_ID="2"/>
        <OTHER/>
    </OBJ></SEQ>)";
    SeqXmlDocument document;
    ASSERT_TRUE(document.Parse(text.data(), text.size()));
    SeqXmlCursor cursor = document.Root();
    ASSERT_TRUE(cursor.FirstChildElement());
    auto* filter = dynamic_cast<SeqMidiFilter*>(graph.ReadObjectXml(cursor));
    ASSERT_NE(filter, nullptr);
    filter->lowKey = 33; // the filter's bounds are not in XML
    EXPECT_EQ(filter->GetNumInputs(), 2);
    EXPECT_EQ(filter->GetNumOutputs(), 1); // 99 is out of range: the default stays
    EXPECT_FALSE(filter->IsSelected());    // only 1 means selected
    const SeqEvent& event = filter->InputEvent(1);
    // A time that is not a number becomes 0, and the rest of the event is still read.
    EXPECT_EQ(event.time, 0.0);
    EXPECT_EQ(event.message.status, 0x90);
    EXPECT_EQ(event.message.data1, 60);
    // The key is given as it is, but the velocity as a fraction: 0.5 becomes 64. The values after
    // the third have no effect on the message.
    EXPECT_EQ(event.message.data2, 64);
    // One of the two wires is kept. Its target is not looked up while reading, so an unknown id is
    // no reason to drop it.
    EXPECT_EQ(filter->GetOutputPort(0)->savedWires.size(), 1u);
    // Reads the same element again into the existing object, which must leave the bound set above
    // untouched.
    filter->ReadXml(cursor);
    EXPECT_EQ(filter->lowKey, 33);
}

TEST_F(SeqPersistence, HostileXmlIsRefused)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Builds a document whose entities refer to one another. Entity a is ten characters long and
    // each later one is ten times the one before, so b stands for 100 characters and j for 10 to
    // the power of 10.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    // Gives the entities b to j a placeholder of ten ampersands, which the next loop looks up and
    // replaces.
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    for (char c = 'b'; c <= 'j'; ++c)
    {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += std::string("&") + static_cast<char>(c - 1) + ";";
        const std::string from = std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
        laughs.replace(laughs.find(from), from.size(), std::string("<!ENTITY ") + c + " \"" + refs + "\">");
    }
    // A single use of j would be enough to set off the whole expansion.
    laughs += "]><SEQ><OBJ NAME=\"&j;\"/></SEQ>";
    // The last case declares no entity at all, so a document type is refused for itself and not
    // for what it contains.
    const Case cases[] = {
        {"not well formed", "<SEQ><OBJ></SEQ>"},
        {"empty", ""},
        {"entity expansion", laughs},
        {"an external entity", "<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><SEQ><OBJ NAME=\"&x;\"/></SEQ>"},
        {"a document type", "<!DOCTYPE SEQ><SEQ/>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SeqXmlDocument document;
        std::string error;
        EXPECT_FALSE(document.Parse(c.text.data(), c.text.size(), &error));
        // A refused text has to give a reason and leave the document closed, so that a caller
        // cannot go on with a half-read tree.
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(document.IsOpen());
    }
}
