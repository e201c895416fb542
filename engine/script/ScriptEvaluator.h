#pragma once

// The evaluators of the script language: the integer value of an
// expression, the truth of a condition and the text of a string expression,
// computed by walking the syntax tree directly, and the array operations
// (search, array_equal) on user and built-in arrays.
//
// Evaluation recurses over the tree. The compiler caps how deeply
// expressions nest (MAX_EXPRESSION_DEPTH, ScriptProgram.h), so the stack a
// run needs is bounded, string work buffers included. A null node evaluates
// to 0, false or the empty text.
//
// Threads: the thread that runs the script (the audio thread under the
// engine lock for event callbacks); no allocation. random draws from a
// generator of the calling thread.

#include "engine/script/ScriptVariable.h"

#include <cstdint>

class ScriptExprNode;
class ScriptProgram;
class ScriptStringNode;

int32_t ScriptEvalExpression(ScriptProgram& program, const ScriptExprNode* node) noexcept;
bool ScriptEvalCondition(ScriptProgram& program, const ScriptExprNode* node) noexcept;
// Writes the text (at most 320 characters, terminated) into out. A node of
// an unknown kind leaves out as it is.
void ScriptEvalString(ScriptProgram& program, const ScriptStringNode* node, ScriptText& out) noexcept;
// Whether two arrays (variable indexes of user integer arrays or tables,
// or built-in array numbers) have equal sizes and equal elements in order.
// Different sizes warn "arry sizes don't match".
bool ScriptArraysEqual(ScriptProgram& program, int32_t a, int32_t b) noexcept;

// random(min, max): min..max (the two swapped when min > max) from three
// draws of the calling thread's 15-bit generator.
int32_t ScriptRandom(int32_t minimum, int32_t maximum) noexcept;
// Sets the calling thread's generator state (the script language leaves the
// start to the implementation: each thread starts at 1).
void ScriptSeedRandom(uint32_t state) noexcept;
