#pragma once

// The engine's half of a program's system scripts (the scripts in script
// slots 5, 6 and 7 that carry the sustain pedal, release triggers, key
// switches, group start criteria, the slice sequencer and transposition):
// the description of the program that the generator writes them from, and
// the rebuild of the program's script slots.
//
// Threads: the thread that changes the program (user interface, background
// worker, patch loader), with the program's instrument slot suspended so
// that none of its callbacks runs meanwhile.

#include "engine/script/SystemScriptGenerator.h"

class Program;

// The program's pedal mode, default key switch, transposition and, per
// group, its release-trigger flags, whether it is a slice-sequencer group
// (slice machine without auto play) with its first zone that has slices,
// and its four start criteria.
SystemScriptProgram DescribeSystemScripts(const Program& program);

// Writes the three generated texts into script slots 5, 6 and 7 and marks
// the three slots for rebuild.
void WriteSystemScripts(Program& program);

// Rebuilds the program's script slots:
//   1. every slot whose text is empty or that is marked for rebuild loses its
//      compiled script; those with a text get a fresh one; the program's
//      condition names are emptied;
//   2. those fresh scripts compile, in slot order, unless their text was
//      touched in the editor and not applied;
//   3. a slot marked for rebuild hands its saved persistent values to its
//      script, runs the init callback once and drops the mark; any other
//      slot with a script drops its saved values.
// A slot that keeps its text and has no rebuild mark keeps its script and
// its variables. Compile errors stay in the script's error text.
void RebuildProgramScripts(Program& program);
