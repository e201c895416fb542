#include "engine/core/ProgramMaintenance.h"

#include "engine/params/EngineParamTable.h"

namespace
{
constexpr int32_t FIRST_INSERT_TAG = 11;
constexpr int32_t LAST_INSERT_TAG = 87;
constexpr int32_t FIRST_SEND_TAG = 90;
constexpr int32_t LAST_SEND_TAG = 136;
} // namespace

bool IsStaleAutomation(const Program& program, int32_t parTag, int32_t objIdx,
                       bool sendInInsertChain) noexcept
{
    if (parTag == 0)
        return true;
    const bool insertTag = parTag >= FIRST_INSERT_TAG && parTag <= LAST_INSERT_TAG;
    const bool sendTag = parTag >= FIRST_SEND_TAG && parTag <= LAST_SEND_TAG;
    if (!insertTag && !sendTag)
        return false;
    if (objIdx < 0 || objIdx >= PROGRAM_INSERT_SLOTS)
        return true;
    const EffectSlotParams* record =
        insertTag || sendInInsertChain ? program.GetInsertEffect(objIdx) : program.GetSendEffect(objIdx);
    return !IsEngineParamForModule(parTag, EffectSlotParams::ModuleIdentityOf(record));
}
