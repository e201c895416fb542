/*
 * Manages an object's ports, its id and the wires that lead to other objects. Port objects sit in
 * fixed slots, while the wire lists and event records that go with them belong to the node and are
 * resized in the same step. Connect relies on Reaches to refuse loops, because events pass from
 * handler to handler by direct calls and a loop of pass-through objects would recurse without end.
 */
#include "seq/src/SeqObject.h"

#include "seq/src/SeqGraph.h"

#include <algorithm>
#include <vector>

SeqObject::SeqObject()
{
    SetAutomationDest(-1);
}

SeqObject::~SeqObject() = default;

void SeqObject::InitDefaults()
{
    // Passing −1 makes SetId try 0 and fall back to the lowest free id; an id set earlier is kept.
    if (id < 0)
        SetId(-1);
    name = SeqTypeName(GetType());
    SetNumInputs(1);
    SetNumOutputs(1);
}

void SeqObject::Reset()
{
    SetNumInputs(0);
    SetNumOutputs(0);
}

void SeqObject::SetNumInputs(int32_t count)
{
    if (count < 0 || count > MAX_PORTS)
        return;
    // One of the two loops does the work: from 1 to 3 ports this one fills slots 1 and 2, from 3
    // to 1 the next one empties them.
    for (int32_t i = inputCount; i < count; ++i)
        inputPorts[static_cast<size_t>(i)] = std::make_unique<SeqInputPort>(SeqInputPort{this, i});
    for (int32_t i = count; i < inputCount; ++i)
        inputPorts[static_cast<size_t>(i)].reset();
    ResizeInputs(count);
    inputCount = count;
}

void SeqObject::SetNumOutputs(int32_t count)
{
    if (count < 0 || count > MAX_PORTS)
        return;
    for (int32_t i = outputCount; i < count; ++i)
    {
        auto port = std::make_unique<SeqOutputPort>();
        port->graph = GetGraph();
        port->ownerId = id;
        port->index = i;
        outputPorts[static_cast<size_t>(i)] = std::move(port);
    }
    for (int32_t i = count; i < outputCount; ++i)
        outputPorts[static_cast<size_t>(i)].reset();
    ResizeOutputs(count);
    outputCount = count;
}

const SeqInputPort* SeqObject::GetInputPort(int32_t index) const
{
    if (index < 0 || index >= PORT_SLOTS)
        return nullptr;
    return inputPorts[static_cast<size_t>(index)].get();
}

SeqOutputPort* SeqObject::GetOutputPort(int32_t index) const
{
    if (index < 0 || index >= PORT_SLOTS)
        return nullptr;
    return outputPorts[static_cast<size_t>(index)].get();
}

void SeqObject::SetId(int32_t newId)
{
    const int32_t wanted = std::max(newId, 0);
    SeqGraph* graph = GetGraph();
    if (graph != nullptr && graph->IsIdTaken(*this, wanted))
        id = graph->LowestFreeId(*this);
    else
        id = wanted;
}

bool SeqObject::StoreInputEvent(int32_t input, const SeqEvent& event) noexcept
{
    if (input < 0 || input >= inputCount)
        return false;
    InputEvents()[static_cast<size_t>(input)] = event;
    return true;
}

bool SeqObject::Connect(int32_t output, SeqObject& target, int32_t input)
{
    if (output < 0 || output >= outputCount || input < 0 || input >= target.GetNumInputs())
        return false;
    // If a track already feeds a filter, wiring the filter to the track is refused, since the
    // track reaches the filter.
    if (&target == this || target.Reaches(*this))
        return false;
    // The handler is chosen from the target's type now and stored in the wire; a later type change
    // does not alter it.
    WireLists()[static_cast<size_t>(output)].push_back(SeqWire{target.GetInputHandler(), &target, input});
    return true;
}

void SeqObject::DisconnectFrom(const SeqObject& target)
{
    for (std::vector<SeqWire>& list : WireLists())
    {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&target](const SeqWire& wire) { return wire.target == &target; }),
                   list.end());
    }
}

bool SeqObject::Reaches(const SeqObject& target) const
{
    // Walks the wires with an explicit list instead of recursion; seen keeps an object reached by
    // several paths from being queued again each time.
    std::vector<const SeqObject*> pending{this};
    std::vector<const SeqObject*> seen;
    while (!pending.empty())
    {
        const SeqObject* object = pending.back();
        pending.pop_back();
        for (int32_t output = 0; output < object->GetNumOutputs(); ++output)
        {
            for (const SeqWire& wire : object->Wires(output))
            {
                if (wire.target == &target)
                    return true;
                if (std::find(seen.begin(), seen.end(), wire.target) == seen.end())
                {
                    seen.push_back(wire.target);
                    pending.push_back(wire.target);
                }
            }
        }
    }
    return false;
}
