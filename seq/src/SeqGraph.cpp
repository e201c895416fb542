#include "seq/src/SeqGraph.h"

#include "seq/src/SeqContainer.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqMidiIn.h"
#include "seq/src/SeqMidiOut.h"
#include "seq/src/SeqPlainObjects.h"
#include "seq/src/SeqReceiver.h"
#include "seq/src/SeqTrack.h"

#include <algorithm>

// Raises the busy count for its lifetime, also when the work throws.
class SeqGraph::BusyScope
{
public:
    explicit BusyScope(std::atomic<int32_t>& count) : count(count)
    {
        count.fetch_add(1, std::memory_order_acq_rel);
    }
    ~BusyScope() { count.fetch_sub(1, std::memory_order_acq_rel); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<int32_t>& count;
};

namespace
{
std::unique_ptr<SeqObject> MakeObject(int32_t type)
{
    switch (type)
    {
    case SeqType::CONTAINER:
        return std::make_unique<SeqContainer>();
    case SeqType::RECEIVER:
        return std::make_unique<SeqReceiver>();
    case SeqType::TRACK:
        return std::make_unique<SeqTrack>();
    case SeqType::MIDI_OUT:
        return std::make_unique<SeqMidiOut>();
    case SeqType::AUTOMATION:
        return std::make_unique<SeqAutomation>();
    case SeqType::MIDI_IN:
        return std::make_unique<SeqMidiIn>();
    case SeqType::MIDI_FILTER:
        return std::make_unique<SeqMidiFilter>();
    case SeqType::MIDI_MODIFIER:
        return std::make_unique<SeqMidiModifier>();
    case SeqType::MIDI_MAPPER:
        return std::make_unique<SeqMidiMapper>();
    default:
        return std::make_unique<SeqObject>();
    }
}
} // namespace

SeqGraph::SeqGraph(SeqHost* host) : host(host) {}

SeqGraph::~SeqGraph()
{
    // Newest first; each object leaves its container's list before it goes.
    while (!objects.empty())
    {
        SeqObject* object = objects.back().get();
        if (SeqContainer* parent = object->GetParent())
            parent->RemoveChild(object);
        objects.pop_back();
    }
}

SeqObject* SeqGraph::CreateObject(int32_t type, SeqContainer* container)
{
    BusyScope scope(busy);
    if (container != nullptr && container->GetGraph() != this)
        container = nullptr;
    std::unique_ptr<SeqObject> made = MakeObject(type);
    SeqObject* object = made.get();
    object->SetType(type);
    object->SetGraph(this);
    objects.push_back(std::move(made));
    if (type == SeqType::MIDI_IN)
    {
        try
        {
            midiInputs.push_back(static_cast<SeqMidiIn*>(object));
        }
        catch (...)
        {
            objects.pop_back();
            throw;
        }
    }
    object->SetParent(container);
    if (container != nullptr)
        container->AddChild(object);
    object->InitDefaults();
    return object;
}

void SeqGraph::DeleteObject(SeqObject* object)
{
    BusyScope scope(busy);
    auto holds = [object](const std::unique_ptr<SeqObject>& p) { return p.get() == object; };
    if (object == nullptr || std::find_if(objects.begin(), objects.end(), holds) == objects.end())
        return;
    if (auto* container = dynamic_cast<SeqContainer*>(object))
        container->ClearChildren();
    if (SeqContainer* parent = object->GetParent())
        parent->RemoveChild(object);
    midiInputs.erase(std::remove(midiInputs.begin(), midiInputs.end(), object), midiInputs.end());
    for (const std::unique_ptr<SeqObject>& other : objects)
        other->DisconnectFrom(*object);
    object->Reset();
    // Children deleted above have shifted the array: find the object again.
    objects.erase(std::find_if(objects.begin(), objects.end(), holds));
}

SeqObject* SeqGraph::FindObjectById(int32_t id) const
{
    if (id < 0)
        return nullptr;
    for (const std::unique_ptr<SeqObject>& object : objects)
    {
        if (object->GetId() == id)
            return object.get();
    }
    return nullptr;
}

bool SeqGraph::IsIdTaken(const SeqObject& object, int32_t id) const
{
    if (const SeqContainer* parent = object.GetParent())
        return parent->HasChildWithId(&object, id);
    for (const std::unique_ptr<SeqObject>& other : objects)
    {
        if (other.get() != &object && other->GetParent() == nullptr && other->GetId() == id)
            return true;
    }
    return false;
}

int32_t SeqGraph::LowestFreeId(const SeqObject& object) const
{
    int32_t id = 0;
    while (IsIdTaken(object, id))
        ++id;
    return id;
}

SeqObject* SeqGraph::GetObject(int32_t index) const
{
    if (index < 0 || index >= ObjectCount())
        return nullptr;
    return objects[static_cast<size_t>(index)].get();
}
