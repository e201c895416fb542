#pragma once

// The list operations of the grammar and the threading of finished blocks.
//
// Statement lists, argument lists and parameter lists are chains linked
// through their next links. Threading gives every statement list a defined
// continuation so that a run can stop at wait and later resume at any
// statement without a call stack: the last statement of a block gets
// continueAt = the statement that runs after the block (the while statement
// itself for a loop body, the statement after the construct for a branch
// or case body, null at the end of a callback).
//
// Compile thread.

class ScriptCallbackNode;
class ScriptExprNode;
class ScriptParamNode;
class ScriptProgram;
class ScriptStmtNode;

// list with statement linked behind its last element; either alone when
// the other is null.
ScriptStmtNode* ScriptAppendStatement(ScriptStmtNode* list, ScriptStmtNode* statement) noexcept;
ScriptExprNode* ScriptAppendArgument(ScriptExprNode* list, ScriptExprNode* expression) noexcept;
ScriptParamNode* ScriptAppendParameter(ScriptParamNode* list, ScriptParamNode* parameter) noexcept;

// Threads list and its nested blocks; after is the continuation of its
// last statement.
void ScriptThreadBlock(ScriptStmtNode* list, ScriptStmtNode* after) noexcept;
