/*
 * Drives the value edit control through simulated mouse and keyboard input and checks its value,
 * its text and the events its listener hears. Make builds a control on the bench form and hooks up
 * a recorder. Each test then presses, drags, types or sends keys at fixed window positions and
 * reads the results back. Formatting and record reading are checked on controls that stand alone,
 * without a form. Several tests run a table through one loop, so state left by one row matters to
 * the next unless the loop resets it.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/ValueEditControl_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::Recorder;

constexpr uint32_t ENTER = 13;
constexpr uint32_t ESC = 1;

// Adds to the control bench a way to build one configured edit and a record of what it reports.
// The test framework creates a new fixture for each test, so the vectors start empty there, but a
// loop inside a test has to clear what it wants to count again.
class ValueEditTest : public kelttest::ControlBench
{
protected:
    // The limits come as values that carry their own kind, so a caller picks them to suit the kind
    // argument. The control is placed at 50,50 to 150,70, which is why the tests press at 60,60 to
    // hit it and at 300,250 to miss it. The tests do not delete the returned control.
    ValueEditControl_Kelt* Make(int32_t kind, const Value_Kelt& low, const Value_Kelt& high, int32_t dragMode = 1)
    {
        auto* edit = new ValueEditControl_Kelt;
        edit->SetKind(kind);
        edit->SetRange(low, high);
        edit->SetDragMode(dragMode);
        edit->GetItem().SetFontId(1);
        Add(edit, {50, 50, 150, 70});
        edit->AddListener(&heard);
        // The payload is untyped, so it is cast only once the id says CHANGED. A test that assigns
        // its own inspect replaces this one, and values and finals then stop growing.
        heard.inspect = [&](uint32_t id, void* payload) {
            if (id == ControlListener_Kelt::CHANGED)
            {
                const auto* n = static_cast<ValueEditNotify_Kelt*>(payload);
                values.push_back(n->value.ToDouble());
                finals.push_back(n->final);
            }
        };
        return edit;
    }

    Recorder heard;
    std::vector<double> values;
    // One entry per CHANGED event: false while a drag is still moving, true for the change that
    // concludes it.
    std::vector<bool> finals;
};

// Dragging up raises the value by pixels times sensitivity: 10 pixels at 0.8 add 8, so 50 becomes
// 58. Shift makes the same distance count for a fifth.
TEST_F(ValueEditTest, DraggingMovesBySensitivityAndShiftRestartsTheDragFinely)
{
    ValueEditControl_Kelt* edit = Make(Value_Kelt::KIND_INT, Value_Kelt(0, 1), Value_Kelt(100, 1));
    edit->SetSensitivity(0.8f);
    // Setting the value this way reports nothing. The press below is therefore the first event
    // heard, and the two entries in finals come from the drag alone.
    edit->SetValue(Value_Kelt(50, 1), false, 0, nullptr, true);
    EXPECT_EQ(edit->GetText(), "50");
    Press(60, 60);
    EXPECT_EQ(heard.WithoutFocus(), (std::vector<uint32_t>{ControlListener_Kelt::EDIT_BEGAN}));
    Move(60, 50);
    EXPECT_EQ(edit->GetValue().ToInt(), 58);
    EXPECT_EQ(edit->GetText(), "58");
    Release(60, 50);
    EXPECT_EQ(heard.WithoutFocus().back(), ControlListener_Kelt::EDIT_ENDED);
    EXPECT_EQ(finals, (std::vector<bool>{false, true})) << "moves are not final, the release is";

    // Shift: the first move re-anchors, ten more pixels change 1.6.
    edit->SetValue(Value_Kelt(50, 1), false, 0, nullptr, true);
    Press(60, 60);
    Move(60, 60, UIA_Modifier::SHIFT);
    Move(60, 50, UIA_Modifier::SHIFT);
    // Ten pixels at 0.8 would be 8, a fifth of that is 1.6, and 51.6 rounds to 52.
    EXPECT_EQ(edit->GetValue().ToInt(), 52) << "51.6 stored as an int";
    // Letting Shift go mid-drag does not jump: the drag goes on from here.
    Move(60, 50);
    // Measured from the old anchor at full sensitivity, this position would give 50 + 8 = 58.
    // Staying at 52 shows that the change of modifier took a new anchor. The next five pixels then
    // add 4, which makes 56.
    EXPECT_EQ(edit->GetValue().ToInt(), 52);
    Move(60, 45);
    EXPECT_EQ(edit->GetValue().ToInt(), 56);
    Move(60, -500);
    EXPECT_EQ(edit->GetValue().ToInt(), 100) << "clamped to the maximum";
    Release(60, -500);
}

// In drag mode 2 the distance is an exponent: with the sensitivity left at its default, five
// pixels multiply the value by ten.
TEST_F(ValueEditTest, LogarithmicDragMovesInDecadesAndStopsAtTheMaximum)
{
    ValueEditControl_Kelt* edit = Make(Value_Kelt::KIND_FLOAT, Value_Kelt(1.0f), Value_Kelt(5000.0f), 2);
    edit->SetValue(Value_Kelt(100.0f), false, 0, nullptr, true);
    Press(60, 60);
    Move(60, 55);
    EXPECT_NEAR(edit->GetValue().ToDouble(), 1000.0, 0.01);
    // Twenty pixels above the press are four decades, so 100 would become 1000000 and the upper
    // limit of 5000 holds it.
    Move(60, 40);
    EXPECT_EQ(edit->GetValue().ToDouble(), 5000.0);
    // Twenty pixels below the press would give 0.01, which the lower limit raises to 1.
    Move(60, 80);
    EXPECT_NEAR(edit->GetValue().ToDouble(), 1.0, 1e-4) << "and at the minimum";
    Release(60, 80);
}

// Each row starts from the value 5, types a text over it and presses Enter. A refused text brings
// back the old value and its text without a CHANGED event, yet the edit still ends and gives up
// the keyboard.
TEST_F(ValueEditTest, TypedTextCommitsOnlyWhatIsANumberOfTheKind)
{
    // Notes count from C-2 as 0, so E3 is (3 + 2) * 12 + 4 = 64 and the starting value 5 reads
    // F-2. Letter case does not matter for notes or for omni, which is channel 0. A number beyond
    // the range is accepted and clamped, even 99999999999, which does not fit 32 bits, while 2.5
    // is refused for an integer.
    const struct
    {
        int32_t kind;
        const char* typed;
        bool accepted;
        double value;
        const char* shown;
    } cases[] = {
        {Value_Kelt::KIND_FLOAT, "1e1", true, 10.0, "10"},
        {Value_Kelt::KIND_FLOAT, " 12 ", true, 12.0, "12"},
        {Value_Kelt::KIND_FLOAT, "12xy", false, 5.0, "5"},
        {Value_Kelt::KIND_FLOAT, "-", false, 5.0, "5"},
        {Value_Kelt::KIND_FLOAT, "", false, 5.0, "5"},
        {Value_Kelt::KIND_INT, "2.5", false, 5.0, "5"},
        {Value_Kelt::KIND_INT, "99999999999", true, 100.0, "100"},
        {Value_Kelt::KIND_CHANNEL, "oMnI", true, 0.0, "omni"},
        {Value_Kelt::KIND_CHANNEL, "12", true, 12.0, "12"},
        {Value_Kelt::KIND_MIDI_VALUE, "e3", true, 64.0, "E3"},
        {Value_Kelt::KIND_MIDI_VALUE, "c#-2", true, 1.0, "C#-2"},
        {Value_Kelt::KIND_MIDI_VALUE, "h3", false, 5.0, "F-2"},
    };
    for (const auto& c : cases)
    {
        // The form and the recorded ids are cleared so that the counts below belong to this row
        // alone.
        form->ClearControls();
        heard.ids.clear();
        values.clear();
        const bool midi = c.kind == Value_Kelt::KIND_MIDI_VALUE || c.kind == Value_Kelt::KIND_CHANNEL;
        // MIDI and channel rows get limits of their own kind, the others integer limits from 0 to
        // 100. The value constructor does not clamp, so a channel limit of 127 stays 127.
        ValueEditControl_Kelt* edit =
            Make(c.kind, Value_Kelt(0, midi ? c.kind : 1), Value_Kelt(midi ? 127 : 100, midi ? c.kind : 1));
        // Float rows replace the integer limits from Make with float ones.
        if (c.kind == Value_Kelt::KIND_FLOAT)
            edit->SetRange(Value_Kelt(0.0f), Value_Kelt(100.0f));
        edit->SetValue(Value_Kelt(5, 1), false, 0, nullptr, true);
        edit->StartTextEdit();
        EXPECT_EQ(window.GetKeyboardControl(), edit);
        // Typing an empty string sends no key, so without this the old 5 would still stand in the
        // field and the row would not test an empty entry.
        if (*c.typed == '\0')
            Key(5); // Backspace removes the selected text
        Type(c.typed);
        Key(ENTER);
        EXPECT_EQ(edit->GetState(), ValueEditControl_Kelt::STATE_IDLE) << c.typed;
        EXPECT_EQ(edit->GetText(), c.shown) << c.typed;
        EXPECT_EQ(edit->GetValue().ToDouble(), c.value) << c.typed;
        EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), c.accepted ? 1u : 0u) << c.typed;
        EXPECT_EQ(heard.WithoutFocus().back(), ControlListener_Kelt::EDIT_ENDED) << c.typed;
        EXPECT_EQ(window.GetKeyboardControl(), nullptr) << c.typed;
    }
}

// Esc restores the text that was there before, not the value formatted anew: "abc" is no number,
// so it could not have come from formatting.
TEST_F(ValueEditTest, EscPutsBackTheExactTextAndAFocusLossCommits)
{
    ValueEditControl_Kelt* edit = Make(Value_Kelt::KIND_FLOAT, Value_Kelt(0.0f), Value_Kelt(100.0f));
    edit->GetItem().SetText("abc");
    edit->StartTextEdit();
    Type("42");
    EXPECT_EQ(edit->GetText(), "42");
    Key(ESC);
    EXPECT_EQ(edit->GetText(), "abc");
    EXPECT_EQ(heard.Count(ControlListener_Kelt::CHANGED), 0u);
    EXPECT_EQ(heard.WithoutFocus(),
              (std::vector<uint32_t>{ControlListener_Kelt::EDIT_BEGAN, ControlListener_Kelt::EDIT_ENDED}));

    // A press elsewhere ends the keyboard input: the edit commits with source 0.
    uint32_t source = 99;
    heard.inspect = [&](uint32_t id, void* payload) {
        if (id == ControlListener_Kelt::CHANGED)
            source = static_cast<ValueEditNotify_Kelt*>(payload)->sourceEvent;
    };
    edit->StartTextEdit();
    Type("7");
    Press(300, 250);
    EXPECT_EQ(edit->GetState(), ValueEditControl_Kelt::STATE_IDLE);
    EXPECT_EQ(edit->GetValue().ToDouble(), 7.0);
    EXPECT_EQ(source, 0u);
}

// A format is used only if it takes exactly one argument of the control's kind; otherwise the
// number appears in its plain form.
TEST_F(ValueEditTest, TextFollowsTheKindAndAnUnsuitableFormatFallsBack)
{
    // The refused formats would make printf read arguments that are not passed, as %s, %*f and a
    // second %f do, or write through one, as %n does. %% takes no argument and is allowed beside a
    // conversion. Blank applies to zero alone: 0.1 still shows.
    const struct
    {
        int32_t kind;
        const char* format;
        bool blank;
        Value_Kelt value;
        const char* text;
    } cases[] = {
        {Value_Kelt::KIND_MIDI_VALUE, "", false, Value_Kelt(0, 2), "C-2"},
        {Value_Kelt::KIND_MIDI_VALUE, "", false, Value_Kelt(127, 2), "G8"},
        {Value_Kelt::KIND_MIDI_VALUE, "", false, Value_Kelt(60, 2), "C3"},
        {Value_Kelt::KIND_CHANNEL, "", false, Value_Kelt(0, 3), "omni"},
        {Value_Kelt::KIND_CHANNEL, "", false, Value_Kelt(16, 3), "16"},
        {Value_Kelt::KIND_FLOAT, "%g", true, Value_Kelt(0.0f), ""},
        {Value_Kelt::KIND_FLOAT, "%g", true, Value_Kelt(0.1f), "0.1"},
        {Value_Kelt::KIND_FLOAT, "%.2f dB", false, Value_Kelt(1.5f), "1.50 dB"},
        {Value_Kelt::KIND_FLOAT, "100%% %.1f", false, Value_Kelt(1.5f), "100% 1.5"},
        {Value_Kelt::KIND_FLOAT, "%d", false, Value_Kelt(1.5f), "1.5"},
        {Value_Kelt::KIND_FLOAT, "%s", false, Value_Kelt(2.0f), "2"},
        {Value_Kelt::KIND_FLOAT, "%f %f", false, Value_Kelt(2.0f), "2"},
        {Value_Kelt::KIND_FLOAT, "%*f", false, Value_Kelt(2.0f), "2"},
        {Value_Kelt::KIND_FLOAT, "%Lf", false, Value_Kelt(2.0f), "2"},
        {Value_Kelt::KIND_FLOAT, "", false, Value_Kelt(2.0f), "2"},
        {Value_Kelt::KIND_DOUBLE, "%lf", false, Value_Kelt(0.25), "0.250000"},
        {Value_Kelt::KIND_INT, "%03d", false, Value_Kelt(7, 1), "007"},
        {Value_Kelt::KIND_INT, "%ld", false, Value_Kelt(7, 1), "7"},
        {Value_Kelt::KIND_INT, "%f", false, Value_Kelt(7, 1), "7"},
        {Value_Kelt::KIND_INT, "%n", false, Value_Kelt(7, 1), "7"},
        {Value_Kelt::KIND_INT, "%d", true, Value_Kelt(0, 1), ""},
    };
    for (const auto& c : cases)
    {
        ValueEditControl_Kelt edit;
        edit.SetKind(c.kind);
        edit.SetRange(Value_Kelt(-1000.0), Value_Kelt(1000.0));
        // The integer kinds get integer limits from 0 up in place of the double ones.
        if (c.kind != Value_Kelt::KIND_FLOAT && c.kind != Value_Kelt::KIND_DOUBLE)
            edit.SetRange(Value_Kelt(0, 1), Value_Kelt(1000, 1));
        edit.SetFormat(c.format);
        edit.SetBlankWhenZero(c.blank);
        EXPECT_EQ(edit.FormatValue(c.value), c.text) << c.format << " " << c.value.ToDouble();
    }
    // A wide conversion stays within the text buffer.
    ValueEditControl_Kelt wide;
    wide.SetFormat("%400.1f");
    // The format asks for 400 characters; the result is cut to the buffer size less one, which
    // leaves room for the terminating NUL.
    EXPECT_EQ(wide.FormatValue(Value_Kelt(1.0f)).size(), ValueEditControl_Kelt::TEXT_BUFFER - 1);
}

// A double click sets the value to 0 if the range includes it. With 20 to 300 the value stays at
// 50 and is not moved to the nearest limit.
TEST_F(ValueEditTest, DoubleClickResetsOnlyARangeThatHoldsZero)
{
    const struct
    {
        float low, high;
        double after;
    } cases[] = {{-100.0f, 99.99f, 0.0}, {20.0f, 300.0f, 50.0}};
    for (const auto& c : cases)
    {
        form->ClearControls();
        ValueEditControl_Kelt* edit = Make(Value_Kelt::KIND_FLOAT, Value_Kelt(c.low), Value_Kelt(c.high), 0);
        edit->SetValue(Value_Kelt(50.0f), false, 0, nullptr, true);
        Mouse(60, 60, 3);
        EXPECT_EQ(edit->GetValue().ToDouble(), c.after) << c.low;
    }
}

TEST_F(ValueEditTest, KeysStepAFocusedControlOnly)
{
    ValueEditControl_Kelt* edit = Make(Value_Kelt::KIND_INT, Value_Kelt(-20, 1), Value_Kelt(20, 1));
    edit->SetKeyStepping(true);
    // Without focus the key is ignored and the value stays at its initial 0. The press and release
    // below give focus without moving the value.
    Key(129);
    EXPECT_EQ(edit->GetValue().ToInt(), 0) << "not focused";
    Press(60, 60);
    Release(60, 60);
    ASSERT_TRUE(edit->IsFocused());
    // The rows build on one another, so their order matters: 129 adds 1, 24 adds 10 and then stops
    // at 20 instead of 21, 130 takes 1 off, 23 goes to the minimum, 149 to 0 and 22 to the
    // maximum.
    const struct
    {
        uint32_t key;
        int32_t value;
    } cases[] = {{129, 1}, {24, 11}, {24, 20}, {130, 19}, {23, -20}, {149, 0}, {22, 20}};
    for (const auto& c : cases)
    {
        Key(c.key);
        EXPECT_EQ(edit->GetValue().ToInt(), c.value) << c.key;
    }
}

TEST_F(ValueEditTest, RecordRoundTripsEveryKindAndReadsOlderVersions)
{
    ValueEditControl_Kelt written;
    written.SetKind(Value_Kelt::KIND_DOUBLE);
    // Both limits are exact in binary, so they can be compared for equality after the round trip.
    written.SetRange(Value_Kelt(-0.125), Value_Kelt(1e10));
    written.SetFormat("%.3lf");
    written.SetDragMode(2);
    written.SetSensitivity(0.5f);
    written.SetTextEditing(true);
    ValueEditControl_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(written, read));
    EXPECT_EQ(read.GetKind(), Value_Kelt::KIND_DOUBLE);
    EXPECT_EQ(read.GetMinimum().ToDouble(), -0.125);
    EXPECT_EQ(read.GetMaximum().ToDouble(), 1e10);
    EXPECT_EQ(read.GetFormat(), "%.3lf");

    TextPanelItem_Kelt item;
    ValueEditControl_Kelt v3;
    // Version 3 stores the limits as floats; with an integer kind, 256.0 comes back as the integer
    // 256. The fields have no tags, so the order of these writes is the format.
    ASSERT_TRUE(kelttest::ReadInto(v3, kelttest::ControlRecord([&](GP_DataStream& s) {
        s.WriteInt32(3);
        item.Write(s);
        s.WriteFloat(1.0f);
        s.WriteFloat(256.0f);
        s.WriteString("%g");
        s.WriteByte(1);
        s.WriteByte(0);
        s.WriteInt32(1);
        s.WriteFloat(0.2f);
        s.WriteByte(0);
        s.WriteInt32(1);
    })));
    EXPECT_EQ(v3.GetKind(), Value_Kelt::KIND_INT);
    EXPECT_EQ(v3.GetMaximum().ToInt(), 256);
    ValueEditControl_Kelt v1;
    // A version 1 record ends after the text panel item, so the rest keeps its defaults, such as a
    // maximum of 1.
    ASSERT_TRUE(kelttest::ReadInto(v1, kelttest::ControlRecord([&](GP_DataStream& s) {
        s.WriteInt32(1);
        item.Write(s);
    })));
    EXPECT_EQ(v1.GetMaximum().ToDouble(), 1.0);
    // The exit check runs the read in a child process, because an unknown version ends the program
    // instead of returning false.
    EXPECT_EXIT(kelttest::ReadInto(v1, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(5); })),
                testing::ExitedWithCode(1), "Invalid ValueEdit control resource version!");
}

} // namespace
