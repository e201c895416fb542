/*
 * Checks that the script language's built-in names and their numeric ids map onto each other, and
 * that the constants among them have the right values. Lookup takes a whole name, LongestPrefix
 * the start of a longer text, and BuiltinNameText leads back from an id to its name. A constant's
 * value takes two steps: Lookup gives the id, and ScriptConstantValue turns it into the value once
 * InitScriptConstants has run. Ids below BUILTIN_CONSTANT_COUNT belong to constants; asking for
 * the value of the id at that bound gives 0.
 */
#include "engine/script/BuiltinNameScanner.h"

#include "engine/script/ScriptConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
struct NameCase
{
    const char* name;
    // -1 stands for a text that is no built-in name.
    int32_t id;
};

TEST(BuiltinNames, NamesMapToTheirIdsExactlyAndCaseSensitively)
{
    const BuiltinNameScanner names;
    // The $MARK_ rows fit id = n + 5, as in 1 to 6, 10 to 15 and 28 to 33. The -1 rows change one
    // thing each: the case, an extra or missing character, the leading sign, or nothing left at
    // all.
    for (const NameCase& c :
         {NameCase{"$SAMPLER_MODE", 0}, NameCase{"$QSX_MODE", 1}, NameCase{"$MARK_1", 6},
          NameCase{"$MARK_10", 15}, NameCase{"$MARK_28", 33}, NameCase{"$ALL_EVENTS", 34},
          NameCase{"$SLOT_TYPE_BANK", 236}, NameCase{"%CC", 237}, NameCase{"%CC_TOUCHED", 238},
          NameCase{"$PLAYED_VOICES_INST", 271}, NameCase{"$mark_1", -1}, NameCase{"$MARK_1X", -1},
          NameCase{"$MARK_", -1}, NameCase{"@CC", -1}, NameCase{"!CC", -1}, NameCase{"SAMPLER_MODE", -1},
          NameCase{"$", -1}, NameCase{"", -1}})
        EXPECT_EQ(names.Lookup(c.name), c.id) << c.name;
    // A null pointer is answered like an unknown name. The cast gives it the type of a C string.
    EXPECT_EQ(names.Lookup(static_cast<const char*>(nullptr)), -1);
}

TEST(BuiltinNames, TheLongestNameAtTheStartOfATextIsFound)
{
    const BuiltinNameScanner names;
    // 99 shows that the call writes the length in every case, with 0 when nothing matches.
    size_t length = 99;
    // The name is the first 7 of the 8 characters; the X is left over.
    EXPECT_EQ(names.LongestPrefix("$MARK_1X", length), 6);
    EXPECT_EQ(length, 7u);
    // $MARK_1 fits here too, but the longer $MARK_10 must win.
    EXPECT_EQ(names.LongestPrefix("$MARK_10", length), 15);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(names.LongestPrefix("$mark_1", length), -1);
    EXPECT_EQ(length, 0u);
}

TEST(BuiltinNames, EveryNameOfTheTableFindsItsOwnId)
{
    const BuiltinNameScanner names;
    // The round trip from id to text and back also proves that no two ids share a name, since
    // Lookup can return only one of them.
    for (int32_t id = 0; id < BUILTIN_NAME_COUNT; ++id)
    {
        const char* text = BuiltinNameText(id);
        ASSERT_NE(text, nullptr) << id;
        EXPECT_EQ(names.Lookup(text), id) << text;
        EXPECT_TRUE(text[0] == '$' || text[0] == '%') << text;
    }
    EXPECT_EQ(BuiltinNameText(BUILTIN_NAME_COUNT), nullptr);
    EXPECT_EQ(BuiltinNameText(-1), nullptr);
}

TEST(BuiltinNames, LookupsOnSeveralThreadsAtOnceAgree)
{
    // The compile and an init run's persistent-value restores look names up
    // at the same time: the lookup must not share state between them.
    const BuiltinNameScanner names;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, and the vector has its full size before the first
    // thread starts, so no lock is needed.
    std::vector<int32_t> wrong(4, 0);
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [&names, &wrong, t]
            {
                for (int32_t round = 0; round < 2000; ++round)
                {
                    // The threads start 31 ids apart, at 0, 31, 62 and 93, and step by 7, so they
                    // look up different names at the same time.
                    const int32_t id = (round * 7 + t * 31) % BUILTIN_NAME_COUNT;
                    // The failing lookup runs through a valid name before it breaks off, so
                    // leftover state from either call would show in the other.
                    if (names.Lookup(BuiltinNameText(id)) != id || names.Lookup("$MARK_1X") != -1)
                        ++wrong[static_cast<size_t>(t)];
                }
            });
    // The counts may be read only after all threads have ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int32_t>(4, 0));
}

struct ValueCase
{
    const char* name;
    // The value is not the id: $QSX_MODE has id 1 but value 3.
    int32_t value;
};

TEST(ScriptConstants, ConstantsHaveTheirValues)
{
    // Fills the values, so it has to come before the first ScriptConstantValue.
    InitScriptConstants();
    const BuiltinNameScanner names;
    for (const ValueCase& c : {ValueCase{"$SAMPLER_MODE", 0},
                               ValueCase{"$QSX_MODE", 3},
                               ValueCase{"$TIME_MACHINE_MODE", 2},
                               ValueCase{"$TONE_MACHINE_MODE", 1},
                               ValueCase{"$BEAT_MACHINE_MODE", 4},
                               ValueCase{"$TIME_MACHINE2_MODE", 5},
                               ValueCase{"$MARK_1", 2},
                               ValueCase{"$MARK_28", 268435456},
                               ValueCase{"$ALL_EVENTS", -1},
                               ValueCase{"$ALL_GROUPS", -1},
                               ValueCase{"$ENGINE_PAR_CUTOFF", 15},
                               ValueCase{"$ENGINE_PAR_SENDLEVEL_7", 86},
                               ValueCase{"$ENGINE_PAR_AUX_LEVEL_3", 147},
                               ValueCase{"$ENGINE_PAR_LIM_IN_GAIN", 66},
                               ValueCase{"$ENGINE_PAR_THRESHOLD", 62},
                               ValueCase{"$ENGINE_PAR_INTMOD_BYPASS", 296},
                               ValueCase{"$ENGINE_PAR_EFFECT_TYPE", 248},
                               ValueCase{"$INTMOD_TYPE_GLIDE", 5},
                               ValueCase{"$LFO_TYPE_MULTI", 5},
                               ValueCase{"$ENV_TYPE_DBD", 2},
                               ValueCase{"$EFFECT_TYPE_NONE", 0},
                               ValueCase{"$EFFECT_TYPE_COMPRESSOR", 2},
                               ValueCase{"$EFFECT_TYPE_PHASER", 14},
                               ValueCase{"$EFFECT_TYPE_VOV", 19},
                               ValueCase{"$FILTER_TYPE_VERSATILE", 19},
                               ValueCase{"$FILTER_TYPE_EQ3BAND", 24},
                               ValueCase{"$GET_FOLDER_PATCH_DIR", 2},
                               ValueCase{"$MIDI_COMMAND_NOTE_OFF", 128},
                               ValueCase{"$MIDI_COMMAND_CC", 176},
                               ValueCase{"$MIDI_COMMAND_NRPN", 257},
                               ValueCase{"$EVENT_STATUS_MIDI_QUEUE", 4},
                               ValueCase{"$VCC_PITCH_BEND", 128},
                               ValueCase{"$SLOT_TYPE_BANK", 2}})
    {
        const int32_t id = names.Lookup(c.name);
        ASSERT_GE(id, 0) << c.name;
        ASSERT_LT(id, BUILTIN_CONSTANT_COUNT) << c.name;
        EXPECT_EQ(ScriptConstantValue(id), c.value) << c.name;
    }
    // $MARK_n is the single bit n, from 2 for n = 1 up to 268435456 for n = 28, so marks can be
    // combined without overlapping.
    for (int32_t n = 1; n <= 28; ++n)
        EXPECT_EQ(ScriptConstantValue(names.Lookup("$MARK_" + std::to_string(n))), 1 << n) << n;
    EXPECT_EQ(ScriptConstantValue(BUILTIN_CONSTANT_COUNT), 0) << "built-in variables have no constant value";
    EXPECT_EQ(ScriptConstantValue(-1), 0);
}
} // namespace
