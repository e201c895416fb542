#pragma once

// The statement interpreter: runs a statement list of a program directly on
// its syntax tree, following next and continueAt links, until the list
// ends, exit, or a wait parks the run.
//
// Audio thread, under the engine lock; no allocation.

#include <cstdint>

class ScriptProgram;
class ScriptStmtNode;

// Runs from first on. result, when not null, receives the value of a
// built-in statement that has one.
void ScriptExecStatements(ScriptProgram& program, const ScriptStmtNode* first, int32_t* result) noexcept;
