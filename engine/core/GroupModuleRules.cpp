/*
 * Decides from a group's records which module identity each slot asks for and which modulation
 * targets that identity can still take. The Wanted functions turn the records into identities, and
 * the Prune functions take the new identity of a changed slot and edit the target lists of the
 * modulators in use, not just those of the slot that changed. All three prune functions share one
 * walk over the records and differ in the test they hand to it. Because that walk can free
 * records, a modulator pointer or wanted identity fetched before a prune has to be fetched again
 * after it.
 */
#include "engine/core/GroupModuleRules.h"

#include "engine/model/Group.h"
#include "engine/model/ModelMemory.h"

namespace
{

// Walks the entries in use of every used modulator record; `drop` decides
// per entry. A record left without entries is freed.
template <typename Drop> bool PruneTargets(Group& group, Drop&& drop) noexcept
{
    bool removed = false;
    // The record is taken by reference to the group's own pointer, so setting it to null below
    // empties the slot itself. The auto type lets one lambda serve both internal and external
    // modulators.
    auto walk = [&](auto*& record, bool used) {
        if (record == nullptr || !used)
            return;
        ModTargetList& list = record->targets;
        int32_t k = 0;
        while (k < list.CountInUse())
        {
            if (drop(list.entries[k]))
            {
                list.Remove(k);
                removed = true;
                continue; // the entry that moved up is looked at next
            }
            ++k;
        }
        // Tested once the whole list has been walked, because freeing the record inside the loop
        // would destroy the list being read.
        if (list.count <= 0)
        {
            DeleteModelObject(record);
            record = nullptr;
        }
    };
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        walk(group.internalModulators[i], group.IsIntModulatorUsed(i));
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        walk(group.externalModulators[i], group.IsExtModulatorUsed(i));
    return removed;
}

} // namespace

bool IsTargetValidForEffect(int32_t code, ModuleIdentity identity) noexcept
{
    // NO_MODULE is no packed identity, so it is not unpacked; type 0 stands in for it.
    const int32_t t = identity == NO_MODULE ? 0 : ModuleTypeOf(identity);
    const int32_t f = t == static_cast<int32_t>(EffectType::FILTER) ? ModuleSubtypeOf(identity) : 0;
    const bool filter = t == static_cast<int32_t>(EffectType::FILTER);
    // Codes 23 to 36 depend on the filter subtype. Subtype 24 takes 25..33, subtype 23 takes
    // 25..30 and subtype 22 takes 25..27; subtype 19 takes 23, 24 and 34..36.
    if (code == 23)
        return filter && f >= 2 && f <= 19;
    if (code == 24)
        return filter && f >= 6 && f <= 19;
    if (code >= 25 && code <= 27)
        return filter && f >= 22 && f <= 24;
    if (code >= 28 && code <= 30)
        return filter && (f == 23 || f == 24);
    if (code >= 31 && code <= 33)
        return filter && f == 24;
    if (code >= 34 && code <= 36)
        return filter && f == 19;
    if (code == 39)
        return t == static_cast<int32_t>(EffectType::DISTORTION);
    if (code == 42)
        return t == static_cast<int32_t>(EffectType::STEREO);
    if (code == 45)
        return t == static_cast<int32_t>(EffectType::SHAPER);
    if (code >= 48 && code <= 50)
        return t == static_cast<int32_t>(EffectType::LOFI);
    if (code >= 53 && code <= 56)
        return t == static_cast<int32_t>(EffectType::SURROUND_PANNER);
    // A code without a rule above, such as 22 or 40, fits no effect, so a prune for the slot
    // removes it whatever the new identity is.
    return false;
}

bool TargetsEqual(const ModTargetList& a, const ModTargetList& b, bool compareAmounts) noexcept
{
    // Equal counts are checked first, so the entry count taken from list a also bounds the reads
    // from list b.
    if (a.count != b.count)
        return false;
    const int32_t n = a.CountInUse();
    for (int32_t k = 0; k < n; ++k)
    {
        const ModTarget& x = a.entries[k];
        const ModTarget& y = b.entries[k];
        if (x.target != y.target)
            return false;
        // For other codes the slot index carries no meaning, so two entries with code 10 and
        // different indexes still count as equal.
        if ((IsModulatorTargetCode(x.target) || IsInsertTargetCode(x.target)) && x.targetObjIdx != y.targetObjIdx)
            return false;
        if (compareAmounts && x.intensity != y.intensity)
            return false;
    }
    return true;
}

ModuleIdentity WantedInternalIdentity(const Group& group, int32_t i) noexcept
{
    const InternalModulator* record = group.GetInternalModulator(i);
    return record != nullptr && group.IsIntModulatorUsed(i) ? record->GetModuleIdentity() : NO_MODULE;
}

ModuleIdentity WantedExternalIdentity(const Group& group, int32_t i) noexcept
{
    const ExternalModulator* record = group.GetExternalModulator(i);
    return record != nullptr && group.IsExtModulatorUsed(i) ? record->GetModuleIdentity() : NO_MODULE;
}

ModuleIdentity WantedSourceIdentity(const Group& group) noexcept
{
    // The variant is reduced to 0 or 1: variants 1 and 3 give the same identity, while going from
    // 0 to 1 changes it.
    return MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, group.playback.mode & 0xFF,
                              group.playback.variant != 0 ? 1 : 0);
}

ModuleIdentity WantedInsertIdentity(const Group& group, int32_t i) noexcept
{
    return EffectSlotParams::ModuleIdentityOf(group.GetInsertEffect(i));
}

bool PruneModulatorTargets(Group& group, int32_t i, ModuleIdentity newIdentity) noexcept
{
    // Without a new module the type is 0 and the subtype -1, which match none of the keep rules,
    // so each entry addressing modulator i goes.
    const int32_t k = newIdentity == NO_MODULE ? 0 : ModuleTypeOf(newIdentity);
    const int32_t s = newIdentity == NO_MODULE ? -1 : ModuleSubtypeOf(newIdentity);
    return PruneTargets(group, [&](const ModTarget& entry) {
        const int32_t code = entry.target;
        if (!IsModulatorTargetCode(code) || entry.targetObjIdx != i)
            return false;
        bool keep = false;
        // Example: when slot i changes to type 2, its entries with codes 16 and 17 stay and those
        // with 18 and 19 go. Codes from 73 up have no keep rule and are dropped for any new
        // identity.
        if (code == 16 || code == 17)
            keep = k == 1 || k == 2 || k == 3;
        else if (code == 18)
            keep = k == 1 || k == 3;
        else if (code == 19)
            keep = k == 1 && (s == 1 || s == 5);
        return !keep;
    });
}

bool PruneSourceTargets(Group& group) noexcept
{
    return PruneTargets(group, [](const ModTarget& entry) { return entry.target >= 10 && entry.target <= 12; });
}

bool PruneInsertTargets(Group& group, int32_t i, ModuleIdentity newIdentity) noexcept
{
    return PruneTargets(group, [&](const ModTarget& entry) {
        return IsInsertTargetCode(entry.target) && entry.targetObjIdx == i &&
               !IsTargetValidForEffect(entry.target, newIdentity);
    });
}
