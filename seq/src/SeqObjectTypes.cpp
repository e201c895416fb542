// The table of object types: default names and input handlers.

#include "seq/src/SeqGraph.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqMidiFilter.h"
#include "seq/src/SeqObject.h"
#include "seq/src/SeqTrack.h"

namespace
{
// Every handler first keeps the arriving event as the input's last event; an
// event for an input the object lacks goes no further.

// Emits the event on every output, output 0 first.
void PassThrough(SeqObject& target, int32_t input, const SeqEvent& event) noexcept
{
    if (!target.StoreInputEvent(input, event))
        return;
    for (int32_t output = 0; output < target.GetNumOutputs(); ++output)
        target.Emit(output, event);
}

void StoreOnly(SeqObject& target, int32_t input, const SeqEvent& event) noexcept
{
    target.StoreInputEvent(input, event);
}

// Moves the track back to the song's start without touching its part
// cursors; the next block's locate sets the position again.
void TrackInput(SeqObject& target, int32_t input, const SeqEvent& event) noexcept
{
    if (!target.StoreInputEvent(input, event))
        return;
    if (auto* track = dynamic_cast<SeqTrack*>(&target))
        track->SetPositionClocks(0.0);
}

void MidiOutput(SeqObject& target, int32_t input, const SeqEvent& event) noexcept
{
    if (!target.StoreInputEvent(input, event))
        return;
    SeqGraph* graph = target.GetGraph();
    if (graph != nullptr && graph->GetHost() != nullptr)
        graph->GetHost()->SendMidiEvent(event.message);
}

void KeyVelocityFilter(SeqObject& target, int32_t input, const SeqEvent& event) noexcept
{
    auto* filter = dynamic_cast<SeqMidiFilter*>(&target);
    if (filter != nullptr && !filter->Passes(event))
    {
        target.StoreInputEvent(input, event);
        return;
    }
    PassThrough(target, input, event);
}
} // namespace

namespace
{
// The class a type makes: its own type id for the types with a class of
// their own, 0 for the plain object.
int32_t ClassOf(int32_t type)
{
    switch (type)
    {
    case SeqType::CONTAINER:
    case SeqType::RECEIVER:
    case SeqType::TRACK:
    case SeqType::MIDI_OUT:
    case SeqType::AUTOMATION:
    case SeqType::MIDI_IN:
    case SeqType::MIDI_FILTER:
    case SeqType::MIDI_MODIFIER:
    case SeqType::MIDI_MAPPER:
        return type;
    default:
        return 0;
    }
}
} // namespace

bool SeqTypesShareClass(int32_t a, int32_t b)
{
    return ClassOf(a) == ClassOf(b);
}

const char* SeqTypeName(int32_t type)
{
    switch (type)
    {
    case SeqType::OUTPUT:
        return "Output";
    case SeqType::TRACK:
        return "Track";
    case SeqType::SYNTH:
        return "Synth";
    case SeqType::OPEN_SOUND:
        return "Open Sound";
    case SeqType::VECTORIZE:
        return "Vectorize";
    case SeqType::UNVECTORIZE:
        return "UnVectorize";
    case SeqType::PIPE:
        return "Pipe";
    case SeqType::MIDI_OUT:
        return "Midi Out";
    case SeqType::AUTOMATION:
        return "Automation";
    case SeqType::PRESET_CHANGE:
        return "Preset Change";
    case SeqType::MIDI_IN:
        return "Midi In";
    case SeqType::MIDI_FILTER:
        return "Midi Filter";
    case SeqType::MIDI_MODIFIER:
        return "Midi Modifier";
    case SeqType::MIDI_MAPPER:
        return "Midi Mapper";
    case SeqType::BUTTON:
        return "Button";
    case SeqType::NUMBER:
        return "Number";
    case SeqType::SLIDER_H:
        return "Slider H";
    case SeqType::SLIDER_V:
        return "Slider V";
    default:
        return "<no name>";
    }
}

SeqInputHandler SeqTypeInputHandler(int32_t type)
{
    switch (type)
    {
    case SeqType::TRACK:
        return &TrackInput;
    case SeqType::SYNTH:
    case SeqType::OPEN_SOUND:
    case SeqType::VECTORIZE:
    case SeqType::UNVECTORIZE:
    case SeqType::PIPE:
    case SeqType::AUTOMATION:
    case SeqType::PRESET_CHANGE:
        return &StoreOnly;
    case SeqType::MIDI_OUT:
        return &MidiOutput;
    case SeqType::MIDI_FILTER:
        return &KeyVelocityFilter;
    default:
        return &PassThrough;
    }
}
