/*
 * Checks how legacy name and value lists are read into the effect slots and records of programs,
 * groups and rack outputs. The lists come from Pairs, an in-memory ParameterSource. The placement
 * tests enter through the owners' ReadLegacy methods, where the list's kind, an explicit slot or
 * the executionOrder key decides which record is filled. The block tests leave placement out and
 * call ReadLegacyValues on a single parameter block. The tests share one piece of global state,
 * objectMemoryPool, and the test that swaps it has to put it back.
 */
#include "engine/model/LegacyEffectLists.h"

#include "engine/base/MemoryPool.h"
#include "engine/model/Group.h"
#include "engine/model/GroupRecords.h"
#include "engine/model/ParameterList.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Keeps entries in the order given, duplicates included, so a test can supply the same key twice.
// The pointers returned by Name and Value point into the stored strings and last only as long as
// the object. The index is not checked.
class Pairs : public ParameterSource
{
public:
    // Lets a test write the list inline, and empty braces give a list without entries. In the
    // initialiser, the inner entries is the parameter and the outer one the member.
    Pairs(std::initializer_list<std::pair<std::string, std::string>> entries) : entries(entries) {}
    // Takes a list that already exists as a vector, such as the pairs of a test case.
    explicit Pairs(std::vector<std::pair<std::string, std::string>> entries) : entries(std::move(entries)) {}
    int32_t Count() const override { return static_cast<int32_t>(entries.size()); }
    const char* Name(int32_t i) const override { return entries[static_cast<size_t>(i)].first.c_str(); }
    const char* Value(int32_t i) const override { return entries[static_cast<size_t>(i)].second.c_str(); }

private:
    std::vector<std::pair<std::string, std::string>> entries;
};

// Reads a missing record as NONE, so an empty slot and a record of type NONE look the same in
// comparisons.
EffectType TypeOf(const EffectSlotParams* record)
{
    return record != nullptr ? record->type : EffectType::NONE;
}

// The types of a program's or group's eight insert slots.
template <typename Owner> std::vector<EffectType> InsertTypes(const Owner& owner)
{
    // Comparing all eight slots at once also shows an effect that landed in a slot where none was
    // expected.
    std::vector<EffectType> types;
    for (int32_t i = 0; i < 8; ++i)
        types.push_back(TypeOf(owner.GetInsertEffect(i)));
    return types;
}

constexpr EffectType NONE = EffectType::NONE;

// A fresh slot record as the loader's reset leaves it, for the block tests.
EffectSlotParams Reset()
{
    EffectSlotParams record;
    record.SetDefaults();
    return record;
}
} // namespace

// executionOrder counts from 1, so order n starts the search at index n - 1 and takes the first
// slot that is missing or has type 0. Order 1 starts at index 0, finds the compressor and settles
// in 1. Order 3 starts at index 2, finds the shaper and settles in 3.
TEST(LegacyEffectPlacement, InsertEffectsTakeTheFirstFreeSlotFromTheirExecutionOrder)
{
    Program program;
    program.EnsureInsertEffect(0)->type = EffectType::COMPRESSOR;
    program.EnsureInsertEffect(1); // a record with type 0 is a free slot
    program.EnsureInsertEffect(2)->type = EffectType::SHAPER;

    EXPECT_EQ(program.ReadLegacyEffect(Pairs{{"executionOrder", "1"}}, LEGACY_KIND_SHAPER, 0x60, -1), 0);
    EXPECT_EQ(program.ReadLegacyEffect(Pairs{{"executionOrder", "3"}}, LEGACY_KIND_COMPRESSOR, 0x60, -1), 0);
    EXPECT_EQ(InsertTypes(program), (std::vector<EffectType>{EffectType::COMPRESSOR, EffectType::SHAPER,
                                                              EffectType::SHAPER, EffectType::COMPRESSOR, NONE, NONE,
                                                              NONE, NONE}));

    // Orders outside 1..8, or without a number, ask for the first slot.
    for (const char* order : {"0", "9", "-2", "x"})
    {
        // Each order needs a new program, because an effect placed by an earlier round would
        // occupy slot 0 and push the next one along.
        Program fresh;
        fresh.ReadLegacyEffect(Pairs{{"executionOrder", order}}, LEGACY_KIND_LOFI, 0x70, -1);
        EXPECT_EQ(TypeOf(fresh.GetInsertEffect(0)), EffectType::LOFI) << order;
    }
    Program fifth;
    fifth.ReadLegacyEffect(Pairs{{"executionOrder", "5"}}, LEGACY_KIND_FILTER, 0x70, -1);
    // Order 5 starts at index 4, and the free slots 0 to 3 before it are passed over.
    EXPECT_EQ(TypeOf(fifth.GetInsertEffect(4)), EffectType::FILTER);
}

// A list is dropped when the search finds no free slot, when the explicit slot lies outside the
// array, or when no record can be made. Records that already exist must come through unchanged.
TEST(LegacyEffectPlacement, ListsWithoutARoomOrASlotInsideTheArraysAreDropped)
{
    Program full;
    for (int32_t i = 0; i < 8; ++i)
        full.EnsureInsertEffect(i)->type = EffectType::INVERTER;
    full.ReadLegacyEffect(Pairs{{"outLevel", "0.25"}}, LEGACY_KIND_DISTORTION, 0x60, -1);
    full.ReadLegacyEffect(Pairs{{"outLevel", "0.25"}}, LEGACY_KIND_DISTORTION, 0x60, 2); // the search runs first
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(TypeOf(full.GetInsertEffect(i)), EffectType::INVERTER) << i;
        // The level is checked as well as the type: a reader that kept the type but still read the
        // values would leave 0.25 here.
        EXPECT_EQ(full.GetInsertEffect(i)->outLevel, 1.0f) << i;
    }

    // An explicit slot replaces the searched one; 8 and beyond read nowhere.
    Program explicitSlot;
    explicitSlot.ReadLegacyEffect(Pairs{}, LEGACY_KIND_STEREO, 0x70, 6);
    explicitSlot.ReadLegacyEffect(Pairs{}, LEGACY_KIND_STEREO, 0x70, 8);
    // Send kinds obey the same bound. Slot 8 or 1000 must not make a send record, not even in slot
    // 0, where a delay list goes by default.
    explicitSlot.ReadLegacyEffect(Pairs{}, LEGACY_KIND_DELAY, 0x50, 8);
    explicitSlot.ReadLegacyEffect(Pairs{}, LEGACY_KIND_DELAY, 0x50, 1000);
    Group group;
    group.ReadLegacyElement(Pairs{}, LEGACY_KIND_SHAPER, 0x60, 9);
    EXPECT_EQ(InsertTypes(explicitSlot), (std::vector<EffectType>{NONE, NONE, NONE, NONE, NONE, NONE,
                                                                   EffectType::STEREO, NONE}));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(explicitSlot.GetSendEffect(i), nullptr) << i;
    EXPECT_EQ(InsertTypes(group), std::vector<EffectType>(8, NONE));

    // A memory pool that cannot supply a record: the list is skipped.
    Program starved;
    // Both owners are built while the normal pool is still in place, so only the reads below meet
    // the empty one.
    Group starvedGroup;
    MemoryPool empty;
    empty.fixed = true;
    MemoryPool* kept = objectMemoryPool;
    // The pool pointer is global and empty is a local. The old pointer has to be restored before
    // this scope ends, or later tests would allocate from a destroyed pool.
    objectMemoryPool = &empty;
    starved.ReadLegacyEffect(Pairs{}, LEGACY_KIND_COMPRESSOR, 0x60, -1);
    starved.ReadLegacyEffect(Pairs{}, LEGACY_KIND_REVERB, 0x50, -1);
    starvedGroup.ReadLegacyElement(Pairs{}, LEGACY_KIND_COMPRESSOR, 0x60, -1);
    objectMemoryPool = kept;
    EXPECT_EQ(starved.GetInsertEffect(0), nullptr);
    // Index 4 is the fixed send slot of the reverb.
    EXPECT_EQ(starved.GetSendEffect(4), nullptr);
    EXPECT_EQ(starvedGroup.GetInsertEffect(0), nullptr);
}

// Each send kind owns one slot: delay 0, chorus 1, flanger 2, phaser 3 and reverb 4.
// executionOrder has no say, so a delay list with order 5 still goes to slot 0. The record there
// is reset before the list is read, and its outLevel comes from returnLevel, or is 1 without that
// key.
TEST(LegacyEffectPlacement, SendEffectsReplaceTheFixedSlotOfTheirKind)
{
    Program program;
    EffectSlotParams* before = program.EnsureSendEffect(0);
    before->type = EffectType::DELAY;
    // The list below names neither the time, its note value nor the bypass, so these settings can
    // only return to their defaults through a reset of the record.
    before->delay.time = 123.0f;
    before->delay.timeNote.synced = true;
    before->bypass = true;
    program.ReadLegacyEffect(Pairs{{"executionOrder", "5"}, {"feedback", "0.7"}}, LEGACY_KIND_DELAY, 0x50, -1);
    const EffectSlotParams* delay = program.GetSendEffect(0);
    EXPECT_EQ(delay, before) << "the record is reused";
    EXPECT_EQ(delay->type, EffectType::DELAY);
    EXPECT_EQ(delay->delay.time, 500.0f) << "reset before reading";
    EXPECT_EQ(delay->delay.feedback, 0.7f);
    EXPECT_FALSE(delay->delay.timeNote.synced);
    EXPECT_FALSE(delay->bypass);
    EXPECT_EQ(delay->outLevel, 1.0f) << "no returnLevel";

    // Ordered by send slot starting at slot 1, so kinds[slot - 1] is the pair expected in a slot.
    const std::pair<int32_t, EffectType> kinds[] = {{LEGACY_KIND_CHORUS, EffectType::CHORUS},
                                                    {LEGACY_KIND_FLANGER, EffectType::FLANGER},
                                                    {LEGACY_KIND_PHASER, EffectType::PHASER},
                                                    {LEGACY_KIND_REVERB, EffectType::REVERB}};
    for (const auto& [kind, type] : kinds)
        program.ReadLegacyEffect(Pairs{{"returnLevel", "0.5"}, {"bypass", "yes"}}, kind, 0x50, -1);
    for (int32_t slot = 1; slot <= 4; ++slot)
    {
        EXPECT_EQ(TypeOf(program.GetSendEffect(slot)), kinds[slot - 1].second) << slot;
        EXPECT_EQ(program.GetSendEffect(slot)->outLevel, 0.5f) << slot;
        EXPECT_TRUE(program.GetSendEffect(slot)->bypass) << slot;
    }
    EXPECT_EQ(program.GetInsertEffect(0), nullptr) << "send lists never reach the inserts";
}

// Only the exact lower-case word "yes" turns bypass on, and the last of two equal keys wins. A
// missing outLevel gives 1, while one whose text reads as zero gives 0. returnLevel belongs to
// send lists and has no effect on an insert.
TEST(LegacyEffectPlacement, SharedKeysOfInsertLists)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        bool bypass;
        float outLevel;
    };
    const Case cases[] = {
        {{}, false, 1.0f},
        {{{"bypass", "yes"}, {"outLevel", "0.25"}}, true, 0.25f},
        {{{"bypass", "YES"}}, false, 1.0f},
        {{{"bypass", "1"}}, false, 1.0f},
        {{{"bypass", "yes"}, {"bypass", "no"}}, false, 1.0f},
        {{{"outLevel", "0x10"}}, false, 0.0f}, // decimal only
        {{{"returnLevel", "0.5"}}, false, 1.0f},
    };
    for (const Case& c : cases)
    {
        Program program;
        const Pairs source(c.pairs);
        program.ReadLegacyEffect(source, LEGACY_KIND_COMPRESSOR, 0x60, -1);
        // Fatal on failure, because the checks after it dereference the record.
        ASSERT_NE(program.GetInsertEffect(0), nullptr);
        EXPECT_EQ(program.GetInsertEffect(0)->bypass, c.bypass);
        EXPECT_EQ(program.GetInsertEffect(0)->outLevel, c.outLevel);
    }
}

// ReadLegacyElement passes the lists of a group's own records to the reader given as last argument
// and returns that reader's result. Each method of this fake returns a different number and logs
// its arguments, so a list sent to the wrong method shows up both in the result and in the log.
TEST(LegacyEffectPlacement, GroupListsReachTheirRecords)
{
    class Records : public LegacyGroupRecordReader
    {
    public:
        int32_t ReadPlayPosOffset(PlayPosOffset& record, const ParameterSource&, uint16_t version) override
        {
            calls.push_back({"playPos", &record, version, 0.0f});
            return 11;
        }
        int32_t ReadLoopOffset(LoopOffset& record, const ParameterSource&, uint16_t version) override
        {
            calls.push_back({"loopOffset", &record, version, 0.0f});
            return 12;
        }
        int32_t ReadPlaybackMode(PlaybackMode& record, const ParameterSource&, uint16_t version,
                                 float sampleRateHz) override
        {
            calls.push_back({"playback", &record, version, sampleRateHz});
            return 13;
        }
        int32_t ReadStartCriteria(StartCriteria& record, const ParameterSource&, uint16_t version) override
        {
            calls.push_back({"criteria", &record, version, 0.0f});
            return 14;
        }
        // The defaulted equality compares record by address, so a match proves that the reader was
        // given the group's own record and not a copy.
        struct Call
        {
            std::string what;
            const void* record;
            uint16_t version;
            float rate;
            bool operator==(const Call&) const = default;
        };
        std::vector<Call> calls;
    } records;

    Group group;
    const Pairs none{};
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_PLAY_POS_OFFSET, 0x51, -1, &records), 11);
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_LOOP_OFFSET, 0x52, -1, &records), 12);
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_PLAYBACK_MODE, 0x53, 0, &records), 13);
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_START_CRITERIA, 0x54, 2, &records), 14);
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_START_CRITERIA, 0x55, 6, &records), 14);
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_START_CRITERIA, 0x56, -1, &records), 14);
    using Call = decltype(records.calls)::value_type;
    // A criteria index inside the array is used as given, as with 2, while 6 and -1 both fall back
    // to entry 0. The playback reader receives a rate of 0 in this call.
    EXPECT_EQ(records.calls, (std::vector<Call>{{"playPos", &group.playPosOffset, 0x51, 0.0f},
                                                {"loopOffset", &group.loopOffset, 0x52, 0.0f},
                                                {"playback", &group.playback, 0x53, 0.0f},
                                                {"criteria", &group.startCriteria[2], 0x54, 0.0f},
                                                {"criteria", &group.startCriteria[0], 0x55, 0.0f},
                                                {"criteria", &group.startCriteria[0], 0x56, 0.0f}}));

    // Send levels: every level starts from 1.0.
    group.sendLevels.delay = 0.2f;
    group.sendLevels.chorus = 0.2f;
    EXPECT_EQ(group.ReadLegacyElement(Pairs{{"reverb", "0.3"}}, LEGACY_KIND_SEND_LEVELS, 0x50, -1), 0);
    GroupSendLevels expected;
    expected.reverb = 0.3f;
    EXPECT_EQ(group.sendLevels, expected);

    // Insert kinds are placed like a program's; send kinds and others change
    // nothing.
    group.ReadLegacyElement(Pairs{{"executionOrder", "2"}}, LEGACY_KIND_FX_FILTER, 0x70, -1);
    // These kinds have no place in a group and must return 0. With executionOrder 1, an effect
    // placed by mistake would take slot 0, which the next check expects to be free.
    for (int32_t kind : std::initializer_list<int32_t>{LEGACY_KIND_CHORUS, LEGACY_KIND_DELAY, 0, 2, 3, 21, -4})
        EXPECT_EQ(group.ReadLegacyElement(Pairs{{"executionOrder", "1"}}, kind, 0x50, -1, &records), 0) << kind;
    EXPECT_EQ(InsertTypes(group), (std::vector<EffectType>{NONE, EffectType::FILTER, NONE, NONE, NONE, NONE, NONE, NONE}));
    // Still the six calls made earlier, so no kind in the loop reached a reader.
    EXPECT_EQ(records.calls.size(), 6u);
    // Without record readers the source records read nothing.
    EXPECT_EQ(group.ReadLegacyElement(none, LEGACY_KIND_START_CRITERIA, 0x54, 1), 0);
}

// Output lists are read over the record as it stands. A key that is missing keeps the old value,
// so threshold stays 0.5 while ratio becomes 0.125. outLevel is the exception, because its absence
// is read as 0.
TEST(LegacyEffectPlacement, OutputListsReadInPlaceWithinTheOutputs)
{
    Rack rack;
    // A reference into the rack's own record, so the checks below see what each read changes.
    EffectSlotParams& record = rack.GetOutput(5)->effects[2];
    record.type = EffectType::COMPRESSOR;
    record.compressor.threshold = 0.5f;
    record.bypass = true;
    record.outLevel = 0.9f;
    // The record is bypassed and dummyBypass says no; the key must not clear the flag.
    rack.ReadLegacyOutputEffect(Pairs{{"ratio", "0.125"}, {"dummyBypass", "no"}, {"dummyExecutionOrder", "3"}},
                                LEGACY_KIND_COMPRESSOR, 0x60, 5, 2);
    EXPECT_EQ(record.type, EffectType::COMPRESSOR);
    EXPECT_EQ(record.compressor.threshold, 0.5f) << "no reset";
    EXPECT_EQ(record.compressor.ratio, 0.125f);
    EXPECT_TRUE(record.bypass) << "the bypass is kept";
    EXPECT_EQ(record.outLevel, 0.0f) << "no outLevel reads as 0";

    // Both filter kinds lead to the same block, where the word eq2band selects model 23.
    for (int32_t kind : {LEGACY_KIND_FILTER, LEGACY_KIND_FX_FILTER})
    {
        rack.ReadLegacyOutputEffect(Pairs{{"outLevel", "0.5"}, {"type", "eq2band"}}, kind, 0x70, 0, 0);
        EXPECT_EQ(rack.GetOutput(0)->effects[0].type, EffectType::FILTER) << kind;
        EXPECT_EQ(rack.GetOutput(0)->effects[0].outLevel, 0.5f) << kind;
        EXPECT_EQ(rack.GetOutput(0)->effects[0].filter.subtype, 23) << kind;
    }

    // Output 63 and record 3 are the last valid pair of indexes.
    EffectSlotParams& chorus = rack.GetOutput(63)->effects[3];
    chorus.outLevel = 0.7f;
    // The list below has no note value key, so both fields have to return to unsynced and 1.0
    // although the rest of the record is not reset.
    chorus.chorus.speedNote.synced = true;
    chorus.chorus.speedNote.noteValue = 0.5f;
    rack.ReadLegacyOutputEffect(Pairs{{"depth", "0.1"}, {"outLevel", "0.4"}}, LEGACY_KIND_CHORUS, 0x50, 63, 3);
    EXPECT_EQ(chorus.type, EffectType::CHORUS);
    EXPECT_EQ(chorus.outLevel, 0.0f) << "a send list's level is returnLevel";
    EXPECT_FALSE(chorus.chorus.speedNote.synced) << "the note value is reset even without a reset of the record";
    EXPECT_EQ(chorus.chorus.speedNote.noteValue, 1.0f);

    // Indexes outside the 64 outputs and their 4 records (the loader's -1
    // included), and non-effect kinds, change nothing.
    Rack untouched;
    // Each pair breaks one bound, either just outside it or far beyond it, while the other index
    // is valid.
    const std::pair<int32_t, int32_t> places[] = {{-1, 0}, {64, 0}, {0, -1}, {0, 4}, {1000000, 2}, {3, 1000000}};
    for (const auto& [output, slot] : places)
        untouched.ReadLegacyOutputEffect(Pairs{{"outLevel", "0.5"}}, LEGACY_KIND_SHAPER, 0x60, output, slot);
    untouched.ReadLegacyOutputEffect(Pairs{{"outLevel", "0.5"}}, LEGACY_KIND_SEND_LEVELS, 0x60, 0, 0);
    untouched.ReadLegacyOutputEffect(Pairs{{"outLevel", "0.5"}}, LEGACY_KIND_START_CRITERIA, 0x60, 0, 0);
    // The output counts in the list are not applied: the call returns 0, and the used output count
    // is compared with a new rack's at the end.
    EXPECT_EQ(untouched.ReadLegacyEngineValues(Pairs{{"numOutStereo", "8"}, {"numOutMono", "2"}}, 0x50), 0);
    // Scans all the records, since an unchecked index could have written into an output other than
    // the one named.
    for (int32_t o = 0; o < OUTPUT_COUNT; ++o)
        for (int32_t s = 0; s < OUTPUT_INSERT_SLOTS; ++s)
        {
            EXPECT_EQ(untouched.GetOutput(o)->effects[s].type, EffectType::NONE) << o << " " << s;
            EXPECT_EQ(untouched.GetOutput(o)->effects[s].outLevel, 1.0f) << o << " " << s;
        }
    EXPECT_EQ(untouched.GetUsedOutputCount(), Rack().GetUsedOutputCount());
}

// bits is divided by 16 and downSample by 16000, so 8 bits and a rate of 8000 both give 0.5.
// Quotients above 1 become 1, as with 32 bits or 48000. A bits value of 0 and a negative
// downSample also become 1.
TEST(LegacyEffectBlocks, LoFiListsConvertCountsToFractions)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        float bits;
        float downSample;
    };
    // The empty list shows that the conversion runs even without the keys: the 0.5 of a reset slot
    // becomes 0.5 / 16 = 0.03125, and its 0.1 becomes 0.1 / 16000.
    const Case cases[] = {
        {{{"bits", "8"}, {"downSample", "8000"}}, 0.5f, 0.5f},
        {{{"bits", "0"}, {"downSample", "16000"}}, 1.0f, 1.0f},
        {{{"bits", "32"}, {"downSample", "48000"}}, 1.0f, 1.0f},
        {{{"bits", "4"}, {"downSample", "-5"}}, 0.25f, 1.0f},
        {{}, 0.03125f, 0.1f * 6.25e-05f}, // a reset slot's 0.5 and 0.1 read as counts
    };
    for (const Case& c : cases)
    {
        EffectSlotParams record = Reset();
        const Pairs source(c.pairs);
        ReadLegacyValues(record.lofi, source, 0x60);
        EXPECT_EQ(record.lofi.bits, c.bits);
        EXPECT_EQ(record.lofi.downSample, c.downSample);
        EXPECT_TRUE(record.lofi.shIsInteger);
        EXPECT_EQ(record.lofi.version, 0x60);
    }
}

// Each section pins one block's own rule: how the version passed in changes or leaves the result,
// and what a word that matches nothing does.
TEST(LegacyEffectBlocks, VersionDependentAndWordKeys)
{
    // Stereo spread of older versions maps 0..1 onto -1..1, present or not.
    EffectSlotParams stereo = Reset();
    // At version 0x60 a spread s is stored as 2 * s - 1, so 0.75 becomes 0.5. At 0x70 the same
    // text is stored as it is read.
    ReadLegacyValues(stereo.stereo, Pairs{{"spread", "0.75"}}, 0x60);
    EXPECT_EQ(stereo.stereo.spread, 0.5f);
    ReadLegacyValues(stereo.stereo, Pairs{{"spread", "0.75"}}, 0x70);
    EXPECT_EQ(stereo.stereo.spread, 0.75f);
    EXPECT_EQ(stereo.stereo.version, 0x70);
    // A missing key does not skip the mapping: the spread of a reset record goes through it too
    // and ends at 2 * 0 - 1 = -1.
    EffectSlotParams bare = Reset();
    ReadLegacyValues(bare.stereo, Pairs{}, 0x60);
    EXPECT_EQ(bare.stereo.spread, -1.0f);

    // Filter models by word; the version is stored.
    struct Word
    {
        const char* word;
        int32_t model;
    };
    // A word that matches nothing leaves the model as it was, here the 9 set inside the loop. That
    // covers brindle and the upper-case LP2POLE. The other keys of the list are read all the same.
    for (const Word& w : {Word{"sampleAndHold", 6}, Word{"lp1pole", 2}, Word{"versatile", 19}, Word{"eq3band", 24},
                          Word{"ladder", 9}, Word{"brindle", 9}, Word{"LP2POLE", 9}})
    {
        EffectSlotParams filter = Reset();
        filter.filter.subtype = 9;
        ReadLegacyValues(filter.filter, Pairs{{"type", w.word}, {"cutoff", "0.3"}, {"gain_2", "2"}}, 0x50);
        EXPECT_EQ(filter.filter.subtype, w.model) << w.word;
        EXPECT_EQ(filter.filter.cutoff, 0.3f) << w.word;
        EXPECT_EQ(filter.filter.gain_2, 2.0f) << w.word;
        EXPECT_EQ(filter.filter.version, 0x50) << w.word;
    }

    // The reverb keeps its block's version whatever the list's.
    EffectSlotParams reverb = Reset();
    ReadLegacyValues(reverb.reverb, Pairs{{"roomsize", "0.5"}}, 0x70);
    EXPECT_EQ(reverb.reverb.version, 0x50);
    EXPECT_EQ(reverb.reverb.roomsize, 0.5f);

    // Compressor: no word for model 2, words are exact, "makeup" is ignored.
    EffectSlotParams compressor = Reset();
    // A copy taken before the read, so the checks compare with the block's own defaults and need
    // not repeat their values.
    const CompressorParams before = compressor.compressor;
    ReadLegacyValues(compressor.compressor, Pairs{{"model", "pro"}, {"makeup", "6"}}, 0x60);
    EXPECT_EQ(compressor.compressor.model, before.model);
    EXPECT_EQ(compressor.compressor.threshold, before.threshold);
    // Sets the model to MODEL_ENHANCED first, so the next read can show that the capitalised
    // "Classic" changes nothing.
    ReadLegacyValues(compressor.compressor, Pairs{{"model", "enhanced"}, {"stereoLink", "no"}}, 0x60);
    ReadLegacyValues(compressor.compressor, Pairs{{"model", "Classic"}}, 0x60);
    EXPECT_EQ(compressor.compressor.model, CompressorParams::MODEL_ENHANCED);
    EXPECT_FALSE(compressor.compressor.stereoLink);

    // Distortion type words are exact too.
    EffectSlotParams distortion = Reset();
    // The exact word sets the type, and the capitalised "Tube" that follows must not replace it.
    ReadLegacyValues(distortion.distortion, Pairs{{"type", "transistor"}}, 0x60);
    ReadLegacyValues(distortion.distortion, Pairs{{"type", "Tube"}}, 0x60);
    EXPECT_EQ(distortion.distortion.type, DistortionParams::TYPE_TRANSISTOR);
}

// Sync is derived from the note value: 0.25 turns it on and 0 turns it off. Without the key the
// note goes back to unsynced and 1.0, whatever the record held before. Delay and phaser use
// different keys but must follow the same rule.
TEST(LegacyEffectBlocks, TempoSyncFollowsTheNoteValueKeyOnly)
{
    struct Case
    {
        const char* noteValue; // null: no key
        bool synced;
        float value;
    };
    for (const Case& c : {Case{"0.25", true, 0.25f}, Case{"0", false, 0.0f}, Case{nullptr, false, 1.0f}})
    {
        EffectSlotParams record = Reset();
        // Starts from a synced note with value 2, which no case expects, so the value checked has
        // to come from the read.
        record.delay.timeNote.synced = true;
        record.delay.timeNote.noteValue = 2.0f;
        record.phaser.speedNote = record.delay.timeNote;
        if (c.noteValue != nullptr)
        {
            ReadLegacyValues(record.delay, Pairs{{"noteValue_time", c.noteValue}}, 0x50);
            ReadLegacyValues(record.phaser, Pairs{{"noteValue_speed", c.noteValue}}, 0x50);
        }
        else
        {
            // The list still carries an ordinary key, so the reset is tied to the missing note key
            // and not to an empty list.
            ReadLegacyValues(record.delay, Pairs{{"time", "100"}}, 0x50);
            ReadLegacyValues(record.phaser, Pairs{{"speed", "1"}}, 0x50);
        }
        EXPECT_EQ(record.delay.timeNote.synced, c.synced);
        EXPECT_EQ(record.delay.timeNote.noteValue, c.value);
        EXPECT_EQ(record.phaser.speedNote.synced, c.synced);
        EXPECT_EQ(record.phaser.speedNote.noteValue, c.value);
    }
}

// The number is taken from the start of the text: leading spaces are skipped and trailing letters
// ignored, so " -2.5abc" gives -2.5. 0x10 stops at the x and gives 0. inf, nan and empty text give
// 0 as well, and 1e999 is held at the largest finite float, so none of these puts a non-finite
// value into the block.
TEST(LegacyEffectBlocks, NumbersAreReadAsDecimalText)
{
    struct Case
    {
        const char* text;
        float value;
    };
    for (const Case& c : {Case{"0.5", 0.5f}, Case{" -2.5abc", -2.5f}, Case{"1e3", 1000.0f}, Case{"0x10", 0.0f},
                          Case{"inf", 0.0f}, Case{"nan", 0.0f}, Case{"", 0.0f}, Case{"1e999", 3.40282347e38f}})
    {
        ShaperParams shaper;
        ReadLegacyValues(shaper, Pairs{{"shape", c.text}}, 0x60);
        EXPECT_EQ(shaper.shape, c.value) << c.text;
    }
}
