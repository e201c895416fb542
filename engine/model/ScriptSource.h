#pragma once

// The record of one script slot: the source text of a script in the
// engine's script language, its editing state and the saved values of its
// persistent variables. A program has eight (slots 5 to 7 hold the system
// scripts the engine generates; only slots 0 to 4 go into patch files), and
// the multi eight more. The compiled script program lives beside the record
// and is the script language's (ScriptProgram).

#include "engine/content/String.h"

#include <cstdint>
#include <vector>

struct ScriptSource
{
    static constexpr uint16_t VERSION = 0x50;

    String sourceText;
    String password;
    String description;
    uint8_t touchedButNotApplied = 0;
    uint8_t bypass = 0;
    uint8_t rebuildPending = 1;
    std::vector<String> persistentValues; // "name value" per persistent variable
    uint8_t sourceEditorOpen = 0;
    uint8_t accessFlag = 0;
    uint16_t version = VERSION;

    // Construction and reset: all three texts empty, the flags cleared,
    // rebuild pending set, no persistent values, version 0x50.
    void SetDefaults();

    bool operator==(const ScriptSource& other) const noexcept;
};
