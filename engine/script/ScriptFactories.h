#pragma once

// The node factories of the grammar that are not members of ScriptProgram:
// callback blocks, case branches, built-ins with a result inside
// expressions, and string expressions. Like the members, each returns its
// new registered node or null and takes over the nodes it is given; texts
// stay the caller's.
//
// Compile thread.

#include <cstdint>

class ScriptCallbackNode;
class ScriptExprNode;
class ScriptProgram;
class ScriptStmtNode;
class ScriptStringNode;

// The head of a callback: letters n r c i u m R N for note, release,
// controller, init, ui_control (with the control's name), midi_in, rpn and
// nrpn. Sets the program's current callback type; null for other letters.
ScriptCallbackNode* ScriptBeginCallback(ScriptProgram& program, char letter, const char* name);
// Completes a callback: resets the current callback type, threads the
// statements and makes them the callback's body. For a null callback the
// statements are discarded and the result is null.
ScriptCallbackNode* ScriptEndCallback(ScriptProgram& program, ScriptCallbackNode* callback,
                                      ScriptStmtNode* statements);
// A case branch of select from low to high (or low alone).
ScriptStmtNode* ScriptMakeCase(ScriptProgram& program, ScriptExprNode* low, ScriptExprNode* high,
                               ScriptStmtNode* body);
// A built-in with a result (play_note, _get_engine_par, _get_engine_par_m)
// as an expression.
ScriptExprNode* ScriptMakeResultExpr(ScriptProgram& program, ScriptStmtNode* call);
// String expressions by letter: 's' a literal (its first 320 characters),
// 'e' an integer shown as text, 'g' group_name, 'f' _get_folder, 'c' the
// concatenation of left and right.
ScriptStringNode* ScriptMakeStringExpr(ScriptProgram& program, char letter, const char* literal,
                                       ScriptExprNode* expression, ScriptStringNode* left,
                                       ScriptStringNode* right);
