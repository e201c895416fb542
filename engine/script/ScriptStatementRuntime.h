#pragma once

// The statements that reach beyond a script's own variables. The statement
// interpreter (ScriptInterpreter.h) runs control flow, assignments to plain
// variables, sort and message itself and hands every other statement here:
//
//   events and the engine  10, 11 (_load_ir_sample, _m), 13 set_event_par,
//                          23..26, 29..33, 36 play_note, 38..42, 44..55
//   UI controls            3..6 (the run-time half of the declarations of
//                          knobs, value edits, labels and tables), 7, 8, 9,
//                          12, and assignments (1), inc (34) and dec (35)
//                          whose target is a button, menu, knob, value edit
//                          or table
//   engine parameters      14..17 (_set_engine_par, _get_engine_par, _m)
//   saved values           56 _read_persistent_var
//
// An implementation evaluates the statement's arguments itself, in its own
// order and only where it needs them (ScriptEvaluator.h), reports through
// ScriptWarning, and calls the engine. The library's runtime
// (DefaultScriptStatementRuntime) runs the UI-control statements,
// _read_persistent_var, and the event, background-job and engine-parameter
// statements through the engine's back ends (ScriptEngine.h).
//
// Threads: the thread that runs the script (the audio thread under the
// engine lock for event callbacks): noexcept; only add_menu_item (init
// callback) allocates.

#include <cstdint>

class ScriptProgram;
class ScriptStmtNode;
class ScriptVariable;

// How a run goes on after a statement.
enum class ScriptStatementOutcome
{
    CONTINUE, // with the statement's successor
    STOP,     // the run stops here, its run flag unchanged (an invalid control record)
    END,      // the run ends with its run flag 0, as at exit (a full event queue in play_note)
};

class ScriptStatementRuntime
{
public:
    virtual ~ScriptStatementRuntime() = default;

    // Runs a statement of one of the kinds above (not an assignment).
    // result is the interpreter's result slot, null unless the statement
    // stands in an expression: play_note stores the new event's id there,
    // _get_engine_par and _get_engine_par_m the value.
    virtual ScriptStatementOutcome Execute(ScriptProgram& program, const ScriptStmtNode& statement,
                                           int32_t* result) noexcept = 0;
    // Runs an assignment (kind 1), inc (34) or dec (35) whose target, after
    // aliases, is the control variable (type 8..12). For a table, argument 0
    // is the element index and argument 1 the value; otherwise argument 0 is
    // the value.
    virtual ScriptStatementOutcome AssignControl(ScriptProgram& program, const ScriptStmtNode& statement,
                                                 ScriptVariable& control) noexcept = 0;
};

// The library's runtime: see above.
ScriptStatementRuntime& DefaultScriptStatementRuntime() noexcept;

// Whether the interpreter hands statements of this kind to the runtime.
bool IsRuntimeStatementKind(int32_t kind) noexcept;
