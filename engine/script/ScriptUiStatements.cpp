// The run time of the script's UI controls: the run-time half of the knob,
// value-edit, label and table declarations, add_menu_item, add_text_line,
// set_text, move_control, and assignments, inc and dec of control values,
// with their limits and messages.
//
// Sizes and positions out of range are clamped with a compile-error report
// (the declarations run in the init callback); values out of range are
// clamped, invalid menu values and table indexes refused, with a run-time
// warning naming the statement's line and the program.

#include "engine/script/ScriptRuntimeStatements.h"

#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <cstring>

namespace
{
// The record of a control variable in its list; null for an index outside.
template <typename Control>
Control* Record(std::vector<Control>& controls, const ScriptVariable& variable) noexcept
{
    // A control variable keeps its record's index in its integer value. The cast holds only for
    // control variables, so callers check the type first. The sign is tested before the conversion
    // to size_t, because -1 would otherwise become a huge index.
    const int32_t record = static_cast<const ScriptIntVariable&>(variable).value;
    return record >= 0 && static_cast<size_t>(record) < controls.size()
               ? &controls[static_cast<size_t>(record)]
               : nullptr;
}

// The positioned record of any control variable; null for other variables.
ScriptUiControl* AnyRecord(ScriptProgram& program, const ScriptVariable& variable) noexcept
{
    switch (variable.type)
    {
    case vartype::BUTTON:
        return Record(program.buttons, variable);
    case vartype::MENU:
        return Record(program.menus, variable);
    case vartype::KNOB:
        return Record(program.knobs, variable);
    case vartype::VALUE_EDIT:
        return Record(program.valueEdits, variable);
    case vartype::LABEL:
        return Record(program.labels, variable);
    case vartype::TABLE:
        return Record(program.tables, variable);
    default:
        return nullptr;
    }
}

// Callers write the record first and raise the flag last. With the release store, a thread that
// sees the flag through an acquire load also sees the record changes made before it.
void Changed(ScriptProgram& program, bool layout) noexcept
{
    (layout ? program.uiLayoutChanged : program.uiValuesChanged).store(true, std::memory_order_release);
}

// value kept within 1..6 (or 2..6), reported with message outside.
int32_t Cells(ScriptProgram& program, int32_t value, int32_t lowest, const char* message) noexcept
{
    if (value >= lowest && value <= 6)
        return value;
    // The error is reported but the run goes on with the nearest limit: with lowest 2, a value of
    // 0 becomes 2 and 9 becomes 6.
    ScriptError(program, message);
    return std::clamp(value, lowest, 6);
}

// The three arguments are evaluated in order before any field is written, so an expression that
// reads this control still sees its old state. A minimum above the maximum is stored as it is;
// AssignRange sorts the two when it clips.
void SetupRange(ScriptProgram& program, const ScriptStmtNode& s, ScriptUiRange& range,
                bool resetValue) noexcept
{
    const int32_t minimum = ScriptEvalExpression(program, s.args[0]);
    const int32_t maximum = ScriptEvalExpression(program, s.args[1]);
    const int32_t ratio = ScriptEvalExpression(program, s.args[2]);
    range.minimum = minimum;
    range.maximum = maximum;
    range.displayRatio = ratio;
    // A knob starts at its minimum, while a value edit keeps the value it had, even one outside
    // the new limits, until the next assignment clips it.
    if (resetValue)
        range.value = minimum;
}

// The run-time half of a declaration (kinds 3..6).
void Setup(ScriptProgram& program, const ScriptStmtNode& s, ScriptVariable& v) noexcept
{
    // A variable of the wrong type leaves at once, with no argument evaluated and no layout change
    // flagged. A missing record only skips the writes.
    switch (s.kind)
    {
    case stmtkind::KNOB_SETUP:
        if (v.type != vartype::KNOB)
            return;
        if (ScriptUiKnob* knob = Record(program.knobs, v))
            SetupRange(program, s, *knob, true);
        break;
    case stmtkind::VALUE_EDIT_SETUP:
        if (v.type != vartype::VALUE_EDIT)
            return;
        if (ScriptUiValueEdit* edit = Record(program.valueEdits, v))
            SetupRange(program, s, *edit, false);
        break;
    case stmtkind::LABEL_SETUP:
    {
        if (v.type != vartype::LABEL)
            return;
        // Arguments are evaluated before the record is looked up, but the size checks run only
        // when there is a record to receive the result.
        const int32_t width = ScriptEvalExpression(program, s.args[0]);
        const int32_t height = ScriptEvalExpression(program, s.args[1]);
        if (ScriptUiLabel* label = Record(program.labels, v))
        {
            label->width =
                Cells(program, width, 1, "label declaration: wrong width parameter (must be btw. 1 and 6)");
            label->height =
                Cells(program, height, 1, "label declaration: wrong height parameter (must be btw. 1 and 6)");
        }
        break;
    }
    case stmtkind::TABLE_SETUP:
    {
        if (v.type != vartype::TABLE)
            return;
        const int32_t width = ScriptEvalExpression(program, s.args[0]);
        const int32_t height = ScriptEvalExpression(program, s.args[1]);
        const int32_t range = ScriptEvalExpression(program, s.args[2]);
        if (ScriptUiTable* table = Record(program.tables, v))
        {
            table->width =
                Cells(program, width, 2, "table declaration: wrong width parameter (must be btw. 2 and 6)");
            table->height =
                Cells(program, height, 2, "table declaration: wrong height parameter (must be btw. 2 and 6)");
            // The range is taken unchecked and may be negative; its sign later selects the limits
            // of the cells in ScriptAssignControl.
            table->range = range;
        }
        break;
    }
    default:
        return;
    }
    Changed(program, true);
}

// Scripts count positions from 1 and records from 0, so x = 6 is stored as 5, and x = 7 is
// reported, clamped to 6 and also stored as 5. Both positions are evaluated and checked even if v
// turns out to have no record.
void MoveControl(ScriptProgram& program, const ScriptStmtNode& s, ScriptVariable& v) noexcept
{
    const int32_t x = Cells(program, ScriptEvalExpression(program, s.args[0]), 1,
                            "move_control(): wrong x-position (must be btw. 1 and 6)");
    const int32_t y = Cells(program, ScriptEvalExpression(program, s.args[1]), 1,
                            "move_control(): wrong y-position (must be btw. 1 and 6)");
    if (ScriptUiControl* control = AnyRecord(program, v))
    {
        control->x = x - 1;
        control->y = y - 1;
    }
    Changed(program, true);
}

// Not noexcept, unlike its neighbours: building the text and growing the item list may throw
// std::bad_alloc, which LibraryRuntime::Execute catches.
void AddMenuItem(ScriptProgram& program, const ScriptStmtNode& s, ScriptVariable& v)
{
    const int32_t value = ScriptEvalExpression(program, s.args[0]);
    ScriptText text;
    // Starts the buffer as an empty string, so an evaluation that writes nothing yields an item
    // without text.
    text[0] = '\0';
    ScriptEvalString(program, s.text, text);
    ScriptUiMenu* menu = v.type == vartype::MENU ? Record(program.menus, v) : nullptr;
    if (menu == nullptr)
        return;
    // While the flag is set, the next add replaces the whole list. It is cleared here so that the
    // adds that follow extend the new list.
    if (menu->emptyAtNextAdd)
    {
        menu->items.clear();
        menu->emptyAtNextAdd = false;
    }
    menu->items.emplace_back(String(text.data()), value);
    Changed(program, true);
}

// add_text_line (append) and set_text.
void SetLabelText(ScriptProgram& program, const ScriptStmtNode& s, ScriptVariable& v, bool append) noexcept
{
    ScriptText text;
    text[0] = '\0';
    ScriptEvalString(program, s.text, text);
    ScriptUiLabel* label = v.type == vartype::LABEL ? Record(program.labels, v) : nullptr;
    if (label == nullptr)
        return;
    size_t at = 0;
    // Only a label at least two cells high that already has text is extended. In all other cases
    // at stays 0, so add_text_line on a label of height 1 replaces the text just as set_text does.
    if (append && label->height >= 2 && label->text[0] != '\0')
    {
        at = std::strlen(label->text);
        // A full label gets no line break: at stays 1023, n becomes 0 and only the terminator is
        // rewritten.
        if (at < ScriptUiLabel::TEXT_CHARS)
            label->text[at++] = '\n';
    }
    // With 1000 characters present, the line break takes index 1000 and at becomes 1001, so 22 of
    // 100 new characters fit and the terminator lands on index 1023, the last of the buffer.
    const size_t n = std::min(std::strlen(text.data()), ScriptUiLabel::TEXT_CHARS - at);
    std::memcpy(label->text + at, text.data(), n);
    label->text[at + n] = '\0';
    Changed(program, false);
}

// value kept within [lower, upper], with the min or max message outside.
int32_t Clip(ScriptProgram& program, int32_t value, int32_t lower, int32_t upper, const char* minMessage,
             const char* maxMessage) noexcept
{
    // Expects lower <= upper. The messages are format strings that take the line and then the
    // program index, in this order.
    if (value < lower)
    {
        ScriptWarningFormat(program, minMessage, program.runLine, program.programIndex);
        return lower;
    }
    if (value > upper)
    {
        ScriptWarningFormat(program, maxMessage, program.runLine, program.programIndex);
        return upper;
    }
    return value;
}

// Gives the candidate value for all three assignment kinds. For inc and dec the assigned argument
// is ignored, so callers pass 0 instead of evaluating an expression; limits are applied by the
// caller.
int32_t Stepped(int32_t kind, int32_t current, int32_t assigned) noexcept
{
    if (kind == stmtkind::INC)
        return scriptmath::Add(current, 1);
    if (kind == stmtkind::DEC)
        return scriptmath::Subtract(current, 1);
    return assigned;
}

// Shared by knobs and value edits, which differ only in their messages. A null range, meaning an
// invalid record index, stops the run before anything is evaluated.
ScriptStatementOutcome AssignRange(ScriptProgram& program, const ScriptStmtNode& s, ScriptUiRange* range,
                                   const char* minMessage, const char* maxMessage) noexcept
{
    if (range == nullptr)
        return ScriptStatementOutcome::STOP;
    const int32_t assigned = s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[0]) : 0;
    const int32_t value = Stepped(s.kind, range->value, assigned);
    // The limits are sorted because a script may declare them reversed: with minimum 100 and
    // maximum 0, assigning 150 stores 100 and reports the max message.
    range->value = Clip(program, value, std::min(range->minimum, range->maximum),
                        std::max(range->minimum, range->maximum), minMessage, maxMessage);
    Changed(program, false);
    return ScriptStatementOutcome::CONTINUE;
}
} // namespace

ScriptStatementOutcome ScriptRunUiStatement(ScriptProgram& program, const ScriptStmtNode& s)
{
    // Numbers below USER_VARIABLE_BASE are not looked up. Without a variable the statement is
    // skipped before its arguments are evaluated, and the run continues.
    ScriptVariable* v = s.value >= USER_VARIABLE_BASE ? program.ResolveAlias(s.value) : nullptr;
    if (v == nullptr)
        return ScriptStatementOutcome::CONTINUE;
    switch (s.kind)
    {
    case stmtkind::ADD_MENU_ITEM:
        AddMenuItem(program, s, *v);
        break;
    case stmtkind::ADD_TEXT_LINE:
    case stmtkind::SET_TEXT:
        SetLabelText(program, s, *v, s.kind == stmtkind::ADD_TEXT_LINE);
        break;
    case stmtkind::MOVE_CONTROL:
        MoveControl(program, s, *v);
        break;
    // Takes the declaration kinds; Setup ignores a kind it does not know.
    default:
        Setup(program, s, *v);
        break;
    }
    return ScriptStatementOutcome::CONTINUE;
}

// Evaluates the argument only for a plain assignment, derives the new value with Stepped where inc
// and dec are possible, and flags a value change once something was stored. A missing record stops
// the run for buttons, knobs, value edits and tables, but a menu without one is passed over.
ScriptStatementOutcome ScriptAssignControl(ScriptProgram& program, const ScriptStmtNode& s,
                                           ScriptVariable& control) noexcept
{
    switch (control.type)
    {
    case vartype::BUTTON:
    {
        ScriptUiButton* button = Record(program.buttons, control);
        if (button == nullptr)
            return ScriptStatementOutcome::STOP;
        // Any nonzero value, negative ones included, switches the button on. An inc at 1 or a dec
        // at 0 changes nothing, and unlike the other controls a button gives no warning.
        if (s.kind == stmtkind::ASSIGN)
            button->value = ScriptEvalExpression(program, s.args[0]) != 0 ? 1 : 0;
        else
            button->value = std::clamp(Stepped(s.kind, button->value, 0), 0, 1);
        Changed(program, false);
        return ScriptStatementOutcome::CONTINUE;
    }
    case vartype::MENU:
    {
        ScriptUiMenu* menu = Record(program.menus, control);
        if (menu == nullptr)
            return ScriptStatementOutcome::CONTINUE;
        // Evaluated ahead of the index check, so the expression runs even when the menu then
        // refuses the assignment, as an empty menu does.
        const int32_t assigned = s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[0]) : 0;
        // The selected index comes from the script or a saved line: it is
        // checked before it is used.
        if (menu->value < 0 || static_cast<size_t>(menu->value) >= menu->items.size())
            return ScriptStatementOutcome::CONTINUE;
        // Scripts deal in item values while the record stores an index, so inc and dec step the
        // selected item's value. With item values 1, 2 and 5, inc on 1 selects the second item,
        // but inc on 2 looks for 3, finds none and leaves the selection alone.
        const int32_t candidate =
            Stepped(s.kind, menu->items[static_cast<size_t>(menu->value)].second, assigned);
        // If several items share a value, the first of them is selected.
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (menu->items[i].second == candidate)
            {
                menu->value = static_cast<int32_t>(i);
                Changed(program, false);
                return ScriptStatementOutcome::CONTINUE;
            }
        ScriptWarningFormat(program, "invalid menu value (assignment has no effect)! Line: %d, Program: %d",
                            program.runLine, program.programIndex);
        return ScriptStatementOutcome::CONTINUE;
    }
    case vartype::KNOB:
        return AssignRange(program, s, Record(program.knobs, control),
                           "invalid knob value (clipped to min value)! Line: %d, Program: %d",
                           "invalid knob value (clipped to max value)! Line: %d, Program: %d");
    case vartype::VALUE_EDIT:
        return AssignRange(program, s, Record(program.valueEdits, control),
                           "invalid value_edit value (clipped to min value)! Line: %d, Program: %d",
                           "invalid value_edit value (clipped to max value)! Line: %d, Program: %d");
    case vartype::TABLE:
    {
        ScriptUiTable* table = Record(program.tables, control);
        if (table == nullptr)
            return ScriptStatementOutcome::STOP;
        const int32_t index = ScriptEvalExpression(program, s.args[0]);
        // Index and value are both evaluated before the bounds check, so an index outside still
        // runs the value's expression.
        const int32_t assigned = s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[1]) : 0;
        // The limit is the smaller of size and MAX_CELLS, so a size beyond the fixed array cannot
        // lead past its end.
        if (index < 0 || index >= std::min(table->size, ScriptUiTable::MAX_CELLS))
        {
            ScriptWarningFormat(program,
                                "array index out of bounds (assignment has no effect)! Line: %d, Program: %d",
                                program.runLine, program.programIndex);
            return ScriptStatementOutcome::CONTINUE;
        }
        // A range of 100 allows 0 to 100, and a range of -50 allows -50 to 50. The inner max keeps
        // the negation from overflowing: INT32_MIN has no positive counterpart, so it is raised to
        // -INT32_MAX first and the upper limit becomes INT32_MAX.
        const int32_t lower = table->range >= 0 ? 0 : table->range;
        const int32_t upper = table->range >= 0 ? table->range : -std::max(table->range, -INT32_MAX);
        table->cells[index] = Clip(program, Stepped(s.kind, table->cells[index], assigned), lower, upper,
                                   "invalid table value (clipped to min value)! Line: %d, Program: %d",
                                   "invalid table value (clipped to max value)! Line: %d, Program: %d");
        Changed(program, false);
        return ScriptStatementOutcome::CONTINUE;
    }
    // Labels end up here too, as they have no value to assign; the argument is not evaluated.
    default:
        return ScriptStatementOutcome::CONTINUE;
    }
}
