// MIDI input: ports, engine channels and the per-block controller tables.

#include "engine/core/Engine.h"

#include "platform/rt/PF_Realtime.h"
#include "seq/src/SeqMessage.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int32_t CC_DATA_MSB = 6;
constexpr int32_t CC_DATA_LSB = 38;
constexpr int32_t CC_NRPN_LSB = 98;
constexpr int32_t CC_NRPN_MSB = 99;
constexpr int32_t CC_RPN_LSB = 100;
constexpr int32_t CC_RPN_MSB = 101;
constexpr int32_t CC_DATA_INCREMENT = 96;
constexpr int32_t CC_DATA_DECREMENT = 97;
constexpr int32_t CC_MODULATION = 1;
constexpr int32_t CC_VOLUME = 7;
constexpr int32_t CC_PAN = 10;
constexpr int32_t CC_EXPRESSION = 11;
constexpr int32_t CC_SUSTAIN = 64;
constexpr int32_t CC_SOFT = 67;
constexpr int32_t CC_RESET_ALL_CONTROLLERS = 121;
constexpr int32_t CC_ALL_NOTES_OFF = 123;
constexpr int32_t RPN_BEND_RANGE = 0;
constexpr int32_t RPN_COARSE_TUNING = 2;
constexpr int32_t RPN_NULL = 0x3FFF;
constexpr int16_t MAX_DATA_VALUE = 0x3FFF;
constexpr int16_t DEFAULT_REGISTERED_VALUES[3] = {2 << 7, 8192, 64 << 7};

// Whether the channel's selected parameter is registered parameter 0..2.
bool SelectsKnownRegistered(const MidiInputChannel& in) noexcept
{
    return !in.paramIsNrpn && in.paramNumber >= 0 && in.paramNumber <= RPN_COARSE_TUNING;
}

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
    if (status == GM_SYSTEM_ON_STATUS)
    {
        if (data1 == GM_SYSTEM_ON_DATA1 && data2 == GM_SYSTEM_ON_DATA2)
            GeneralMidiSystemOn(group, offset);
        return; // other system messages carry nothing for the channels
    }
    MidiInputChannel& in = inputChannels[channel];

    if (kind == 0xB0)
    {
        const int32_t c = data1;
        const int32_t v = data2;
        in.inputCcValue[c] = static_cast<uint8_t>(v);
        in.inputCcTouched[c >> 5] |= 1u << (c & 31);
        in.inputCcOffset[c] = offset;
        if (c == CC_NRPN_MSB || c == CC_RPN_MSB || c == CC_NRPN_LSB || c == CC_RPN_LSB)
        {
            const bool msb = c == CC_NRPN_MSB || c == CC_RPN_MSB;
            const int32_t before = in.paramNumber;
            // A part of a parameter number completes the other part left
            // from before; a first part finds none (the null parameter's).
            const int32_t known = before >= 0 ? before : RPN_NULL;
            const int32_t number = msb ? ((known & 0x7F) | (v << 7)) : ((known & 0x3F80) | v);
            if (number != before)
                in.paramChanged = 1;
            // The null parameter selects none: data entry goes nowhere.
            in.paramNumber = static_cast<int16_t>(number == RPN_NULL ? -1 : number);
            in.paramIsNrpn = c == CC_NRPN_MSB || c == CC_NRPN_LSB;
            // Data entry goes on from the registered parameter's value, so
            // that a lone fine part or a step changes that value.
            if (SelectsKnownRegistered(in))
                in.dataValue = in.registeredValue[in.paramNumber];
        }
        else if (c == CC_DATA_MSB || c == CC_DATA_LSB)
        {
            // A coarse part sets the fine part to 0, as MIDI asks.
            if (c == CC_DATA_MSB)
                in.dataValue = static_cast<int16_t>(v << 7);
            else
                in.dataValue = static_cast<int16_t>((in.dataValue & 0x3F80) | v);
            if (SelectsKnownRegistered(in))
                in.registeredValue[in.paramNumber] = in.dataValue;
            in.dataChanged = 1;
            in.dataOffset = offset;
            if (in.paramChanged)
            {
                if (in.paramNumber >= 0 && in.paramNumber != RPN_NULL)
                    AppendInputRecord(channel, in.paramIsNrpn ? STATUS_NRPN : STATUS_RPN, in.paramNumber,
                                      in.dataValue, offset);
                in.dataChanged = 0;
                in.paramChanged = 0;
            }
        }
        else if (c == CC_DATA_INCREMENT || c == CC_DATA_DECREMENT)
            StepRegisteredParameter(channel, c == CC_DATA_INCREMENT ? 1 : -1, offset);
        else if (c == CC_RESET_ALL_CONTROLLERS)
            ResetChannelControllers(channel, offset);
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
            if (in.paramNumber >= 0 && in.paramNumber != RPN_NULL)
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

void Engine::StepRegisteredParameter(int16_t channel, int32_t direction, int32_t offset) noexcept
{
    MidiInputChannel& in = inputChannels[channel];
    if (in.paramNumber < 0 || in.paramNumber == RPN_NULL)
        return;
    // One unit of the value's fine part, except for the coarse tuning,
    // which has none and steps by a semitone. The bend range steps by a
    // cent and carries into the semitones at 100.
    int32_t value = in.dataValue;
    if (SelectsKnownRegistered(in) && in.paramNumber == RPN_BEND_RANGE)
    {
        int32_t cents = (value >> 7) * 100 + std::min(value & 0x7F, 99) + direction;
        cents = std::clamp(cents, 0, 127 * 100 + 99);
        value = (cents / 100) << 7 | (cents % 100);
    }
    else if (SelectsKnownRegistered(in) && in.paramNumber == RPN_COARSE_TUNING)
        value = std::clamp((value & 0x3F80) + direction * 128, 0, MAX_DATA_VALUE & 0x3F80);
    else
        value = std::clamp(value + direction, 0, static_cast<int32_t>(MAX_DATA_VALUE));
    in.dataValue = static_cast<int16_t>(value);
    if (SelectsKnownRegistered(in))
        in.registeredValue[in.paramNumber] = in.dataValue;
    in.dataChanged = 1;
    in.dataOffset = offset;
    in.paramChanged = 0;
}

void Engine::ResetChannelControllers(int16_t channel, int32_t offset) noexcept
{
    // What General MIDI's reset of all controllers resets: the wheel, the
    // expression, the pedals, the bend, the channel pressure and the
    // parameter selection. Volume, pan, the effect depths, the program and
    // the registered parameters' values stay. The values go out as the
    // channel's own messages, so scripts and the sustain pedal's handling
    // see them.
    MidiInputChannel& in = inputChannels[channel];
    auto set = [&](int32_t c, int32_t v) {
        in.inputCcValue[c] = static_cast<uint8_t>(v);
        in.inputCcTouched[c >> 5] |= 1u << (c & 31);
        in.inputCcOffset[c] = offset;
    };
    set(CC_MODULATION, 0);
    set(CC_EXPRESSION, 127);
    for (int32_t c = CC_SUSTAIN; c <= CC_SOFT; ++c)
        set(c, 0);
    in.inputPitchBend = 0;
    in.inputPitchBendChanged = 1;
    in.inputPitchBendOffset = offset;
    AppendInputRecord(channel, 0xD0, 0, 0, offset);
    in.paramNumber = -1;
    in.paramChanged = 0;
    in.dataChanged = 0;
}

void Engine::GeneralMidiSystemOn(int32_t group, int32_t offset) noexcept
{
    // Every channel of the port's input group back to program 1 with the
    // General MIDI defaults: controllers reset, volume 100, pan centre, the
    // bend range of two semitones and no tuning; every note ends.
    for (int32_t k = 0; k < 16; ++k)
    {
        const auto channel = static_cast<int16_t>(group * 16 + k);
        MidiInputChannel& in = inputChannels[channel];
        AppendInputRecord(channel, 0xC0, 0, 0, offset);
        for (int32_t p = 0; p <= RPN_COARSE_TUNING; ++p)
        {
            in.registeredValue[p] = DEFAULT_REGISTERED_VALUES[p];
            AppendInputRecord(channel, STATUS_RPN, static_cast<int16_t>(p), DEFAULT_REGISTERED_VALUES[p], offset);
        }
        in.dataValue = 0;
        ResetChannelControllers(channel, offset);
        for (const auto& [c, v] : {std::pair{CC_VOLUME, 100}, std::pair{CC_PAN, 64}, std::pair{CC_ALL_NOTES_OFF, 0}})
        {
            in.inputCcValue[c] = static_cast<uint8_t>(v);
            in.inputCcTouched[c >> 5] |= 1u << (c & 31);
            in.inputCcOffset[c] = offset;
        }
    }
}
