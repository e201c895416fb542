/*
 * Converts a modulator's target list to and from patch text. The writer stores each named entry
 * under its position in the list, and the XML reader uses that index to select the entry that the
 * following pairs fill. The older format instead carries the index in the key itself, so its
 * reader needs no selected entry and takes the pairs in nearly any order. Both readers write into
 * the entries while the list is applied and set the count only afterwards.
 */
#include "engine/patchxml/ModTargetsElement.h"

#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cstring>

namespace
{
// The module index the older format gives a send-level target.
constexpr int16_t SEND_LEVEL_OBJECT = 7;

bool IsSendLevel(int16_t id) noexcept
{
    return id >= ModTargetId::SEND_LEVEL_0 && id <= ModTargetId::SEND_LEVEL_7;
}

char LowerAscii(char c) noexcept
{
    // Folds A to Z only, independent of the C locale. The prefix is compared as it stands, so
    // callers must pass it in lower case.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The older format's indexed key: the prefix (lower case) in any letter
// case, then the index as atoi reads it. -1 when the name has another
// prefix, CAPACITY for an index outside the list.
int32_t LegacyIndex(const char* name, const char* prefix) noexcept
{
    // A name shorter than the prefix ends the loop at its terminator, which differs from the
    // prefix character there, so nothing behind it is read. "Target_3" with "target_" stops at
    // length 7 and gives 3; "target_20" gives CAPACITY.
    size_t length = 0;
    for (; prefix[length] != '\0'; ++length)
        if (LowerAscii(name[length]) != prefix[length])
            return -1;
    const int32_t index = ReadXmlInt(name + length);
    return index >= 0 && index < ModTargetList::CAPACITY ? index : ModTargetList::CAPACITY;
}
} // namespace

bool WritesModTargetObjectIndex(int32_t targetId) noexcept
{
    // Only the writer asks this; ReadModTargetsXml takes a targetObjIdx for whatever id the entry
    // has.
    return (targetId >= ModTargetId::INTENSITY && targetId <= ModTargetId::PULSE_WIDTH) ||
           (targetId >= 22 && targetId <= 67) || targetId >= ModTargetId::AHDSR_ATTACK;
}

bool HasWritableModTarget(const ModTargetList& targets) noexcept
{
    // The same name test as in WriteModTargets, so true means that at least one Target element
    // will be written.
    for (int32_t i = 0; i < targets.CountInUse(); ++i)
        if (GetModTargetName(targets.entries[i].target) != nullptr)
            return true;
    return false;
}

void WriteModTargets(const ModTargetList& targets, FileStream& stream, int32_t level)
{
    const int32_t count = targets.CountInUse();
    if (count == 0)
    {
        WriteXmlLine(stream, level, "<Targets/>");
        return;
    }
    WriteXmlLine(stream, level, "<Targets>");
    for (int32_t i = 0; i < count; ++i)
    {
        const ModTarget& entry = targets.entries[i];
        const char* name = GetModTargetName(entry.target);
        if (name == nullptr)
            continue;
        // The index is the entry's position, not a running number: with entry 1 unnamed, entries 0
        // and 2 are written as 0 and 2 and return to their places.
        WriteXmlLine(stream, level + 1, "<Target index=\"%d\">", i);
        WriteXmlValueText(stream, level + 2, "target", name);
        WriteXmlValueFloat(stream, level + 2, "intensity", entry.intensity);
        if (WritesModTargetObjectIndex(entry.target))
            WriteXmlValueInt(stream, level + 2, "targetObjIdx", entry.targetObjIdx);
        WriteXmlEndTag(stream, level + 1, "Target");
    }
    WriteXmlEndTag(stream, level, "Targets");
}

int32_t ReadModTargetsXml(ModTargetList& targets, const ParameterSource& list)
{
    ModTarget* current = nullptr;
    int32_t last = -1;
    const int32_t applied = ApplyParameters(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "index") == 0)
        {
            const int32_t index = ReadXmlInt(value);
            // A rejected index also clears the selection, so the pairs behind it are passed over
            // instead of landing in the entry selected before.
            current = targets.Entry(index);
            if (current != nullptr)
                last = index;
            return current != nullptr;
        }
        // Pairs ahead of the first index have no entry to go to.
        if (current == nullptr)
            return false;
        if (std::strcmp(name, "target") == 0)
        {
            const int16_t id = GetModTargetIdByName(value);
            // The entry stays selected after an unknown name, so its intensity and targetObjIdx
            // are still taken.
            if (id == ModTargetId::NONE)
                return false;
            current->target = id;
        }
        else if (std::strcmp(name, "intensity") == 0)
            current->intensity = ReadXmlFloat(value);
        else if (std::strcmp(name, "targetObjIdx") == 0)
            current->targetObjIdx = static_cast<int16_t>(ReadXmlInt(value));
        else
            return false;
        return true;
    });
    // Indexes 0, 1, 2 give a count of 3; a list without an accepted index gives 0, since last
    // starts at -1.
    targets.count = last + 1;
    return applied;
}

int32_t ReadModTargetsLegacy(ModTargetList& targets, const ParameterSource& list)
{
    int32_t largest = 0;
    // Sets the entry's target from a known name; false for an unknown one.
    auto setTarget = [&targets](int32_t index, const char* value) {
        const int16_t id = GetModTargetIdByName(value);
        if (id == ModTargetId::NONE)
            return false;
        ModTarget& entry = targets.entries[index];
        entry.target = id;
        // Happens at the moment the target pair is read, so a module index pair later in the list
        // replaces the 7, while an earlier one is overwritten by it.
        if (IsSendLevel(id))
            entry.targetObjIdx = SEND_LEVEL_OBJECT;
        return true;
    };
    const int32_t applied = ApplyParameters(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "targetModIdx") == 0)
            targets.entries[0].targetObjIdx = static_cast<int16_t>(ReadXmlInt(value));
        else if (std::strcmp(name, "intensity") == 0)
            targets.entries[0].intensity = ReadXmlFloat(value);
        else if (std::strcmp(name, "target") == 0)
            return setTarget(0, value);
        else if (int32_t n = LegacyIndex(name, "target_"); n >= 0)
        {
            // The range test must come first, because setTarget indexes the entries without a
            // check of its own.
            if (n >= ModTargetList::CAPACITY || !setTarget(n, value))
                return false;
            largest = n > largest ? n : largest;
        }
        else if (int32_t k = LegacyIndex(name, "intensity_"); k >= 0)
        {
            if (k >= ModTargetList::CAPACITY)
                return false;
            // Only target keys raise the count: "target_4" with a known name makes it 5, while
            // "intensity_6" alone fills entry 6 and leaves the count as it is.
            targets.entries[k].intensity = ReadXmlFloat(value);
        }
        else if (int32_t m = LegacyIndex(name, "targetmodidx_"); m >= 0)
        {
            if (m >= ModTargetList::CAPACITY)
                return false;
            targets.entries[m].targetObjIdx = static_cast<int16_t>(ReadXmlInt(value));
        }
        else
            return false;
        return true;
    });
    targets.count = largest + 1;
    return applied;
}
