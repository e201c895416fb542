#pragma once

// The statement interpreter: runs a statement list of a program directly on
// its syntax tree, following next and continueAt links, until the list
// ends, exit, or a wait parks the run. It runs the control flow (if, while
// with its limit of 50000 body entries per run segment, select, exit,
// wait), assignments, inc and dec of plain variables, sort and message;
// every other statement goes to the engine's statement runtime
// (ScriptStatementRuntime.h).
//
// The walk is a loop, not a recursion: nested blocks are reached through
// the links the compiler threads (ScriptTree.h). Work buffers that only one
// statement needs (a text, the sort buffer) live in that statement's own
// function, so the frame of a run stays small.
//
// Audio thread, under the engine lock; no allocation.

#include <cstdint>

class ScriptProgram;
class ScriptStmtNode;

// The number of while-body entries after which a run segment leaves its
// loops.
constexpr int32_t SCRIPT_WHILE_LIMIT = 50000;

// Runs from first on: 1 when the run came to the end of its statements, 0
// when it stopped early (exit, wait, a full event queue in play_note).
// result, when not null, receives the value of a built-in statement that
// has one.
int32_t ScriptExecStatements(ScriptProgram& program, const ScriptStmtNode* first, int32_t* result) noexcept;
