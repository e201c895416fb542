/*
 * Checks the two-way mapping between engine parameter tags and the names used for them in patches.
 * A sweep over the tags proves that written names are unique and read back as their own tag, and
 * fixed samples pin the spelling. Older spellings are accepted on reading but map to tags whose
 * written name differs. Unknown names give tag 0, which has no patch name itself.
 */
#include "engine/params/ParamPatchNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ParamPatchNames, EveryWrittenNameReadsBackAsItsTag)
{
    std::set<std::string> seen;
    int32_t named = 0;
    // Starts below 0 and runs past the table's end, so out-of-range tags are looked up as well.
    for (int32_t tag = -2; tag < ENGINE_PARAM_TABLE_SIZE + 2; ++tag)
    {
        const char* name = GetEngineParamPatchName(tag);
        if (name == nullptr)
            continue;
        ++named;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
        EXPECT_EQ(GetEngineParamTagByPatchName(name), tag) << name;
        EXPECT_NE(GetEngineParamName(tag), nullptr) << "only parameters have patch names: " << tag;
    }
    EXPECT_EQ(named, GetEngineParamPatchNameCount());
    // A fixed total, so adding or removing a written name means changing this number too.
    EXPECT_EQ(named, 120);
}

TEST(ParamPatchNames, WrittenNamesByTag)
{
    EXPECT_STREQ(GetEngineParamPatchName(15), "cutoff");
    EXPECT_STREQ(GetEngineParamPatchName(12), "insert_effect_output_gain");
    EXPECT_STREQ(GetEngineParamPatchName(151), "atk_curve");
    EXPECT_STREQ(GetEngineParamPatchName(187), "extmod_intensity");
    // Covers gaps among the tags as well as 0 and a negative one; each must give null.
    for (int32_t tag : {54, 66, 67, 113, 191, 0, 9, 193, -1})
        EXPECT_EQ(GetEngineParamPatchName(tag), nullptr) << tag;
}

TEST(ParamPatchNames, OlderNamesAreReadButNeverWritten)
{
    struct Case
    {
        const char* name;
        int32_t tag;
    };
    // Several older names may share one tag, as the five output names do with 12, so this
    // direction cannot be reversed.
    const Case cases[] = {
        {"atkCurve", 151},     {"atk_curve", 151},        {"dist_output", 12},       {"lowfi_output", 12},
        {"stereo_output", 12}, {"waveshaper_output", 12}, {"compressor_output", 12}, {"fl_return", 91},
        {"ch_return", 91},     {"ph_return", 91},         {"rv_return", 91},         {"dl_return", 91},
        {"dl_send", 79},       {"ch_send", 80},           {"fl_send", 81},           {"ph_send", 82},
        {"rv_send", 83},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetEngineParamTagByPatchName(c.name), c.tag) << c.name;
    EXPECT_STREQ(GetEngineParamPatchName(83), "sendlevel_4") << "the written name stays the current one";
}

TEST(ParamPatchNames, UnknownNamesGiveTagZero)
{
    // Matching is exact: a different case, an added space, a mere prefix or an extra letter makes
    // a name unknown.
    for (const char* name : {"Cutoff", "cutoff ", " cutoff", "", "cut", "cutoffx", "unknown", "Volume"})
        EXPECT_EQ(GetEngineParamTagByPatchName(name), 0) << '"' << name << '"';
    EXPECT_EQ(GetEngineParamTagByPatchName(nullptr), 0);
}
