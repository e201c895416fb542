/*
 * Checks the objects of a SeqGraph: how the factory makes them, how they get ids and ports, how
 * wires carry events between them, and how deletion cleans up. The usual path is a source of type
 * 5 that emits into a wire; the target stores the event at its input and, depending on its type,
 * passes it on to its own listeners, where a RecordingListener counts it. The graph makes the
 * objects and takes them away again, so the tests hold plain pointers that are good until
 * DeleteObject. Ids, ports and wires are state that later steps of a test build on, so the order
 * of the steps matters.
 */
#include "seq/src/SeqContainer.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqMidiOut.h"
#include "seq/src/SeqPlainObjects.h"
#include "seq/src/SeqReceiver.h"
#include "seq/src/SeqTrack.h"

#include "tests/seq/SeqTestSupport.h"

#include <gtest/gtest.h>

using seqtest::FakeHost;
using seqtest::RecordingListener;

namespace
{
SeqEvent Midi(uint8_t status, uint8_t data1, uint8_t data2)
{
    SeqEvent event;
    event.message = MakeMidiMessage(status, data1, data2);
    return event;
}
} // namespace

// The table pairs a type number with the name and class expected for it. Numbers without a class
// of their own, such as 0 and -3, must still give a plain object instead of null.
TEST(SeqObject, FactoryMakesEachTypeWithItsNameAndClass)
{
    struct Case
    {
        int32_t type;
        const char* name;
        // A plain function pointer is enough here because the lambdas in the table capture
        // nothing.
        bool (*isClass)(SeqObject*);
    };
    // typeid compares the exact class, so an object of a derived class fails this check. A
    // dynamic_cast to SeqObject would accept it and prove nothing.
    auto plain = [](SeqObject* o) { return typeid(*o) == typeid(SeqObject); };
    const Case cases[] = {
        {1, "<no name>", [](SeqObject* o) { return dynamic_cast<SeqContainer*>(o) != nullptr; }},
        {2, "<no name>", [](SeqObject* o) { return dynamic_cast<SeqReceiver*>(o) != nullptr; }},
        {3, "Output", plain},
        {4, "Track", [](SeqObject* o) { return dynamic_cast<SeqTrack*>(o) != nullptr; }},
        {5, "<no name>", plain},
        {7, "Synth", plain},
        {8, "Open Sound", plain},
        {9, "Vectorize", plain},
        {10, "UnVectorize", plain},
        {11, "Pipe", plain},
        {12, "Midi Out", [](SeqObject* o) { return dynamic_cast<SeqMidiOut*>(o) != nullptr; }},
        {13, "Automation", [](SeqObject* o) { return dynamic_cast<SeqAutomation*>(o) != nullptr; }},
        {14, "Preset Change", plain},
        {15, "Midi In", [](SeqObject* o) { return dynamic_cast<SeqMidiIn*>(o) != nullptr; }},
        {16, "Midi Filter", [](SeqObject* o) { return dynamic_cast<SeqMidiFilter*>(o) != nullptr; }},
        {17, "Midi Modifier", [](SeqObject* o) { return dynamic_cast<SeqMidiModifier*>(o) != nullptr; }},
        {18, "Midi Mapper", [](SeqObject* o) { return dynamic_cast<SeqMidiMapper*>(o) != nullptr; }},
        {30, "<no name>", plain},
        {49, "<no name>", plain},
        {50, "Button", plain},
        {51, "Number", plain},
        {52, "Slider H", plain},
        {53, "Slider V", plain},
        {54, "<no name>", plain},
        {0, "<no name>", plain},
        {-3, "<no name>", plain},
    };
    SeqGraph graph;
    for (const Case& c : cases)
    {
        SeqObject* object = graph.CreateObject(c.type);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetName(), c.name) << c.type;
        EXPECT_TRUE(c.isClass(object)) << c.type;
        EXPECT_EQ(object->GetType(), c.type);
        EXPECT_EQ(object->GetGraph(), &graph);
        EXPECT_EQ(object->GetNumInputs(), 1);
        EXPECT_EQ(object->GetNumOutputs(), 1);
        EXPECT_EQ(object->GetAutomationDest(), -1);
        EXPECT_TRUE(object->IsActive());
    }
    EXPECT_FALSE(graph.IsBusy());
    // Type 15 occurs once in the table, and the graph has to list that object among its MIDI
    // inputs without a further call.
    EXPECT_EQ(graph.MidiInputs().size(), 1u);
}

TEST(SeqObject, NewObjectsTakeTheLowestFreeIdAmongTheirSiblings)
{
    SeqGraph graph;
    SeqObject* a = graph.CreateObject(16);
    SeqObject* b = graph.CreateObject(16);
    SeqObject* c = graph.CreateObject(5);
    EXPECT_EQ(a->GetId(), 0);
    EXPECT_EQ(b->GetId(), 1);
    EXPECT_EQ(c->GetId(), 2);

    // The ids are now 0, 1 and 5, which leaves a gap for the next calls to fall into.
    c->SetId(5);
    EXPECT_EQ(c->GetId(), 5);
    b->SetId(5); // taken by c: the lowest free id, which is b's own 1 again
    EXPECT_EQ(b->GetId(), 1);
    a->SetId(-7); // negative counts as 0
    EXPECT_EQ(a->GetId(), 0);
    // 5 still belongs to c, and the lowest id not held by a sibling is the 0 that a already has,
    // so nothing changes.
    a->SetId(5);
    EXPECT_EQ(a->GetId(), 0);
    a->SetId(9);
    EXPECT_EQ(a->GetId(), 9);
    SeqObject* d = graph.CreateObject(16); // 0 is free again
    EXPECT_EQ(d->GetId(), 0);
    EXPECT_EQ(graph.FindObjectById(9), a);
    EXPECT_EQ(graph.FindObjectById(-1), nullptr);
    EXPECT_EQ(graph.FindObjectById(4), nullptr);

    // A container's children count ids among themselves.
    auto* box = static_cast<SeqContainer*>(graph.CreateObject(SeqType::CONTAINER));
    // The top level holds 9, 1, 5 and 0 at this point, so 2 is the lowest free id.
    EXPECT_EQ(box->GetId(), 2);
    SeqObject* inner0 = graph.CreateObject(16, box);
    SeqObject* inner1 = graph.CreateObject(16, box);
    EXPECT_EQ(inner0->GetId(), 0); // shared with a top-level object
    EXPECT_EQ(inner1->GetId(), 1);
    EXPECT_EQ(inner0->GetParent(), box);
    EXPECT_EQ(box->Children(), (std::vector<SeqObject*>{inner0, inner1}));
    inner1->SetId(0);
    EXPECT_EQ(inner1->GetId(), 1);
    // The first argument is a child to leave out of the search. With null, inner1 is found under
    // id 1; with inner1 left out, nobody else has that id. This lets an object ask whether an id
    // is taken by somebody other than itself.
    EXPECT_TRUE(box->HasChildWithId(nullptr, 1));
    EXPECT_FALSE(box->HasChildWithId(inner1, 1));
}

TEST(SeqObject, PortCountsGrowAndShrink)
{
    SeqGraph graph;
    SeqObject* object = graph.CreateObject(5);
    // The accepted counts end at 15, so 16 and -1 leave the single input as it was.
    object->SetNumInputs(16); // out of range: nothing
    object->SetNumInputs(-1);
    EXPECT_EQ(object->GetNumInputs(), 1);
    // Growing must keep the existing port object, since code that holds its address would
    // otherwise be left with a stale pointer.
    const SeqInputPort* first = object->GetInputPort(0);
    object->SetNumInputs(15);
    EXPECT_EQ(object->GetNumInputs(), 15);
    EXPECT_EQ(object->GetInputPort(0), first);
    for (int32_t i = 0; i < 15; ++i)
    {
        ASSERT_NE(object->GetInputPort(i), nullptr);
        EXPECT_EQ(object->GetInputPort(i)->index, i);
        EXPECT_EQ(object->GetInputPort(i)->owner, object);
    }
    EXPECT_EQ(object->GetInputPort(15), nullptr);

    object->SetNumOutputs(3);
    SeqOutputPort* out0 = object->GetOutputPort(0);
    // A saved wire is put on output 0 so that the checks below can tell a port that was kept from
    // one that was made anew.
    out0->savedWires.push_back({4, 1});
    SeqObject* target = graph.CreateObject(5);
    ASSERT_TRUE(object->Connect(0, *target, 0));
    // This wire hangs on an output that is about to go. Shrinking to one output has to drop it,
    // while the wire on output 0 stays.
    ASSERT_TRUE(object->Connect(2, *target, 0));
    object->SetNumOutputs(1);
    EXPECT_EQ(object->GetOutputPort(0), out0);
    EXPECT_EQ(out0->savedWires.size(), 1u);
    EXPECT_EQ(object->Wires(0).size(), 1u);
    EXPECT_EQ(object->GetOutputPort(1), nullptr);
    EXPECT_EQ(object->GetOutputPort(2), nullptr);
    EXPECT_TRUE(object->Wires(2).empty());
    EXPECT_EQ(out0->ownerId, object->GetId());
    EXPECT_EQ(out0->graph, &graph);

    // Reset goes below the one input and one output that a new object has: it leaves none, and
    // puts the position back to 0, 0.
    object->Reset();
    EXPECT_EQ(object->GetNumInputs(), 0);
    EXPECT_EQ(object->GetNumOutputs(), 0);
    for (int32_t i = 0; i < SeqObject::PORT_SLOTS; ++i)
    {
        EXPECT_EQ(object->GetInputPort(i), nullptr);
        EXPECT_EQ(object->GetOutputPort(i), nullptr);
    }
    // Both start at 1 so that a GetPosition that wrote nothing would be noticed.
    int32_t x = 1, y = 1;
    object->GetPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(SeqObject, InputHandlersByType)
{
    // A source wired into each kind of object; a listener on the target
    // hears what the target passes on.
    struct Case
    {
        int32_t type;
        int32_t outputs;
        size_t heard; // events the target's listener hears for one event
    };
    const Case cases[] = {
        {5, 3, 3},              // pass-through: once per output
        {2, 1, 1},              // receiver objects pass through as well
        {17, 2, 2},             // modifier and mapper pass through
        {18, 1, 1}, {16, 1, 1}, // filter with default ranges passes everything
        {7, 1, 0},              // store only
        {13, 1, 0},             // automation stores, whatever its destination
        {14, 2, 0}, {4, 1, 0},  // track: moves to 0 and emits nothing
        {12, 1, 0},             // MIDI out: to the host, not to listeners
        {5, 0, 0},              // no outputs: nothing to pass on
    };
    for (const Case& c : cases)
    {
        // Declared before the graph that is given its address, and therefore destroyed after it.
        FakeHost host;
        SeqGraph graph(&host);
        SeqObject* source = graph.CreateObject(5);
        SeqObject* target = graph.CreateObject(c.type);
        target->SetNumOutputs(c.outputs);
        // The destination is a real object of the graph, so the 0 expected for automation does not
        // come from a missing destination.
        target->SetAutomationDest(source->GetId());
        RecordingListener listener;
        target->AddListener(&listener);
        ASSERT_TRUE(source->Connect(0, *target, 0));
        if (auto* track = dynamic_cast<SeqTrack*>(target))
            track->SetPositionClocks(50.0);

        SeqEvent event = Midi(0x93, 60, 100);
        event.time = 12.0;
        {
            // The inner block keeps the scope to the emit alone; creating and wiring the objects
            // and checking the results stay outside it.
            platform::RealtimeScope realtime;
            source->Emit(0, event);
        }
        EXPECT_EQ(listener.events.size(), c.heard) << c.type;
        // The event is stored at the input whether or not the type passes it on, and its time and
        // channel are unchanged there.
        EXPECT_EQ(target->InputEvent(0).time, 12.0) << c.type;
        EXPECT_EQ(target->InputEvent(0).message.status, 0x93) << c.type;
        if (auto* track = dynamic_cast<SeqTrack*>(target))
            EXPECT_EQ(track->GetPositionClocks(), 0.0);
        if (c.type == SeqType::MIDI_OUT)
        {
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_EQ(host.sent[0].status, 0x93); // channel untouched by the object's settings
            EXPECT_EQ(host.sent[0].data1, 60);
            EXPECT_EQ(host.sent[0].data2, 100);
        }
        else
        {
            EXPECT_TRUE(host.sent.empty()) << c.type;
        }
    }
}

TEST(SeqObject, MidiFilterDropsNotesOutsideItsRanges)
{
    SeqGraph graph;
    SeqObject* source = graph.CreateObject(5);
    auto* filter = static_cast<SeqMidiFilter*>(graph.CreateObject(SeqType::MIDI_FILTER));
    // highVelocity keeps its default. Both ends of the key range count as inside: 60 and 72 pass,
    // 59 and 73 do not.
    filter->lowKey = 60;
    filter->highKey = 72;
    filter->lowVelocity = 10;
    RecordingListener listener;
    filter->AddListener(&listener);
    ASSERT_TRUE(source->Connect(0, *filter, 0));

    struct Case
    {
        uint8_t status, data1, data2;
        bool passes;
    };
    const Case cases[] = {
        {0x90, 59, 100, false}, {0x90, 60, 100, true}, {0x90, 72, 100, true},
        {0x90, 73, 100, false}, {0x80, 64, 9, false}, // a note-off judged by its own velocity
        {0x90, 64, 0, false}, // note-on with velocity 0 is a note-off below the velocity range
        {0x80, 64, 10, true},   {0xB0, 7, 0, true}, // not a note: passes whatever its bytes
        {0xE0, 0, 127, true},
    };
    for (const Case& c : cases)
    {
        listener.events.clear();
        source->Emit(0, Midi(c.status, c.data1, c.data2));
        EXPECT_EQ(listener.events.size(), c.passes ? 1u : 0u)
            << std::hex << int(c.status) << " " << std::dec << int(c.data1) << " " << int(c.data2);
        // Filtering decides what is passed on, not what is remembered, so a dropped event still
        // replaces the last one at the input.
        EXPECT_EQ(filter->InputEvent(0).message.data1, c.data1); // stored either way
    }
}

TEST(SeqObject, ReceiverAndMidiInEmitWhatTheyHear)
{
    SeqGraph graph;
    auto* receiver = static_cast<SeqReceiver*>(graph.CreateObject(SeqType::RECEIVER));
    auto* midiIn = static_cast<SeqMidiIn*>(graph.CreateObject(SeqType::MIDI_IN));
    SeqNode upstream;
    // A receiver is a listener and a node at once: it hears what upstream emits and emits it again
    // to its own listeners.
    upstream.AddListener(receiver);
    RecordingListener fromReceiver;
    RecordingListener fromMidiIn;
    receiver->AddListener(&fromReceiver);
    midiIn->AddListener(&fromMidiIn);

    SeqEvent event = Midi(0x95, 61, 33);
    event.message.sampleOffset = 17;
    upstream.Emit(0, event);
    ASSERT_EQ(fromReceiver.events.size(), 1u);
    EXPECT_EQ(fromReceiver.events[0].status, 0x95);
    EXPECT_EQ(fromReceiver.events[0].sampleOffset, 17u);
    // The receiver counts the note as well, on channel 5 and key 61, so its own AllNotesOff could
    // end it.
    EXPECT_EQ(receiver->NoteCount(5, 61), 1);

    // The fourth argument is the port that the listener finds in the message. It has no effect on
    // the object's own midiPort, which stays -1 below.
    midiIn->Receive(MakeMidiMessage(0xB2, 7, 90, 3, 5));
    ASSERT_EQ(fromMidiIn.events.size(), 1u);
    EXPECT_EQ(fromMidiIn.events[0].status, 0xB2);
    EXPECT_EQ(fromMidiIn.events[0].port, 3u);
    // Receive leaves the message in the send buffer, where it can still be read after the emit.
    EXPECT_EQ(midiIn->SendBuffer().message.data2, 90);
    EXPECT_EQ(midiIn->midiPort, -1);
    EXPECT_TRUE(midiIn->firstFlag);
    EXPECT_TRUE(midiIn->secondFlag);
}

TEST(SeqObject, WiresRefuseLoopsAndMissingPorts)
{
    SeqGraph graph;
    SeqObject* a = graph.CreateObject(5);
    SeqObject* b = graph.CreateObject(5);
    SeqObject* c = graph.CreateObject(5);
    // These two wires form the chain a to b to c, which the refused calls below are judged
    // against.
    EXPECT_TRUE(a->Connect(0, *b, 0));
    EXPECT_TRUE(b->Connect(0, *c, 0));
    EXPECT_FALSE(c->Connect(0, *a, 0)); // would loop a → b → c → a
    EXPECT_FALSE(a->Connect(0, *a, 0));
    EXPECT_FALSE(a->Connect(1, *c, 0)); // no output 1
    EXPECT_FALSE(a->Connect(0, *c, 1)); // no input 1
    // Reaches follows wires through objects in between, here b, and in their direction only. That
    // is how a wire from c back to a is known to close a loop.
    EXPECT_TRUE(a->Reaches(*c));
    EXPECT_FALSE(c->Reaches(*a));

    // An input that is later removed drops what arrives for it.
    RecordingListener listener;
    c->AddListener(&listener);
    // The wire from b to c was made while the input existed. The event from a still travels
    // through b, but finds no input at c and must not reach the listener.
    c->SetNumInputs(0);
    a->Emit(0, Midi(0x90, 60, 1));
    EXPECT_TRUE(listener.events.empty());
}

TEST(SeqObject, DeletingObjectsCleansUpEveryReference)
{
    SeqGraph graph;
    SeqObject* source = graph.CreateObject(5);
    auto* box = static_cast<SeqContainer*>(graph.CreateObject(SeqType::CONTAINER));
    SeqObject* inner = graph.CreateObject(SeqType::MIDI_IN, box);
    graph.CreateObject(SeqType::TRACK, box);
    SeqObject* loose = graph.CreateObject(SeqType::MIDI_IN);
    // One output feeds an object inside the container and one outside it, so deleting the
    // container must remove exactly one of the two wires.
    ASSERT_TRUE(source->Connect(0, *inner, 0));
    ASSERT_TRUE(source->Connect(0, *loose, 0));
    EXPECT_EQ(graph.ObjectCount(), 5);
    EXPECT_EQ(graph.MidiInputs().size(), 2u);

    graph.DeleteObject(box); // takes its children with it
    // The container, the MIDI input and the track inside it go, which leaves 2 of the 5 objects:
    // source and loose.
    EXPECT_EQ(graph.ObjectCount(), 2);
    EXPECT_EQ(graph.MidiInputs().size(), 1u);
    EXPECT_EQ(source->Wires(0).size(), 1u);
    // Checking the target and not just the count shows that the right wire was kept.
    EXPECT_EQ(source->Wires(0)[0].target, loose);

    graph.DeleteObject(loose);
    EXPECT_TRUE(source->Wires(0).empty());
    EXPECT_TRUE(graph.MidiInputs().empty());
    // Made without a graph, so DeleteObject must recognise that it does not own this object and
    // leave it alone; it lives on the stack.
    SeqObject stranger;
    graph.DeleteObject(&stranger); // not the graph's: nothing
    graph.DeleteObject(nullptr);
    EXPECT_EQ(graph.ObjectCount(), 1);
    EXPECT_FALSE(graph.IsBusy());

    // Deleting one child of a container leaves the container's list right.
    auto* box2 = static_cast<SeqContainer*>(graph.CreateObject(SeqType::CONTAINER));
    SeqObject* child = graph.CreateObject(16, box2);
    // The container lists its children itself, so a deletion that goes through the graph has to
    // take the pointer out of that list too.
    graph.DeleteObject(child);
    EXPECT_TRUE(box2->Children().empty());
}
