#pragma once

// A value that carries its kind: the value edits show and edit one, and the
// player passes parameter values through it. Kinds: 0 float, 1 integer,
// 2 MIDI value (0..127), 3 MIDI channel (0..16, 0 standing for all
// channels), 4 double. The MIDI setters clamp to their ranges; the
// constructor of (value, kind) stores both as given. A plain value type,
// copied by value; no thread restrictions.

#include <cstdint>

class Value_Kelt
{
public:
    static constexpr int32_t KIND_FLOAT = 0;
    static constexpr int32_t KIND_INT = 1;
    static constexpr int32_t KIND_MIDI_VALUE = 2;
    static constexpr int32_t KIND_CHANNEL = 3;
    static constexpr int32_t KIND_DOUBLE = 4;

    Value_Kelt() { bits.d = 0.0; }
    explicit Value_Kelt(float value) { SetFloat(value); }
    explicit Value_Kelt(double value) { SetDouble(value); }
    // Unclamped, whatever the kind.
    Value_Kelt(int32_t value, int32_t kindValue)
    {
        bits.d = 0.0;
        bits.i = value;
        kind = kindValue;
    }

    void SetFloat(float value);
    void SetInt(int32_t value);
    void SetMidiValue(int32_t value);
    void SetChannel(int32_t value);
    void SetDouble(double value);

    // The value as each kind reads it; an unknown kind gives 0.
    float ToFloat() const { return static_cast<float>(ToDouble()); }
    double ToDouble() const;
    // Floats and doubles round to nearest, halves to even.
    int32_t ToInt() const;
    // Compares as this value's kind reads both; the other's kind is not
    // looked at. An unknown kind differs from nothing.
    bool Differs(const Value_Kelt& other) const;

    int32_t GetKind() const { return kind; }
    // The stored word of kinds 1 to 3, unconverted.
    int32_t GetRawInt() const { return bits.i; }

private:
    union
    {
        float f;
        int32_t i;
        double d;
    } bits;
    int32_t kind = KIND_FLOAT;
};
