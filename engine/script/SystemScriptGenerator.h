#pragma once

// The texts of a program's three system scripts: the scripts the engine
// writes for the instrument features that voice start does not program
// itself (the sustain pedal, release-trigger groups, key-switch selection,
// the group start criteria, the slice sequencer of slice-machine groups and
// the transposition of the whole program).
//
// Design note. The engine describes the program (SystemScriptProgram: its
// pedal mode, default key switch, transposition and, per group, the release
// trigger flags, whether it is a slice-sequencer group with its first sliced
// zone, and its four start criteria) and the generator writes three texts of
// the script language, which the engine stores in script slots 5, 6 and 7 and
// compiles like any user script:
//   slot 5  init, note, controller and release: the pedal (mark 28 on the
//           released notes, held back while controller 64 is at 64 or above,
//           released when it drops), the slice sequencer and transposition;
//   slot 6  init, note and release: the release triggers (one new note per
//           release that may only start release-trigger groups);
//   slot 7  init and note: key-select ranges and the start criteria, which
//           disallow the groups whose criteria fail for the note.
// The generator depends on nothing but this description, so the texts are a
// pure function of it and can be compared byte for byte with stored texts.
//
// Threads: any (it only builds strings); the engine calls it on the thread
// that rebuilds the program's scripts.

#include <cstdint>
#include <string>
#include <vector>

// One start criterion of a group, as the group record holds it.
struct SystemScriptCriterion
{
    int32_t mode = 0; // 0 none, 1 on key, 2 on controller, 3 round robin, 4 random, 5 slice trigger
    int32_t keyMin = 0;
    int32_t keyMax = 0;
    int32_t controller = 0;
    int32_t ccMin = 0;
    int32_t ccMax = 0;
    int32_t sliceZoneIdx = 0;
    int32_t sliceZoneSliceIdx = 0;
    bool sequencerOnly = false;
    int32_t cycleClass = 0;
    int32_t nextCriteria = 0; // how it joins the next active criterion: 0 and, 1 and not, 2 or
};

struct SystemScriptGroup
{
    static constexpr int32_t CRITERIA = 4;

    bool releaseTrigger = false;
    bool releaseTriggerNoteMonophonic = false;
    bool sliceSequencer = false; // slice machine without auto play
    int32_t sliceZone = -1;      // the group's first zone with slices (program zone index), -1 none
    SystemScriptCriterion criteria[CRITERIA]; // active ones (mode not 0) first
};

struct SystemScriptProgram
{
    int32_t transpose = 0;                 // semitones
    int32_t defaultKeyKeySwitch = -1;      // key
    int32_t cc64Mode = 0;                  // 3: the pedal is a plain controller
    std::vector<SystemScriptGroup> groups; // in program order
};

// The texts of slots 5, 6 and 7 (index 0, 1, 2).
struct SystemScriptTexts
{
    std::string slot5;
    std::string slot6;
    std::string slot7;
};

class SystemScriptGenerator
{
public:
    // Release-trigger group lists are split into arrays of at most this many
    // entries (the largest script array).
    static constexpr int32_t ARRAY_CHUNK = 512;

    static SystemScriptTexts Generate(const SystemScriptProgram& program);
};
