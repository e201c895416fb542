/*
 * Runs a statement list in one loop: each statement picks its successor, and the loop ends when
 * there is none, on exit or wait, or when a helper asks it to stop. Integers whose place is fixed
 * are changed directly through their cell; other targets go through Assign, which resolves the
 * variable and switches on its type. Control assignments and the kinds not handled here go to the
 * statement runtime that RuntimeOf picks. A wait copies the resume point and the run's context
 * into a record for the engine's queue.
 */
#include "engine/script/ScriptInterpreter.h"

#include "engine/base/EventRecords.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptMessageText.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptStatementRuntime.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
// Sizes the stack buffer in Sort, so it must not fall below ScriptUiTable::MAX_CELLS, the bound
// used there for tables.
constexpr int32_t SORT_CAPACITY = 512; // the largest integer array
constexpr const char* ASSIGN_OUT_OF_BOUNDS = "array index out of bounds (assignment has no effect)! Line: %d, Program: %d";

ScriptStatementRuntime& RuntimeOf(ScriptProgram& program) noexcept
{
    return program.engine != nullptr ? program.engine->GetStatementRuntime() : DefaultScriptStatementRuntime();
}

// The value after an assignment (kind 1: value), inc or dec of current.
int32_t Changed(int32_t kind, int32_t current, int32_t value) noexcept
{
    // inc and dec ignore value; their callers pass 0 instead of evaluating an expression.
    if (kind == stmtkind::INC)
        return scriptmath::Add(current, 1);
    if (kind == stmtkind::DEC)
        return scriptmath::Subtract(current, 1);
    return value;
}

// Assignment, inc and dec of an element of a user integer array.
void AssignElement(ScriptProgram& program, const ScriptStmtNode& s, ScriptIntArrayVariable& array) noexcept
{
    const int32_t i = ScriptEvalExpression(program, s.args[0]);
    // The negative test comes before the cast, which would turn -1 into a huge index. With 4
    // cells, 0 to 3 pass. On a bad index the value expression is never evaluated, so nothing it
    // would do takes place.
    if (i < 0 || static_cast<size_t>(i) >= array.cells.size())
    {
        ScriptWarningFormat(program, ASSIGN_OUT_OF_BOUNDS, program.runLine, program.programIndex);
        return;
    }
    int32_t& cell = array.cells[static_cast<size_t>(i)];
    // The index occupies args[0] here, so the assigned value is args[1]; for targets without an
    // index it is args[0].
    cell = Changed(s.kind, cell, s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[1]) : 0);
}

// The text is built in a local buffer and copied at the end, so an expression that reads its own
// target still sees the old text while it is evaluated.
[[gnu::noinline]] void AssignText(ScriptProgram& program, const ScriptStmtNode& s, ScriptText& target) noexcept
{
    ScriptText text;
    text[0] = '\0';
    ScriptEvalString(program, s.text, text);
    target = text;
}

[[gnu::noinline]] void AssignTextElement(ScriptProgram& program, const ScriptStmtNode& s,
                                         ScriptStringArrayVariable& array) noexcept
{
    const int32_t i = ScriptEvalExpression(program, s.args[0]);
    if (i < 0 || static_cast<size_t>(i) >= array.cells.size())
    {
        ScriptWarningFormat(program, ASSIGN_OUT_OF_BOUNDS, program.runLine, program.programIndex);
        return;
    }
    AssignText(program, s, array.cells[static_cast<size_t>(i)]);
}

// Assignment, inc and dec (kinds 1, 2, 34, 35).
ScriptStatementOutcome Assign(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    // STOP makes ScriptExecStatements return at once, whereas an unbound alias below only skips
    // this one statement.
    if (s.value < USER_VARIABLE_BASE)
        return ScriptStatementOutcome::STOP;
    ScriptVariable* variable = program.ResolveAlias(s.value);
    if (variable == nullptr)
        return ScriptStatementOutcome::CONTINUE; // an unbound alias stands for nothing
    const bool integerKind = s.kind != stmtkind::ASSIGN_STRING;
    switch (variable->type)
    {
    case vartype::INTEGER:
        if (integerKind)
        {
            auto& v = static_cast<ScriptIntVariable&>(*variable);
            v.value = Changed(s.kind, v.value, s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[0]) : 0);
        }
        break;
    case vartype::POLYPHONIC:
    {
        // A negative slot means that there is no cell to change: the statement is skipped and its
        // expression is not evaluated.
        const int32_t slot = program.CurrentPolySlot();
        if (integerKind && slot >= 0)
        {
            int32_t& cell = static_cast<ScriptPolyVariable&>(*variable).values[slot];
            cell = Changed(s.kind, cell, s.kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s.args[0]) : 0);
        }
        break;
    }
    case vartype::INT_ARRAY:
        if (integerKind)
            AssignElement(program, s, static_cast<ScriptIntArrayVariable&>(*variable));
        break;
    case vartype::STRING:
        AssignText(program, s, static_cast<ScriptStringVariable&>(*variable).text);
        break;
    case vartype::STRING_ARRAY:
        AssignTextElement(program, s, static_cast<ScriptStringArrayVariable&>(*variable));
        break;
    case vartype::BUTTON:
    case vartype::MENU:
    case vartype::KNOB:
    case vartype::VALUE_EDIT:
    case vartype::TABLE:
        // The runtime's outcome is passed on unchanged, so a control assignment can end the run;
        // the other variable types always continue.
        if (integerKind)
            return RuntimeOf(program).AssignControl(program, s, *variable);
        break;
    default:
        break;
    }
    return ScriptStatementOutcome::CONTINUE;
}

// sort: an integer array or a table, ascending for a direction of 0,
// descending otherwise.
[[gnu::noinline]] ScriptStatementOutcome Sort(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    if (s.value < USER_VARIABLE_BASE)
        return ScriptStatementOutcome::STOP;
    ScriptVariable* variable = program.ResolveAlias(s.value);
    // Stays null for an unbound alias, a type that cannot be sorted or a table record out of
    // range; all of these end in STOP below.
    int32_t* cells = nullptr;
    int32_t count = 0;
    bool table = false;
    if (variable != nullptr && variable->type == vartype::INT_ARRAY)
    {
        auto& array = static_cast<ScriptIntArrayVariable&>(*variable);
        cells = array.cells.data();
        // Cells beyond SORT_CAPACITY keep their places.
        count = static_cast<int32_t>(std::min<size_t>(array.cells.size(), SORT_CAPACITY));
    }
    else if (variable != nullptr && variable->type == vartype::TABLE)
    {
        // A table variable's value is the index of its record in program.tables, not a number of
        // the script's own.
        const int32_t record = static_cast<ScriptIntVariable&>(*variable).value;
        if (record >= 0 && static_cast<size_t>(record) < program.tables.size())
        {
            ScriptUiTable& t = program.tables[static_cast<size_t>(record)];
            cells = t.cells;
            count = std::clamp(t.size, 0, ScriptUiTable::MAX_CELLS);
            table = true;
        }
    }
    if (cells == nullptr)
        return ScriptStatementOutcome::STOP;

    // The cells are sorted in a copy, and the direction is evaluated before anything is written
    // back, so an expression that reads the array sees the old order. Cells 3, 1, 2 become 1, 2, 3
    // in work; direction 0 copies them as they are, direction 1 writes 3, 2, 1.
    int32_t work[SORT_CAPACITY];
    std::copy_n(cells, count, work);
    std::sort(work, work + count);
    if (ScriptEvalExpression(program, s.args[0]) == 0)
        std::copy_n(work, count, cells);
    else
        std::reverse_copy(work, work + count, cells);
    // Raised after the cells are written: with release order, a thread that sees the flag through
    // an acquire load also sees the sorted cells. Plain arrays raise no flag.
    if (table)
        program.uiValuesChanged.store(true, std::memory_order_release);
    return ScriptStatementOutcome::CONTINUE;
}

// Without an engine the string is still evaluated, but its text goes nowhere.
[[gnu::noinline]] void Message(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptText text;
    text[0] = '\0';
    ScriptEvalString(program, s.text, text);
    if (program.engine != nullptr)
        program.engine->GetScriptMessageText().Publish("", text.data(), ScriptMessageText::MAX_CHARS);
}

// Parks the run at resume; false when the engine's queue had no room (the
// run then ends all the same, but nothing waits on the event).
void Wait(ScriptProgram& program, const ScriptStmtNode& s, const ScriptStmtNode* resume) noexcept
{
    int32_t time = ScriptEvalExpression(program, s.args[0]);
    if (time < 1)
    {
        ScriptWarning(program, "wrong time parameter in wait statement!");
        time = 1;
    }
    const float sampleRate = program.engine != nullptr ? program.engine->GetScriptClock().sampleRate : 0.0f;
    // The time is in microseconds: 500000 at 48000 Hz gives 24000 samples. The lower bound of 1
    // keeps very short waits, such as 1 microsecond, from having no length at all.
    const int32_t samples = std::max(scriptmath::SaturateToInt32(time * 0.000001 * sampleRate), 1);

    EventHeader* event = program.currentEvent;
    ScriptWaitRecord wait;
    // The wait counts from the event's own time, or from 0 when the run has no event.
    wait.dueTime = scriptmath::Add(event != nullptr ? event->time : 0, samples);
    wait.event = event;
    // resumeAt points into the syntax tree, so the record also carries the program's
    // compileGeneration, which tells which compile it was made under.
    wait.resumeAt = resume;
    wait.callbackType = program.callbackType;
    wait.function = program.currentFunction;
    wait.programIndex = program.programIndex;
    wait.scriptSlot = program.scriptSlot;
    wait.script = &program;
    wait.generation = program.compileGeneration;
    // Taken before the record is queued, so the event is already held once the queue knows of it.
    if (event != nullptr)
        ++event->holdCount; // the event stays while the run waits on it
    const bool queued = program.engine != nullptr && program.engine->ScriptQueueWait(wait);
    if (!queued)
    {
        // No record was queued that could release the hold later, so it is given back here.
        if (event != nullptr)
            --event->holdCount;
        ScriptWarning(program, "wait queue full (callback ended)!");
    }
}
} // namespace

int32_t ScriptExecStatements(ScriptProgram& program, const ScriptStmtNode* first, int32_t* result) noexcept
{
    // Never changes: each return of running yields 1, so a STOP looks to the caller like the end
    // of the list.
    int32_t running = 1;
    // Counts the body entries of all while loops in this call together and is not reset when a
    // loop ends. An outer loop whose body runs an inner loop 499 times uses 500 entries per pass
    // and reaches the limit after 100 passes. A new call starts again at 0.
    int32_t loops = 0;
    const ScriptStmtNode* s = first;
    while (s != nullptr)
    {
        // continueAt wins over next: it leads from the last statement of a block to where the run
        // goes on, which is also how a while body gets back to its test.
        const ScriptStmtNode* successor = s->continueAt != nullptr ? s->continueAt : s->next;
        // Set before the statement runs, because the warnings it may raise quote this line.
        program.runLine = s->line - 1;
        switch (s->kind)
        {
        case stmtkind::IF:
        {
            const ScriptStmtNode* branch = ScriptEvalCondition(program, s->args[0]) ? s->body : s->elseBody;
            // A missing or empty branch goes straight on to the successor.
            s = branch != nullptr ? branch : successor;
            continue;
        }
        case stmtkind::WHILE:
        {
            const bool condition = ScriptEvalCondition(program, s->args[0]);
            // An empty body leaves the loop even when the condition holds; nothing in it could
            // ever change the condition.
            if (condition && loops < SCRIPT_WHILE_LIMIT && s->body != nullptr)
            {
                ++loops;
                s = s->body;
                continue;
            }
            if (loops >= SCRIPT_WHILE_LIMIT)
                ScriptWarning(program, "while loop terminated (too much iterations, no wait statement)");
            s = successor;
            continue;
        }
        case stmtkind::SELECT:
        {
            const int32_t value = ScriptEvalExpression(program, s->args[0]);
            const ScriptStmtNode* chosen = successor;
            // The first branch that matches wins, with both bounds included: for the value 3, a
            // branch 1 to 5 listed before a branch 3 to 3 is taken. Without a match, or with an
            // empty body, the run goes on after the select.
            for (const ScriptStmtNode* c = s->body; c != nullptr; c = c->next)
                if (c->kind == stmtkind::CASE && c->flag <= value && value <= c->high)
                {
                    chosen = c->body != nullptr ? c->body : successor;
                    break;
                }
            s = chosen;
            continue;
        }
        case stmtkind::EXIT:
            return 0;
        case stmtkind::WAIT:
            // The time expression is not evaluated in this case, and the run returns 1 rather than
            // 0.
            if (successor == nullptr)
                break; // nothing to continue with: as the end of the list
            Wait(program, *s, successor);
            // Cleared whether or not the wait found room in the queue, since this run segment ends
            // either way.
            program.runState &= ~runstate::RUNNING;
            return 0;
        case stmtkind::MESSAGE:
            Message(program, *s);
            break;
        case stmtkind::ASSIGN:
        case stmtkind::INC:
        case stmtkind::DEC:
            // Skips the alias lookup and the type switch; targets without a cell fall through to
            // Assign.
            if (s->cell != nullptr)
            {
                // A script-wide integer, its place fixed by the compile.
                int32_t& value = *s->cell;
                value = Changed(s->kind, value,
                                s->kind == stmtkind::ASSIGN ? ScriptEvalExpression(program, s->args[0]) : 0);
                break;
            }
            [[fallthrough]];
        case stmtkind::ASSIGN_STRING:
            if (Assign(program, *s) != ScriptStatementOutcome::CONTINUE)
                return running;
            break;
        case stmtkind::SORT:
            if (Sort(program, *s) != ScriptStatementOutcome::CONTINUE)
                return running;
            break;
        default:
            if (IsRuntimeStatementKind(s->kind))
            {
                // Only these statements receive result. END reports an early stop with 0, STOP
                // returns 1.
                const ScriptStatementOutcome outcome = RuntimeOf(program).Execute(program, *s, result);
                if (outcome == ScriptStatementOutcome::END)
                    return 0;
                if (outcome == ScriptStatementOutcome::STOP)
                    return running;
            }
            break; // a case branch, a call or an unknown kind does nothing
        }
        // Reached only through break; if, while and select set s themselves and use continue.
        s = successor;
    }
    return running;
}
