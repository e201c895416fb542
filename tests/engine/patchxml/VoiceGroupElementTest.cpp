/*
 * Checks the text WriteVoiceGroup produces and how lists of entries change a VoiceGroup.
 * ReadVoiceGroupXml takes just the group and the list, while ReadVoiceGroup also takes a patch
 * version, which decides the mode that kill_any stands for. The groups start from SetDefaults, so
 * results are compared against known values.
 */
#include "engine/patchxml/VoiceGroupElement.h"

#include "tests/engine/patchxml/ElementTestSupport.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using elementtest::List;

namespace
{
// An unset name and an empty one are different states: the defaults give no name line at all,
// while an empty String gives a line with an empty value.
TEST(VoiceGroupElement, WritesTheNameOnlyWhenSetAndEscaped)
{
    VoiceGroup group;
    group.SetDefaults();
    loadertest::CapturingStream plain;
    EXPECT_EQ(WriteVoiceGroup(group, plain, 2, 1), 1);
    EXPECT_EQ(plain.text, "  <VoiceGroup index=\"2\" version=\"0.60\">\n"
                          "    <V name=\"mode\" value=\"kill_oldest\"/>\n"
                          "    <V name=\"preferReleased\" value=\"yes\"/>\n"
                          "    <V name=\"maxNumVoices\" value=\"64\"/>\n"
                          "    <V name=\"msFadeTime\" value=\"10\"/>\n"
                          "    <V name=\"exclusionGroup\" value=\"-1\"/>\n"
                          "  </VoiceGroup>\n");

    group.name = String("Hats & \"Ride\"");
    loadertest::CapturingStream named;
    WriteVoiceGroup(group, named, 0, 0);
    EXPECT_NE(named.text.find("<V name=\"name\" value=\"Hats &amp; &quot;Ride&quot;\"/>"), std::string::npos);

    group.name = String(""); // set to an empty text: written with an empty value
    loadertest::CapturingStream empty;
    WriteVoiceGroup(group, empty, 0, 0);
    EXPECT_NE(empty.text.find("<V name=\"name\" value=\"\"/>"), std::string::npos);
}

TEST(VoiceGroupElement, XmlReaderChangesOnlyWhatTheListNames)
{
    VoiceGroup group;
    group.SetDefaults();
    group.name = String("kept");
    // The version entry is counted, hence 1, yet it changes no setting.
    EXPECT_EQ(ReadVoiceGroupXml(group, List({{"version", "0.60"}})), 1);
    VoiceGroup expected;
    expected.SetDefaults();
    expected.name = String("kept");
    EXPECT_TRUE(group.SameSettings(expected));

    // Entries apply in list order, so maxNumVoices becomes 12 and then 7. Case matters for the
    // word yes, so YES leaves preferReleased at 0, and mode ends at 0, the value of kill_any,
    // although another mode entry follows.
    EXPECT_EQ(ReadVoiceGroupXml(group, List({{"mode", "kill_any"},
                                             {"preferReleased", "YES"},
                                             {"maxNumVoices", "12"},
                                             {"maxNumVoices", "7"},
                                             {"mode", "kill_sometimes"},
                                             {"exclusionGroup", "0x10"},
                                             {"unknown", "1"}})),
              5);
    EXPECT_EQ(group.mode, 0);
    EXPECT_EQ(group.preferReleased, 0);
    EXPECT_EQ(group.maxNumVoices, 7);
    EXPECT_EQ(group.exclusionGroup, 0); // decimal only: "0x10" reads its leading 0
    EXPECT_STREQ(group.name.CStr(), "kept");
}

struct KillAnyCase
{
    uint16_t patchVersion;
    uint16_t mode;
};

void PrintTo(const KillAnyCase& c, std::ostream* os)
{
    *os << "version " << c.patchVersion;
}

class OlderVoiceGroupKillAny : public testing::TestWithParam<KillAnyCase>
{
};

TEST_P(OlderVoiceGroupKillAny, DependsOnThePatchVersion)
{
    VoiceGroup group;
    group.SetDefaults();
    // Starts at a mode that no case expects, so the reader must have set it. The list names
    // version 0.60 in each case, which leaves the patch version argument to decide the result.
    group.mode = 4;
    EXPECT_EQ(ReadVoiceGroup(group, List({{"mode", "kill_any"}, {"version", "0.60"}}), GetParam().patchVersion), 1);
    EXPECT_EQ(group.mode, GetParam().mode);
}

// 0x5f lies just below the boundary and reads kill_any as 1; 0x60 itself and a version with a
// higher major part, 0x100, read it as 0.
INSTANTIATE_TEST_SUITE_P(Versions, OlderVoiceGroupKillAny,
                         testing::Values(KillAnyCase{0x5f, 1}, KillAnyCase{0x60, 0}, KillAnyCase{0x100, 0}));
} // namespace
