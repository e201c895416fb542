#pragma once

// The parser of the script language: an LALR(1) parser with default
// reductions and operator precedence, generated from ScriptGrammar.y. Its
// actions call the node factories of the program being built; the first
// syntax error ends the parse, its message reported through
// ScriptParseErrorSink ("parse error", an error production's own message,
// or "parser stack overflow" when the stacks would grow beyond 1000
// entries; they start with 200 and double).
//
// Runs inside ScriptProgram::ScriptCompile, under the source scanner's lock.

#include <cstdint>

class ScriptProgram;
union ScriptTokenValue;

// 0 when the text was accepted, 1 after a syntax error, 2 when the stacks
// overflowed.
int32_t ScriptParse(ScriptProgram& program);

// The next token of the program's engine's source scanner (codes of
// ScriptToken.h), its value stored through value.
int32_t ScriptLex(ScriptTokenValue& value, ScriptProgram& program);
