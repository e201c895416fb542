// Keeping a program consistent: one group at least, the default key switch
// from the groups' key criteria, and automation entries that no longer find
// an effect with their parameter.

#include "tests/engine/core/EngineFixture.h"

#include "engine/core/ProgramMaintenance.h"

using namespace enginetest;

namespace
{
struct Entry
{
    int32_t parTag;
    int32_t objIdx;
    uint8_t programSendFXIsInInsertChain;
};

// The list operations the automation objects' list offers.
struct EntryList
{
    size_t Count() const { return entries.size(); }
    const Entry& At(int32_t i) const { return entries[static_cast<size_t>(i)]; }
    void RemoveAt(int32_t i) { entries.erase(entries.begin() + i); }
    std::vector<Entry> entries;
};

void Put(EffectSlotParams* record, EffectType type)
{
    ASSERT_NE(record, nullptr);
    record->type = type;
}
} // namespace

class ProgramMaintenance : public EngineFixture
{
};

TEST_F(ProgramMaintenance, AProgramWithoutGroupsGetsExactlyOne)
{
    Program* program = engine->rack.PrepareEmptyProgram(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->GetGroupCount(), 0);
    program->EnsureGroup();
    ASSERT_EQ(program->GetGroupCount(), 1);
    EXPECT_EQ(program->GetGroup(0)->GetEngine(), engine.get());
    program->EnsureGroup();
    EXPECT_EQ(program->GetGroupCount(), 1);
}

TEST_F(ProgramMaintenance, TheDefaultKeySwitchIsTheLowestOnKeyCriterion)
{
    struct Case
    {
        const char* what;
        int16_t preset;
        std::vector<std::pair<int32_t, int32_t>> criteria; // {mode, key_min} per group
        int16_t expected;
    };
    const Case cases[] = {
        {"two on_key and an on_controller", -1, {{1, 36}, {1, 24}, {2, 10}}, 24},
        {"already set", 30, {{1, 24}}, 30},
        {"no on_key", -1, {{2, 10}, {3, 5}}, -1},
        {"a key beyond 127", -1, {{1, 200}}, -1},
    };
    for (const Case& c : cases)
    {
        Program* program = engine->rack.PrepareEmptyProgram(0);
        for (const auto& [mode, key] : c.criteria)
        {
            Group* group = program->GetGroup(program->AddGroup(-1));
            group->startCriteria[0].mode = mode;
            group->startCriteria[0].key_min = key;
        }
        program->defaultKeyKeySwitch = c.preset;
        program->InitDefaultKeySwitch();
        EXPECT_EQ(program->defaultKeyKeySwitch, c.expected) << c.what;
    }
}

TEST_F(ProgramMaintenance, StaleAutomationIsRemovedInPlace)
{
    Program* program = engine->rack.PrepareEmptyProgram(0);
    Put(program->EnsureSendEffect(0), EffectType::CHORUS);
    Put(program->EnsureSendEffect(1), EffectType::DELAY);
    Put(program->EnsureInsertEffect(2), EffectType::DELAY); // a send in the insert chain
    Put(program->EnsureInsertEffect(3), EffectType::COMPRESSOR);
    constexpr int32_t DELAY_TAG = 123, CHORUS_TAG = 95, COMPRESSOR_TAG = 60;
    EntryList list;
    list.entries = {
        {DELAY_TAG, 0, 0},      // the send slot now holds a chorus: removed
        {DELAY_TAG, 1, 0},      // still a delay: kept
        {DELAY_TAG, 4, 0},      // an empty slot: removed
        {150, 0, 0},            // not an effect parameter: kept
        {0, 1, 0},              // no parameter: removed
        {DELAY_TAG, 2, 1},      // the delay in the insert chain: kept
        {CHORUS_TAG, 2, 1},     // the insert is no chorus: removed
        {COMPRESSOR_TAG, 3, 0}, // an insert parameter that fits: kept
        {COMPRESSOR_TAG, 8, 0}, // no such slot: removed
        {88, 9, 0},             // 88 and 89 stay
        {89, -1, 0},
        {DELAY_TAG, -1, 0}, // removed
    };
    EXPECT_EQ(RemoveStaleAutomation(*program, list), 0);
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (const Entry& e : list.entries)
        kept.emplace_back(e.parTag, e.objIdx);
    EXPECT_EQ(kept, (std::vector<std::pair<int32_t, int32_t>>{
                        {DELAY_TAG, 1}, {150, 0}, {DELAY_TAG, 2}, {COMPRESSOR_TAG, 3}, {88, 9}, {89, -1}}));
}

TEST_F(ProgramMaintenance, GroupAutomationMustFindItsModule)
{
    Program* program = MakeProgram(0);
    Group& group = *program->GetGroup(0);
    Put(group.EnsureInsertEffect(0), EffectType::FILTER);
    Put(group.EnsureInsertEffect(1), EffectType::DELAY);
    InternalModulator* lfo = group.EnsureInternalModulator(2);
    lfo->kind = ModulatorKind::LFO;
    lfo->targets.entries[0].target = ModTargetId::PITCH;
    lfo->targets.count = 1;
    group.EnsureInternalModulator(4)->kind = ModulatorKind::LFO; // no target: not in use
    constexpr int32_t CUTOFF = 15, LFO_RATE = 167;
    const std::vector<std::pair<int32_t, int32_t>> entries = {
        {CUTOFF, 0},   // the filter: kept
        {CUTOFF, 1},   // the slot now holds a delay: dropped
        {CUTOFF, 9},   // no such slot: dropped
        {LFO_RATE, 2}, // kept
        {LFO_RATE, 3}, // no modulator: dropped
        {LFO_RATE, 4}, // a modulator not in use: dropped
        {LFO_RATE, 16},
        {0, 0},        // no parameter: dropped
        {142, -1},     // outside the three ranges: kept
        {2, -1},       // the playback source: kept
    };
    for (const auto& [tag, objIdx] : entries)
    {
        AutObj& object = group.automation.Append();
        object.parTag = tag;
        object.objIdx = objIdx;
    }
    EXPECT_EQ(ValidateGroupAutomation(group), 0);
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (const AutObj& object : group.automation)
        kept.emplace_back(object.parTag, object.objIdx);
    EXPECT_EQ(kept, (std::vector<std::pair<int32_t, int32_t>>{{CUTOFF, 0}, {LFO_RATE, 2}, {142, -1}, {2, -1}}));
}
