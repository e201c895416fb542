/*
 * Checks the value type that carries a number together with its kind: how setters and the
 * constructor store it, how it converts, and how two values of different kinds compare.
 */
#include "kelt/src/Controls/Value_Kelt.h"

#include <gtest/gtest.h>

TEST(Value, MidiSettersClampAndTheKindConstructorDoesNot)
{
    Value_Kelt v;
    EXPECT_EQ(v.GetKind(), Value_Kelt::KIND_FLOAT);
    EXPECT_EQ(v.ToDouble(), 0.0);
    // The rows share one value, so each setter has to replace both the number and the kind left by
    // the row before.
    const struct
    {
        void (Value_Kelt::*set)(int32_t);
        int32_t given, stored, kind;
    } cases[] = {
        {&Value_Kelt::SetMidiValue, 200, 127, Value_Kelt::KIND_MIDI_VALUE},
        {&Value_Kelt::SetMidiValue, -5, 0, Value_Kelt::KIND_MIDI_VALUE},
        {&Value_Kelt::SetChannel, 17, 16, Value_Kelt::KIND_CHANNEL},
        {&Value_Kelt::SetChannel, -1, 0, Value_Kelt::KIND_CHANNEL},
        {&Value_Kelt::SetInt, 1000000, 1000000, Value_Kelt::KIND_INT},
    };
    for (const auto& c : cases)
    {
        (v.*c.set)(c.given);
        EXPECT_EQ(v.ToInt(), c.stored) << c.given;
        EXPECT_EQ(v.GetKind(), c.kind) << c.given;
    }
    // The constructor stores the number as given, so 300 survives although SetMidiValue would have
    // made it 127.
    const Value_Kelt raw(300, Value_Kelt::KIND_MIDI_VALUE);
    EXPECT_EQ(raw.ToInt(), 300);
    EXPECT_EQ(raw.GetKind(), Value_Kelt::KIND_MIDI_VALUE);
}

TEST(Value, ConversionsRoundHalvesToEvenAndUnknownKindsGiveZero)
{
    // A half goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4. A float too large for 32
    // bits gives the largest integer.
    const struct
    {
        Value_Kelt value;
        int32_t asInt;
    } cases[] = {{Value_Kelt(2.5f), 2},  {Value_Kelt(3.5f), 4},  {Value_Kelt(-0.5f), 0},
                 {Value_Kelt(2.5), 2},   {Value_Kelt(-1.5), -2}, {Value_Kelt(1e30f), INT32_MAX},
                 {Value_Kelt(7, 1), 7}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value.ToInt(), c.asInt) << c.value.ToDouble();
    const Value_Kelt unknown(42, 7);
    EXPECT_EQ(unknown.ToDouble(), 0.0);
    EXPECT_EQ(unknown.ToFloat(), 0.0f);
    EXPECT_EQ(unknown.ToInt(), 0);
    // A value of an unknown kind reads both sides as zero, so it differs from nothing, not even
    // from 1.
    EXPECT_FALSE(unknown.Differs(Value_Kelt(1.0f)));
    EXPECT_EQ(Value_Kelt(0.25).ToFloat(), 0.25f);
}

// The kind itself is not compared: integer 5 equals MIDI 5. Floating kinds compare unrounded,
// since 0.5 and 0.25 would both round to 0.
TEST(Value, DiffersComparesAsThisKindReadsTheOther)
{
    EXPECT_FALSE(Value_Kelt(5, Value_Kelt::KIND_INT).Differs(Value_Kelt(5, Value_Kelt::KIND_MIDI_VALUE)));
    EXPECT_TRUE(Value_Kelt(5, Value_Kelt::KIND_INT).Differs(Value_Kelt(6, Value_Kelt::KIND_CHANNEL)));
    EXPECT_FALSE(Value_Kelt(0.5f).Differs(Value_Kelt(0.5f)));
    EXPECT_TRUE(Value_Kelt(0.5).Differs(Value_Kelt(0.25)));
}
