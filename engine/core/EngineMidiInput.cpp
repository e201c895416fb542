// MIDI input: ports, engine channels and the per-block controller tables.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"

namespace
{
constexpr int32_t CC_DATA_MSB = 6;
constexpr int32_t CC_DATA_LSB = 38;
constexpr int32_t CC_NRPN_LSB = 98;
constexpr int32_t CC_NRPN_MSB = 99;
constexpr int32_t CC_RPN_LSB = 100;
constexpr int32_t CC_RPN_MSB = 101;

bool IsBitSet(const uint32_t* mask, int32_t bit) noexcept
{
    return (mask[bit >> 5] & (1u << (bit & 31))) != 0;
}
} // namespace

void Engine::AppendInputRecord(int16_t channel, int16_t status, int16_t data1, int16_t data2,
                               int32_t time) noexcept
{
    MidiEventRecord* r = NewMidiEvent();
    if (r == nullptr)
        return; // the pool is full: the message is dropped
    r->time = time;
    r->channel = channel;
    r->id = NewEventId();
    r->status = status;
    r->data1 = data1;
    r->data2 = data2;
}

void Engine::HandleMidiInput(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                             int32_t offset) noexcept
{
    platform::RealtimeScope realtime;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    if (offset < 0)
        offset = 0;
    // Data bytes index 128-entry tables: a set bit 7 from a host or a file
    // is not a data byte.
    data1 &= 0x7F;
    data2 &= 0x7F;
    const int32_t group = port >= 0 && port < MIDI_PORTS ? midiInputPorts[port].assignedGroup : -1;
    if (group < 0 || group > 3)
        return;
    const int16_t channel = static_cast<int16_t>(group * 16 + (status & 0x0F));
    const int32_t kind = status & 0xF0;
    MidiInputChannel& in = inputChannels[channel];

    if (kind == 0xB0)
    {
        const int32_t c = data1;
        const int32_t v = data2;
        in.inputCcValue[c] = static_cast<uint8_t>(v);
        in.inputCcTouched[c >> 5] |= 1u << (c & 31);
        in.inputCcOffset[c] = offset;
        if (c == CC_NRPN_MSB || c == CC_RPN_MSB)
        {
            if ((in.paramNumber >> 7) != v)
                in.paramChanged = 1;
            in.paramNumber = static_cast<int16_t>((in.paramNumber & 0x7F) | (v << 7));
            in.paramIsNrpn = c == CC_NRPN_MSB;
        }
        else if (c == CC_NRPN_LSB || c == CC_RPN_LSB)
        {
            if ((in.paramNumber & 0x7F) != v)
                in.paramChanged = 1;
            in.paramNumber = static_cast<int16_t>((in.paramNumber & 0x3F80) | v);
            in.paramIsNrpn = c == CC_NRPN_LSB;
        }
        else if (c == CC_DATA_MSB || c == CC_DATA_LSB)
        {
            if (c == CC_DATA_MSB)
                in.dataValue = static_cast<int16_t>((in.dataValue & 0x7F) | (v << 7));
            else
                in.dataValue = static_cast<int16_t>((in.dataValue & 0x3F80) | v);
            in.dataChanged = 1;
            in.dataOffset = offset;
            if (in.paramChanged)
            {
                if (in.paramNumber >= 0)
                    AppendInputRecord(channel, in.paramIsNrpn ? STATUS_NRPN : STATUS_RPN, in.paramNumber,
                                      in.dataValue, offset);
                in.dataChanged = 0;
                in.paramChanged = 0;
            }
        }
        return;
    }
    if (kind == 0xE0)
    {
        in.inputPitchBend = static_cast<int16_t>(data2 * 128 + data1 - 8192);
        in.inputPitchBendChanged = 1;
        in.inputPitchBendOffset = offset;
        return;
    }
    AppendInputRecord(channel, static_cast<int16_t>(kind), data1, data2, offset);
}

void Engine::QueueControllerEvents() noexcept
{
    platform::RealtimeScope realtime;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    for (int16_t channel = 0; channel < ENGINE_CHANNELS; ++channel)
    {
        MidiInputChannel& in = inputChannels[channel];
        if (in.inputPitchBendChanged)
        {
            const int32_t w = in.inputPitchBend + 8192;
            AppendInputRecord(channel, 0xE0, static_cast<int16_t>(w & 0x7F),
                              static_cast<int16_t>((w >> 7) & 0x7F), in.inputPitchBendOffset);
            in.inputPitchBendChanged = 0;
        }
        if (in.dataChanged)
        {
            if (in.paramNumber >= 0)
                AppendInputRecord(channel, in.paramIsNrpn ? STATUS_NRPN : STATUS_RPN, in.paramNumber,
                                  in.dataValue, in.dataOffset);
            in.dataChanged = 0;
        }
        if (in.AnyControllerTouched())
        {
            for (int16_t c = 0; c < 128; ++c)
                if (IsBitSet(in.inputCcTouched, c))
                    AppendInputRecord(channel, 0xB0, c, in.inputCcValue[c], in.inputCcOffset[c]);
            for (uint32_t& word : in.inputCcTouched)
                word = 0;
        }
    }
}
