/*
 * Fans events out of a node and keeps the note counts needed to silence it. Emit counts an event
 * before sending it, first along the port's wires, then to the listeners; AllNotesOff reads the
 * same counts and goes back through Emit, which lowers them. Handlers are called directly, so one
 * that emits in turn runs inside the caller's Emit.
 */
#include "seq/src/SeqNode.h"

#include "seq/src/SeqListener.h"

#include <algorithm>

SeqNode::SeqNode() = default;

SeqNode::~SeqNode() = default;

void SeqNode::Emit(int32_t port, const SeqEvent& event) noexcept
{
    CountNotes(event);
    if (!active)
        return;
    // A port the node has no output for has no wires; the listeners still
    // hear the event.
    if (port >= 0 && static_cast<size_t>(port) < wires.size())
    {
        for (const SeqWire& wire : wires[static_cast<size_t>(port)])
        {
            if (wire.handler != nullptr && wire.target != nullptr)
                wire.handler(*wire.target, wire.input, event);
        }
    }
    for (SeqListener* listener : listeners)
        listener->OnEvent(event.message);
}

void SeqNode::CountNotes(const SeqEvent& event) noexcept
{
    if (event.message.kind != SeqMessageKind::MIDI)
        return;
    const int32_t channel = event.message.Channel();
    const int32_t key = event.message.data1;
    // Files may carry data bytes with bit 7 set; such a key is not a note.
    if (key >= KEYS)
        return;
    int32_t& count = noteCounts[channel][key];
    const uint8_t kind = event.message.Type();
    // A note-on with velocity 0 is a note-off, as MIDI defines it. Two note-ons followed by 0x90
    // with velocity 0 leave a count of 1; a stray note-off at 0 changes nothing.
    if (kind == 0x90 && event.message.data2 > 0)
        ++count;
    else if ((kind == 0x80 || kind == 0x90) && count > 0)
        --count;
}

void SeqNode::AllNotesOff() noexcept
{
    for (int32_t channel = 0; channel < CHANNELS; ++channel)
    {
        for (int32_t key = 0; key < KEYS; ++key)
        {
            int32_t& count = noteCounts[channel][key];
            // Each Emit counts the note-off and lowers the count by one; the
            // bound holds even if a wired object sends notes back here.
            for (int32_t held = count; held > 0 && count > 0; --held)
            {
                SeqEvent off;
                MakeNoteMessage(off.message, false, static_cast<uint8_t>(key), 0,
                                static_cast<uint8_t>(channel));
                Emit(0, off);
            }
            // Clears what a wired object added meanwhile: if it answers both note-offs of a count
            // of 2 with a new note-on here, the loop ends with 2 still counted.
            count = 0;
        }
    }
}

int32_t SeqNode::NoteCount(int32_t channel, int32_t key) const
{
    if (channel < 0 || channel >= CHANNELS || key < 0 || key >= KEYS)
        return 0;
    return noteCounts[channel][key];
}

void SeqNode::AddListener(SeqListener* listener)
{
    // Null is refused here because Emit and NotifyIfChanged call their listeners unchecked.
    if (listener == nullptr || std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    listeners.push_back(listener);
}

void SeqNode::RemoveListener(SeqListener* listener)
{
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

void SeqNode::NotifyIfChanged(int32_t code) noexcept
{
    if (code == lastCode)
        return;
    // Stored before the loop, so a listener that calls back with the same code stops at the test
    // above.
    lastCode = code;
    for (SeqListener* listener : listeners)
        listener->OnNotify(code);
}

const std::vector<SeqWire>& SeqNode::Wires(int32_t output) const
{
    static const std::vector<SeqWire> none;
    if (output < 0 || static_cast<size_t>(output) >= wires.size())
        return none;
    return wires[static_cast<size_t>(output)];
}

void SeqNode::ResizeOutputs(int32_t count)
{
    wires.resize(static_cast<size_t>(count));
}

void SeqNode::ResizeInputs(int32_t count)
{
    inputEvents.resize(static_cast<size_t>(count));
}
