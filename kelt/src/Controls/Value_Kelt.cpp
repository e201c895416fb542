/*
 * Holds one number in a union next to a kind that says which member is live. Each setter writes
 * both together, and the readers switch on the kind, so a member is read back the way it was
 * stored.
 */
#include "kelt/src/Controls/Value_Kelt.h"

#include <algorithm>
#include <cmath>

void Value_Kelt::SetFloat(float value)
{
    bits.d = 0.0;
    bits.f = value;
    kind = KIND_FLOAT;
}

void Value_Kelt::SetInt(int32_t value)
{
    bits.d = 0.0;
    bits.i = value;
    kind = KIND_INT;
}

void Value_Kelt::SetMidiValue(int32_t value)
{
    bits.d = 0.0;
    bits.i = std::clamp(value, 0, 127);
    kind = KIND_MIDI_VALUE;
}

void Value_Kelt::SetChannel(int32_t value)
{
    bits.d = 0.0;
    bits.i = std::clamp(value, 0, 16);
    kind = KIND_CHANNEL;
}

void Value_Kelt::SetDouble(double value)
{
    bits.d = value;
    kind = KIND_DOUBLE;
}

double Value_Kelt::ToDouble() const
{
    switch (kind)
    {
    case KIND_FLOAT:
        return bits.f;
    case KIND_INT:
    case KIND_MIDI_VALUE:
    case KIND_CHANNEL:
        return bits.i;
    case KIND_DOUBLE:
        return bits.d;
    default:
        return 0.0;
    }
}

int32_t Value_Kelt::ToInt() const
{
    // Out-of-range floats saturate instead of overflowing the conversion.
    auto round = [](double v) {
        // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
        const double r = std::nearbyint(v);
        // The negated test also catches NaN, which fails every ordering comparison, so it gives
        // INT32_MIN instead of reaching the cast.
        if (!(r > -2147483648.0))
            return INT32_MIN;
        if (r >= 2147483647.0)
            return INT32_MAX;
        return static_cast<int32_t>(r);
    };
    switch (kind)
    {
    case KIND_FLOAT:
        return round(bits.f);
    case KIND_INT:
    case KIND_MIDI_VALUE:
    case KIND_CHANNEL:
        return bits.i;
    case KIND_DOUBLE:
        return round(bits.d);
    default:
        return 0;
    }
}

bool Value_Kelt::Differs(const Value_Kelt& other) const
{
    // The other's bits are read through this kind without conversion: an int 1 against a float
    // 1.0f compares 1 with 1065353216 and differs.
    switch (kind)
    {
    case KIND_FLOAT:
        return bits.f != other.bits.f;
    case KIND_INT:
    case KIND_MIDI_VALUE:
    case KIND_CHANNEL:
        return bits.i != other.bits.i;
    case KIND_DOUBLE:
        return bits.d != other.bits.d;
    default:
        return false;
    }
}
