/*
 * Computes script values by recursion over the syntax tree: integer, condition and string
 * evaluators call each other wherever a node has operands of another sort. Operand is the short
 * way into the integer evaluator for its commonest leaves, and RunResult leads back into the
 * interpreter for built-ins that are run as statements. Search and array comparison go through
 * ArraySize and ArrayElement, which tell user arrays from built-in ones by USER_VARIABLE_BASE.
 * Faults in a script end in a warning and a substitute value, so evaluation carries on. The only
 * state kept between calls here is the random generator of each thread.
 */
#include "engine/script/ScriptEvaluator.h"

#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptBuiltinVariables.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptInterpreter.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"

#include <cstdio>
#include <cstring>

namespace
{
// One state per thread needs no lock, but draws on one thread do not advance the sequence of
// another.
thread_local uint32_t randomState = 1;

int32_t Draw15() noexcept
{
    // The unsigned arithmetic wraps modulo 2^32, which the generator relies on. The result is
    // taken from bits 16 to 30: state 1 becomes 2745024, and that shifted right by 16 gives 41.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFFu);
}

// The two commonest operands, a constant and a variable with a fixed cell,
// are read here without a call into the evaluator.
int32_t Operand(ScriptProgram& program, const ScriptExprNode& node, int32_t i) noexcept
{
    const ScriptExprNode* operand = node.operands[i];
    if (operand != nullptr)
    {
        // The cell is tested before the kind, so a node with a cell is read from it directly. A
        // null operand falls through to ScriptEvalExpression, which gives 0.
        if (operand->cell != nullptr)
            return *operand->cell;
        if (operand->kind == exprkind::CONSTANT)
            return operand->value;
    }
    return ScriptEvalExpression(program, operand);
}

// Longer text is cut at SCRIPT_TEXT_CHARS, and null counts as empty. The terminator may land at
// index SCRIPT_TEXT_CHARS, so the buffer needs one cell more than the limit.
void CopyText(ScriptText& out, const char* text) noexcept
{
    size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n < SCRIPT_TEXT_CHARS; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

// The storage of a user integer array or table, for search and array_equal.
struct ArrayView
{
    const int32_t* cells = nullptr;
    int32_t size = -1; // -1: no array
};

ArrayView UserArray(const ScriptProgram& program, int32_t index) noexcept
{
    const ScriptVariable* variable = program.ResolveAlias(index);
    if (variable == nullptr)
        return {};
    if (variable->type == vartype::INT_ARRAY)
    {
        const auto& array = static_cast<const ScriptIntArrayVariable&>(*variable);
        return {array.cells.data(), static_cast<int32_t>(array.cells.size())};
    }
    if (variable->type == vartype::TABLE)
    {
        // A table variable holds no cells itself; its value is the number of a record in
        // program.tables, checked here before use.
        const int32_t record = static_cast<const ScriptIntVariable&>(*variable).value;
        if (record < 0 || static_cast<size_t>(record) >= program.tables.size())
            return {};
        const ScriptUiTable& table = program.tables[static_cast<size_t>(record)];
        // The stored size is forced into 0..MAX_CELLS, so a reader never runs past the record's
        // fixed cell array.
        const int32_t size = table.size < 0 ? 0 : (table.size > ScriptUiTable::MAX_CELLS ? ScriptUiTable::MAX_CELLS : table.size);
        return {table.cells, size};
    }
    return {};
}

int32_t ArraySize(const ScriptProgram& program, int32_t index) noexcept
{
    return index >= USER_VARIABLE_BASE ? UserArray(program, index).size : ScriptBuiltinArraySize(program, index);
}

// Element i of an array known to have more than i elements.
int32_t ArrayElement(const ScriptProgram& program, int32_t index, int32_t i) noexcept
{
    return index >= USER_VARIABLE_BASE ? UserArray(program, index).cells[i]
                                       : ScriptBuiltinElement(program, index, i);
}

// The searched value is evaluated once, before the array is looked at. The first match wins: in 5,
// 7, 7 a search for 7 gives 1. The size of -1 for something that is no array skips the loop, so
// that also ends in -1.
int32_t Search(ScriptProgram& program, const ScriptExprNode& node) noexcept
{
    const int32_t value = Operand(program, node, 0);
    const int32_t size = ArraySize(program, node.value);
    for (int32_t i = 0; i < size; ++i)
        if (ArrayElement(program, node.value, i) == value)
            return i;
    return -1;
}

// A built-in with a result: its statement runs with a result slot.
int32_t RunResult(ScriptProgram& program, const ScriptExprNode& node) noexcept
{
    int32_t result = 0;
    // The nested run works on the same program and may change runLine. Restoring it keeps the rest
    // of the outer expression on its own line, which variable reads are given.
    const int32_t line = program.runLine;
    ScriptExecStatements(program, node.statement, &result);
    program.runLine = line;
    return result;
}

int32_t FindGroup(ScriptProgram& program, const ScriptExprNode& node) noexcept
{
    ScriptText name;
    // Emptied first because ScriptEvalString leaves the buffer alone for a node of unknown kind.
    name[0] = '\0';
    ScriptEvalString(program, node.stringOperand, name);
    const int32_t group = program.engine != nullptr ? program.engine->FindGroupByName(program.programIndex, name.data()) : -1;
    if (group >= 0)
        return group;
    ScriptWarning(program, "group name not found in 'find_group()' statement!!!");
    // 0 is also what a match on the first group gives, so only the warning tells a failed search
    // from that.
    return 0;
}

int32_t TimeWithPitch(ScriptProgram& program, int32_t id, int32_t time) noexcept
{
    if (id < 0)
    {
        ScriptWarning(program, "change_time_with_pitch: multiple event adressing not allowed!");
        return time;
    }
    // Starts as the given time, so without an engine the script gets its own value back along with
    // the warning.
    int32_t out = time;
    if (program.engine == nullptr || !program.engine->ScriptChangeTimeWithPitch(id, program.programIndex, time, out))
        ScriptWarning(program, "change_time_with_pitch: no voice available (event not yet dispatched)!");
    return out;
}

// Three answers share one lookup: a missing record gives 0, a loop whose mode is 2 or less gives
// -1, and otherwise kind selects the field. The end is derived from start and length: 1000 and 500
// give 1500.
int32_t SliceLoop(ScriptProgram& program, int32_t kind, int32_t group, int32_t loop) noexcept
{
    const ZoneLoop* record =
        program.engine != nullptr ? program.engine->GetZoneLoopRecord(program.programIndex, group, loop) : nullptr;
    if (record == nullptr)
        return 0;
    if (record->mode <= 2)
        return -1;
    if (kind == exprkind::SLICE_LOOP_START)
        return record->loopStart;
    if (kind == exprkind::SLICE_LOOP_END)
        return scriptmath::Add(record->loopStart, record->loopLength);
    return record->loopCount;
}

void VariableText(ScriptProgram& program, const ScriptStringNode& node, ScriptText& out) noexcept
{
    const ScriptVariable* variable = program.ResolveAlias(node.value);
    // No index operand means a plain string variable. Anything else under that index gives empty
    // text without a warning, unlike the indexed form below.
    if (node.operand == nullptr)
    {
        CopyText(out, variable != nullptr && variable->type == vartype::STRING
                          ? static_cast<const ScriptStringVariable*>(variable)->text.data()
                          : "");
        return;
    }
    // The index is evaluated before the variable is checked, so its side effects happen even if
    // the access fails. A wrong variable type and a bad index end in the same warning.
    const int32_t i = ScriptEvalExpression(program, node.operand);
    if (variable != nullptr && variable->type == vartype::STRING_ARRAY)
    {
        const auto& array = static_cast<const ScriptStringArrayVariable&>(*variable);
        if (i >= 0 && static_cast<size_t>(i) < array.cells.size())
        {
            CopyText(out, array.cells[static_cast<size_t>(i)].data());
            return;
        }
    }
    ScriptWarning(program, "index out of bounds!");
    out[0] = '\0';
}

void FolderText(ScriptProgram& program, int32_t which, ScriptText& out) noexcept
{
    out[0] = '\0';
    // A multi script has no instrument slot, so it has no patch folder.
    const bool known = which == scriptfolder::INSTALL || which == scriptfolder::CONTENT ||
                       (which == scriptfolder::PATCH && !program.IsMultiScript());
    if (known && program.engine != nullptr)
        program.engine->CopyFolderText(which, program.programIndex, out.data(), out.size());
    // The last cell is set whatever the engine wrote, so the text ends inside the buffer.
    out[SCRIPT_TEXT_CHARS] = '\0';
}

// The left part is built directly in out and only the right part needs a buffer, one for each
// nested level. The sum is cut at the limit: 300 characters plus 50 keep 20 of the right part.
void Concatenate(ScriptProgram& program, const ScriptStringNode& node, ScriptText& out) noexcept
{
    ScriptText right;
    out[0] = '\0';
    right[0] = '\0';
    ScriptEvalString(program, node.left, out);
    ScriptEvalString(program, node.right, right);
    size_t used = std::strlen(out.data());
    for (size_t i = 0; right[i] != '\0' && used < SCRIPT_TEXT_CHARS; ++i)
        out[used++] = right[i];
    out[used] = '\0';
}
} // namespace

int32_t ScriptEvalExpression(ScriptProgram& program, const ScriptExprNode* node) noexcept
{
    if (node == nullptr)
        return 0;
    using namespace scriptmath;
    const ScriptExprNode& n = *node;
    switch (n.kind)
    {
    case exprkind::CONSTANT:
        return n.value;
    case exprkind::VARIABLE:
        // A variable with a fixed cell is read in place; others go through ReadVariable, with
        // index 0 when the node has no index operand.
        if (n.cell != nullptr)
            return *n.cell;
        return program.ReadVariable(n.value, n.operands[0] != nullptr ? Operand(program, n, 0) : 0,
                                    program.runLine);
    case exprkind::ADD:
    case exprkind::SUBTRACT:
    case exprkind::MULTIPLY:
    case exprkind::DIVIDE:
    case exprkind::MODULO:
    case exprkind::RANDOM:
    case exprkind::TIME_WITH_PITCH:
    case exprkind::SHIFT_LEFT:
    case exprkind::SHIFT_RIGHT:
    case exprkind::BIT_OR:
    case exprkind::BIT_AND:
    {
        // Left to right: the left operand first.
        const int32_t a = Operand(program, n, 0);
        // The operands are evaluated in separate statements because C++ does not fix the order of
        // function arguments. With random or a built-in on both sides, the order changes the
        // result.
        const int32_t b = Operand(program, n, 1);
        switch (n.kind)
        {
        case exprkind::ADD:
            return Add(a, b);
        case exprkind::SUBTRACT:
            return Subtract(a, b);
        case exprkind::MULTIPLY:
            return Multiply(a, b);
        case exprkind::DIVIDE:
            return Divide(a, b);
        case exprkind::MODULO:
            return Modulo(a, b);
        case exprkind::RANDOM:
            return ScriptRandom(a, b);
        case exprkind::TIME_WITH_PITCH:
            return TimeWithPitch(program, a, b);
        case exprkind::SHIFT_LEFT:
            return ShiftLeft(a, b);
        case exprkind::SHIFT_RIGHT:
            return ShiftRight(a, b);
        case exprkind::BIT_OR:
            return a | b;
        // Stands for BIT_AND. A kind added to the outer case list without a case of its own here
        // would be computed as a bitwise and.
        default:
            return a & b;
        }
    }
    case exprkind::NEGATE:
        return Negate(Operand(program, n, 0));
    case exprkind::BIT_NOT:
        return BitNot(Operand(program, n, 0));
    case exprkind::BY_MARKS:
        return ByMarks(Operand(program, n, 0));
    case exprkind::ABS:
        return Abs(Operand(program, n, 0));
    case exprkind::LSB:
        return Lsb(Operand(program, n, 0));
    case exprkind::MSB:
        return Msb(Operand(program, n, 0));
    case exprkind::EVENT_STATUS:
    {
        const int32_t id = Operand(program, n, 0);
        return program.engine != nullptr ? program.engine->GetEventKind(id) : 0;
    }
    case exprkind::RESULT:
        return RunResult(program, n);
    case exprkind::SEARCH:
        return Search(program, n);
    case exprkind::NUM_ELEMENTS:
        // Only these two built-in arrays are counted at run time; any other number gives 0.
        return n.value == builtinvar::GROUPS_AFFECTED || n.value == builtinvar::SLOTS_AFFECTED
                   ? ScriptBuiltinArraySize(program, n.value)
                   : 0;
    case exprkind::NUM_SLICES:
    {
        const int32_t group = Operand(program, n, 0);
        return program.engine != nullptr ? program.engine->GetNumSlices(program.programIndex, group) : 0;
    }
    case exprkind::SLICE_START:
    case exprkind::SLICE_LENGTH:
    {
        const int32_t group = Operand(program, n, 0);
        const int32_t slice = Operand(program, n, 1);
        // Tested after both operands, so their side effects happen with or without an engine.
        if (program.engine == nullptr)
            return 0;
        return n.kind == exprkind::SLICE_START ? program.engine->GetSliceStart(program.programIndex, group, slice)
                                               : program.engine->GetSliceLength(program.programIndex, group, slice);
    }
    case exprkind::SLICE_LOOP_START:
    case exprkind::SLICE_LOOP_END:
    case exprkind::SLICE_LOOP_COUNT:
    {
        const int32_t group = Operand(program, n, 0);
        // The group is read into a variable first so that it is evaluated before the loop operand.
        return SliceLoop(program, n.kind, group, Operand(program, n, 1));
    }
    case exprkind::FIND_GROUP:
        return FindGroup(program, n);
    default:
        return 0;
    }
}

bool ScriptEvalCondition(ScriptProgram& program, const ScriptExprNode* node) noexcept
{
    if (node == nullptr)
        return false;
    const ScriptExprNode& n = *node;
    switch (n.kind)
    {
    case exprkind::BOOLEAN:
        // Only positive values are true; 0 and negative ones are false.
        return n.value > 0;
    case exprkind::LESS:
    case exprkind::GREATER:
    case exprkind::LESS_EQUAL:
    case exprkind::GREATER_EQUAL:
    case exprkind::EQUAL:
    case exprkind::NOT_EQUAL:
    {
        const int32_t a = Operand(program, n, 0);
        const int32_t b = Operand(program, n, 1);
        switch (n.kind)
        {
        case exprkind::LESS:
            return a < b;
        case exprkind::GREATER:
            return a > b;
        case exprkind::LESS_EQUAL:
            return a <= b;
        case exprkind::GREATER_EQUAL:
            return a >= b;
        case exprkind::EQUAL:
            return a == b;
        // Stands for NOT_EQUAL, so a new comparison kind needs its own case above.
        default:
            return a != b;
        }
    }
    case exprkind::IN_RANGE:
    {
        const int32_t x = Operand(program, n, 0);
        const int32_t low = Operand(program, n, 1);
        const int32_t high = Operand(program, n, 2);
        // Both ends belong to the range. All three operands are evaluated in any case, and with
        // low above high nothing is in range.
        return low <= x && x <= high;
    }
    case exprkind::NOT:
        return !ScriptEvalCondition(program, n.operands[0]);
    case exprkind::AND:
        // The right side runs only if the left is true, and for OR only if the left is false.
        // Calls with side effects on the right, such as random, are then skipped.
        return ScriptEvalCondition(program, n.operands[0]) && ScriptEvalCondition(program, n.operands[1]);
    case exprkind::OR:
        return ScriptEvalCondition(program, n.operands[0]) || ScriptEvalCondition(program, n.operands[1]);
    case exprkind::ARRAY_EQUAL:
        return ScriptArraysEqual(program, n.value, n.value2);
    default:
        return false;
    }
}

void ScriptEvalString(ScriptProgram& program, const ScriptStringNode* node, ScriptText& out) noexcept
{
    if (node == nullptr)
    {
        out[0] = '\0';
        return;
    }
    switch (node->kind)
    {
    case stringkind::LITERAL:
        CopyText(out, node->text);
        break;
    case stringkind::VARIABLE:
        VariableText(program, *node, out);
        break;
    case stringkind::NUMBER:
        // The longest result is -2147483648, 11 characters, and out.size() bounds the write as
        // well.
        std::snprintf(out.data(), out.size(), "%d", static_cast<int>(ScriptEvalExpression(program, node->operand)));
        break;
    case stringkind::GROUP_NAME:
    {
        const int32_t group = ScriptEvalExpression(program, node->operand);
        // Cleared beforehand so that a run without an engine yields empty text and not what the
        // buffer held before.
        out[0] = '\0';
        if (program.engine != nullptr)
            program.engine->CopyGroupName(program.programIndex, group, out.data(), out.size());
        out[SCRIPT_TEXT_CHARS] = '\0';
        break;
    }
    case stringkind::FOLDER:
        FolderText(program, ScriptEvalExpression(program, node->operand), out);
        break;
    case stringkind::CONCAT:
        Concatenate(program, *node, out);
        break;
    default:
        break;
    }
}

bool ScriptArraysEqual(ScriptProgram& program, int32_t a, int32_t b) noexcept
{
    const int32_t size = ArraySize(program, a);
    // Equal sizes are what allows the loop below to use one index for both arrays, since
    // ArrayElement does not check it. Two empty arrays are equal.
    if (size != ArraySize(program, b))
    {
        ScriptWarning(program, "arry sizes don't match");
        return false;
    }
    // Both are read in place, element by element: no work copy, so an array
    // of any size (a long %GROUPS_AFFECTED) compares whole.
    for (int32_t i = 0; i < size; ++i)
        if (ArrayElement(program, a, i) != ArrayElement(program, b, i))
            return false;
    return true;
}

int32_t ScriptRandom(int32_t minimum, int32_t maximum) noexcept
{
    if (minimum > maximum)
    {
        const int32_t swap = minimum;
        minimum = maximum;
        maximum = swap;
    }
    // Each draw is a statement of its own: inside one expression the order of the calls would be
    // unspecified, and the same seed could give different numbers.
    const uint32_t a = static_cast<uint32_t>(Draw15());
    const uint32_t b = static_cast<uint32_t>(Draw15());
    const uint32_t c = static_cast<uint32_t>(Draw15());
    // Puts together 31 bits: c fills bits 0 to 14, b bits 15 to 29, and of a only the lowest bit
    // survives, as bit 30.
    const uint32_t r = ((a << 30) | (b << 15) | c) & 0x7FFFFFFFu;
    // Calculated in 64 bits because the full int32_t range does not fit into 32. For random(-3, 3)
    // the span is 7, and r = 10 leaves 3, which gives 0.
    const int64_t span = int64_t{maximum} - minimum + 1; // 1 .. 2^32
    return static_cast<int32_t>(minimum + static_cast<int64_t>(r % static_cast<uint64_t>(span)));
}

// Affects the calling thread only, so it must be called on the thread that runs the script. The
// same state brings back the same sequence, and 1 repeats that of a new thread.
void ScriptSeedRandom(uint32_t state) noexcept
{
    randomState = state;
}
