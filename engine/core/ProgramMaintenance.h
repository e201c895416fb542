#pragma once

// Keeping a program consistent after it was loaded, imported or edited: its
// automation entries that address effect slots must still find an effect
// that has the parameter. (A program's one group and its default key switch
// are Program::EnsureGroup and Program::InitDefaultKeySwitch.)
//
// The automation list belongs to the automation objects; any list that
// offers Count(), At(i) (an entry with parTag, objIdx and
// programSendFXIsInInsertChain) and RemoveAt(i) can be cleaned here.
// Control thread.

#include "engine/model/Program.h"

#include <cstdint>

// Whether an automation entry of the program is stale: tag 0 (no
// parameter); an insert-effect parameter (tags 11..87) whose insert slot
// objIdx (0..7) holds no effect with that parameter; a send-effect parameter
// (tags 90..136) whose send slot objIdx - or insert slot objIdx when the send
// sits in the insert chain - holds none. Every other tag stays.
bool IsStaleAutomation(const Program& program, int32_t parTag, int32_t objIdx,
                       bool sendInInsertChain) noexcept;

// Drops the group's automation objects that no longer fit its records,
// front to back: tag 0; an insert-effect tag (11..87) whose module index is
// outside 0..7 or whose insert slot holds no effect with that parameter; an
// internal-modulator tag (150..184) whose index is outside 0..15 or whose
// modulator does not have it (or is not in use); a playback-source tag
// (2..8) that the group's source does not have. Other tags stay; 0.
int32_t ValidateGroupAutomation(Group& group);

// Removes the stale entries of the program's automation list, keeping the
// order of the others; 0.
template <typename AutomationList> int32_t RemoveStaleAutomation(const Program& program, AutomationList& list)
{
    for (int32_t i = 0; i < static_cast<int32_t>(list.Count()); ++i)
    {
        const auto& entry = list.At(i);
        if (!IsStaleAutomation(program, entry.parTag, entry.objIdx, entry.programSendFXIsInInsertChain != 0))
            continue;
        list.RemoveAt(i);
        --i; // the next entry moved into place i
    }
    return 0;
}
