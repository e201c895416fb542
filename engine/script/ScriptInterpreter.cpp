#include "engine/script/ScriptInterpreter.h"

void ScriptExecStatements(ScriptProgram&, const ScriptStmtNode*, int32_t* result) noexcept
{
    // Placeholder for the statement interpreter: no statement runs yet, so a
    // callback only sets up its event and run state.
    if (result != nullptr)
        *result = 0;
}
