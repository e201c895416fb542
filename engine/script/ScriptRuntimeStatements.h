#pragma once

// The UI-control statements of the library's statement run time
// (ScriptStatementRuntime.h). Each evaluates its own arguments, checks and
// converts them and reports through ScriptWarning (ScriptError for the
// declaration sizes and positions).
//
// Threads: the thread that runs the script. Only add_menu_item, which runs
// in the init callback, allocates.

#include "engine/script/ScriptStatementRuntime.h"

// UI controls: the run-time half of the knob, value-edit, label and table
// declarations, add_menu_item, add_text_line, set_text and move_control.
// add_menu_item may throw std::bad_alloc.
ScriptStatementOutcome ScriptRunUiStatement(ScriptProgram& program, const ScriptStmtNode& statement);
// Assignment, inc and dec of a control's value.
ScriptStatementOutcome ScriptAssignControl(ScriptProgram& program, const ScriptStmtNode& statement,
                                           ScriptVariable& control) noexcept;

// The statements on events (play_note, note_off, the event changes, marks,
// groups, controllers, MIDI) and the background jobs (_load_patch,
// _reset_engine, _unload_slot, _load_ir_sample and its multi form).
ScriptStatementOutcome ScriptRunEventStatement(ScriptProgram& program, const ScriptStmtNode& statement,
                                               int32_t* result) noexcept;

// _set_engine_par, _get_engine_par and their multi forms; the getters
// store their value in result.
ScriptStatementOutcome ScriptRunEngineParStatement(ScriptProgram& program, const ScriptStmtNode& statement,
                                                   int32_t* result) noexcept;
