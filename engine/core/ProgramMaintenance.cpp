/*
 * Finds automation entries whose parameter no longer exists on the module they address. The tag's
 * range selects the kind of slot, the object index selects the slot, and the identity of the
 * record found there is checked against the engine parameter table. Group automation is cleaned in
 * place here, while for a program this code only answers whether one entry is stale.
 */
#include "engine/core/ProgramMaintenance.h"

#include "engine/core/GroupModuleRules.h"
#include "engine/params/EngineParamTable.h"

namespace
{
constexpr int32_t FIRST_INSERT_TAG = 11;
constexpr int32_t LAST_INSERT_TAG = 87;
constexpr int32_t FIRST_SEND_TAG = 90;
constexpr int32_t LAST_SEND_TAG = 136;
constexpr int32_t FIRST_MODULATOR_TAG = 150;
constexpr int32_t LAST_MODULATOR_TAG = 184;
constexpr int32_t FIRST_SOURCE_TAG = 2;
constexpr int32_t LAST_SOURCE_TAG = 8;

bool Within(int32_t value, int32_t first, int32_t last)
{
    return value >= first && value <= last;
}

bool IsGroupAutomationStale(const Group& group, const AutObj& object)
{
    const int32_t tag = object.parTag;
    if (tag == 0)
        return true;
    // The index is tested first, and the short-circuit keeps an index outside the slots from
    // reaching GetInsertEffect.
    if (Within(tag, FIRST_INSERT_TAG, LAST_INSERT_TAG))
        return !Within(object.objIdx, 0, GROUP_INSERT_SLOTS - 1) ||
               !IsEngineParamForModule(tag, EffectSlotParams::ModuleIdentityOf(group.GetInsertEffect(object.objIdx)));
    if (Within(tag, FIRST_MODULATOR_TAG, LAST_MODULATOR_TAG))
    {
        if (!Within(object.objIdx, 0, INTERNAL_MODULATOR_SLOTS - 1))
            return true;
        const InternalModulator* record = group.GetInternalModulator(object.objIdx);
        return !IsEngineParamForModule(tag, record != nullptr ? record->GetModuleIdentity() : NO_MODULE);
    }
    if (Within(tag, FIRST_SOURCE_TAG, LAST_SOURCE_TAG))
        return !IsEngineParamForModule(tag, WantedSourceIdentity(group));
    return false;
}
} // namespace

int32_t ValidateGroupAutomation(Group& group)
{
    // The index advances only when the entry stays, since after a removal the next entry sits at
    // the same i.
    for (int32_t i = 0; i < group.automation.Count();)
    {
        if (IsGroupAutomationStale(group, group.automation.At(i)))
            group.automation.RemoveAt(i);
        else
            ++i;
    }
    return 0;
}

bool IsStaleAutomation(const Program& program, int32_t parTag, int32_t objIdx,
                       bool sendInInsertChain) noexcept
{
    if (parTag == 0)
        return true;
    const bool insertTag = parTag >= FIRST_INSERT_TAG && parTag <= LAST_INSERT_TAG;
    const bool sendTag = parTag >= FIRST_SEND_TAG && parTag <= LAST_SEND_TAG;
    // Tags between the ranges count as neither kind: 88 and 89 are kept whatever the slots hold.
    if (!insertTag && !sendTag)
        return false;
    if (objIdx < 0 || objIdx >= PROGRAM_INSERT_SLOTS)
        return true;
    // Example: tag 100 with objIdx 2 is checked against send slot 2, or against insert slot 2 when
    // the send sits in the insert chain. The flag makes no difference for insert tags.
    const EffectSlotParams* record =
        insertTag || sendInInsertChain ? program.GetInsertEffect(objIdx) : program.GetSendEffect(objIdx);
    return !IsEngineParamForModule(parTag, EffectSlotParams::ModuleIdentityOf(record));
}
