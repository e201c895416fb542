/*
 * Routes statements that leave the interpreter to the back end that runs them. Execute switches on
 * the statement's kind: UI statements go to ScriptRunUiStatement, the persistent read to the
 * program, engine parameters and everything else to their own run functions. Assignments to
 * controls come in through AssignControl instead. One runtime object without data members is
 * shared by all engines, and IsRuntimeStatementKind lists the kinds meant for Execute, so the two
 * switches have to be kept in step.
 */
#include "engine/script/ScriptStatementRuntime.h"

#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptRuntimeStatements.h"

#include <new>

namespace
{
// Runs the UI-control statements, _read_persistent_var, and the event,
// background-job and engine-parameter statements through the engine's back
// ends.
class LibraryRuntime final : public ScriptStatementRuntime
{
public:
    ScriptStatementOutcome Execute(ScriptProgram& program, const ScriptStmtNode& statement,
                                   int32_t* result) noexcept override
    {
        switch (statement.kind)
        {
        case stmtkind::KNOB_SETUP:
        case stmtkind::VALUE_EDIT_SETUP:
        case stmtkind::LABEL_SETUP:
        case stmtkind::TABLE_SETUP:
        case stmtkind::ADD_MENU_ITEM:
        case stmtkind::ADD_TEXT_LINE:
        case stmtkind::SET_TEXT:
        case stmtkind::MOVE_CONTROL:
            // Execute is noexcept, so an exception that left it would end the process. Adding a
            // menu item can allocate, which is why this call alone is wrapped; the script then
            // goes on with its next statement.
            try
            {
                return ScriptRunUiStatement(program, statement);
            }
            catch (const std::bad_alloc&)
            {
                // A menu item that finds no memory is left out.
                ScriptWarning(program, "out of memory (menu item not added)!");
                return ScriptStatementOutcome::CONTINUE;
            }
        case stmtkind::READ_PERSISTENT:
            // A null variable makes the statement do nothing, and the run still continues.
            if (const ScriptVariable* variable = program.GetVariable(statement.value))
                program.ReadPersistentVar(variable->name.CStr());
            return ScriptStatementOutcome::CONTINUE;
        case stmtkind::SET_ENGINE_PAR:
        case stmtkind::GET_ENGINE_PAR:
        case stmtkind::SET_ENGINE_PAR_M:
        case stmtkind::GET_ENGINE_PAR_M:
            return ScriptRunEngineParStatement(program, statement, result);
        // The event statements are not listed by name here, so a kind that IsRuntimeStatementKind
        // accepts but no case above names, such as LOAD_IR_SAMPLE, ends up in
        // ScriptRunEventStatement.
        default:
            return ScriptRunEventStatement(program, statement, result);
        }
    }
    ScriptStatementOutcome AssignControl(ScriptProgram& program, const ScriptStmtNode& statement,
                                         ScriptVariable& control) noexcept override
    {
        return ScriptAssignControl(program, statement, control);
    }
};
} // namespace

ScriptStatementRuntime& DefaultScriptStatementRuntime() noexcept
{
    // Created on the first call, which the language makes safe between threads. The object has no
    // state of its own, so sharing it among programs mixes nothing up.
    static LibraryRuntime runtime;
    return runtime;
}

ScriptStatementRuntime& ScriptEngine::GetStatementRuntime() noexcept
{
    return DefaultScriptStatementRuntime();
}

bool IsRuntimeStatementKind(int32_t kind) noexcept
{
    // ASSIGN, INC and DEC are absent because they reach the runtime through AssignControl. A new
    // kind needs an entry here, and a case in Execute too unless the event back end runs it.
    switch (kind)
    {
    case stmtkind::KNOB_SETUP:
    case stmtkind::VALUE_EDIT_SETUP:
    case stmtkind::LABEL_SETUP:
    case stmtkind::TABLE_SETUP:
    case stmtkind::ADD_MENU_ITEM:
    case stmtkind::ADD_TEXT_LINE:
    case stmtkind::SET_TEXT:
    case stmtkind::LOAD_IR_SAMPLE:
    case stmtkind::LOAD_IR_SAMPLE_M:
    case stmtkind::MOVE_CONTROL:
    case stmtkind::SET_EVENT_PAR:
    case stmtkind::SET_ENGINE_PAR:
    case stmtkind::GET_ENGINE_PAR:
    case stmtkind::SET_ENGINE_PAR_M:
    case stmtkind::GET_ENGINE_PAR_M:
    case stmtkind::ALLOW_GROUP:
    case stmtkind::DISALLOW_GROUP:
    case stmtkind::IGNORE_EVENT:
    case stmtkind::NO_MACHINE_MODE:
    case stmtkind::CHANGE_TUNE:
    case stmtkind::CHANGE_PAN:
    case stmtkind::CHANGE_VOL:
    case stmtkind::CHANGE_NOTE:
    case stmtkind::CHANGE_VELO:
    case stmtkind::PLAY_NOTE:
    case stmtkind::SET_EVENT_MARK:
    case stmtkind::SET_KILL_PRIORITY:
    case stmtkind::FADE_OUT:
    case stmtkind::FADE_IN:
    case stmtkind::NOTE_OFF:
    case stmtkind::IGNORE_CONTROLLER:
    case stmtkind::SET_CONTROLLER:
    case stmtkind::SET_RPN:
    case stmtkind::SET_NRPN:
    case stmtkind::LOAD_PATCH:
    case stmtkind::RESET_ENGINE:
    case stmtkind::UNLOAD_SLOT:
    case stmtkind::RESET_RELEASE_TRIGGER:
    case stmtkind::NEVER_TERMINATE:
    case stmtkind::IGNORE_MIDI:
    case stmtkind::SET_MIDI:
    case stmtkind::DELAY_EVENT:
    case stmtkind::READ_PERSISTENT:
        return true;
    default:
        return false;
    }
}
