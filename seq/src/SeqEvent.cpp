#include "seq/src/SeqEvent.h"

#include <cmath>

namespace
{
// The float nearest to 1/127 (slightly below it): data 2 as a 0..1 value.
constexpr float DATA_SCALE = 0.007874016f;

// Truncation toward zero that stays defined for any input: NaN gives 0 and
// values beyond ±2^62 are held there (only the low bits are used anyway).
int64_t TruncateSaturated(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double LIMIT = 4611686018427387904.0; // 2^62
    if (value >= LIMIT)
        return static_cast<int64_t>(LIMIT);
    if (value <= -LIMIT)
        return -static_cast<int64_t>(LIMIT);
    return static_cast<int64_t>(value);
}

int64_t RoundSaturated(double value)
{
    if (std::isnan(value))
        return 0;
    return TruncateSaturated(std::round(value));
}
} // namespace

float SeqEvent::GetValue(int32_t index) const
{
    if (message.kind != SeqMessageKind::MIDI)
        return 0.0f;
    switch (index)
    {
    case 0:
        return static_cast<float>((message.status & 0x70) >> 4);
    case 1:
        return static_cast<float>(message.data1);
    case 2:
        return static_cast<float>(message.data2) * DATA_SCALE;
    case 3:
        return static_cast<float>(fourthValue);
    default:
        return 0.0f;
    }
}

void SeqEvent::SetValue(int32_t index, float value)
{
    if (message.kind != SeqMessageKind::MIDI)
        return;
    switch (index)
    {
    case 0:
        message.status = static_cast<uint8_t>(((TruncateSaturated(value) << 4) & 0xFF) | 0x80);
        break;
    case 1:
    {
        double limited =
            std::isnan(value) ? 0.0 : std::fmin(std::fmax(static_cast<double>(value), 0.0), 127.0);
        message.data1 = static_cast<uint8_t>(TruncateSaturated(limited));
        break;
    }
    case 2:
        // Rounded rather than truncated: the byte times the scale lies just
        // below the exact fraction, and truncation would turn 64 into 63.
        message.data2 = static_cast<uint8_t>(RoundSaturated(static_cast<double>(value) * 127.0) & 0xFF);
        break;
    case 3:
        fourthValue = value;
        break;
    default:
        break;
    }
}

void SeqEvent::AppendValue(float value)
{
    SetValue(valueIndex, value);
    ++valueIndex;
}

void SeqEvent::SetTime(double clocks)
{
    // The note-off moves with its note-on. A note-off has no link of its own
    // to follow, so the move stops there (a malformed chain of linked
    // note-ons cannot recurse without end).
    if (IsNoteOn() && noteOff != nullptr && noteOff != this)
        noteOff->time += clocks - time;
    time = clocks;
}

bool SeqEvent::IsNoteOn() const
{
    return message.kind == SeqMessageKind::MIDI && message.Type() == 0x90 && message.data2 > 0;
}

bool SeqEvent::IsNoteOff() const
{
    if (message.kind != SeqMessageKind::MIDI)
        return false;
    return message.Type() == 0x80 || (message.Type() == 0x90 && message.data2 == 0);
}

bool SeqEvent::IsNote() const
{
    return message.kind == SeqMessageKind::MIDI && (message.Type() == 0x80 || message.Type() == 0x90);
}

void SeqEvent::SetSelected(bool on)
{
    if (IsNoteOff())
        return;
    selected = on;
}

int32_t SeqEvent::OutputPort() const
{
    return static_cast<int32_t>(TruncateSaturated(portId));
}
