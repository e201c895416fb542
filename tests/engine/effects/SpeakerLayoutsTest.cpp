/*
 * Checks the built-in table of speaker layouts and the setup that layouts are loaded into. Loading
 * looks a layout up by id, copies its speakers over the first records and sets the count; an
 * unknown id leaves the setup alone. Because records past the count are not cleared, readers have
 * to go by the count. The last tests cover the role labels and the limits on counts and indices
 * that come from outside.
 */
#include "engine/effects/SpeakerLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// A setup whose every record and count are recognisable.
SpeakerSetup MarkedSetup()
{
    SpeakerSetup setup;
    // The x value differs from record to record, so a record that was overwritten or moved shows
    // up in a comparison.
    for (int32_t i = 0; i < SpeakerSetup::CAPACITY; ++i)
        setup.speakers[i] = Speaker{0.01f * static_cast<float>(i), 0.5f, 19};
    setup.count = 11;
    return setup;
}

} // namespace

TEST(SpeakerLayouts, LoadingALayoutCopiesItsSpeakers)
{
    SpeakerSetup setup;
    setup.LoadLayout(0);
    ASSERT_EQ(setup.count, 2);
    EXPECT_EQ(setup.speakers[0], (Speaker{0.5f, 0.0f, 4}));
    EXPECT_STREQ(GetSpeakerLabel(setup.speakers[0].role), "C");
    EXPECT_EQ(setup.speakers[1], (Speaker{0.0f, 0.0f, SPEAKER_ROLE_LF}));

    setup.LoadLayout(16);
    ASSERT_EQ(setup.count, 6);
    const char* expected[] = {"L", "R", "LS", "RS", "C", "LF"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(GetSpeakerLabel(setup.speakers[i].role), expected[i]) << i;
    EXPECT_EQ(setup.speakers[3], (Speaker{1.0f, 1.0f, 7}));
}

// The id 42 is the first one past the table. Comparing whole setups shows that neither the count
// nor a record was touched.
TEST(SpeakerLayouts, UnknownIdsChangeNothing)
{
    for (int32_t id : {42, 100, -1, 1 << 30})
    {
        SpeakerSetup setup = MarkedSetup();
        setup.LoadLayout(id);
        EXPECT_EQ(setup, MarkedSetup()) << "id " << id;
    }
}

TEST(SpeakerLayouts, ASmallerLayoutKeepsTheRecordsBeyondItsCount)
{
    SpeakerSetup setup = MarkedSetup();
    setup.LoadLayout(41); // 16 speakers
    setup.LoadLayout(1);  // 2 speakers
    EXPECT_EQ(setup.count, 2);
    EXPECT_EQ(setup.speakers[0], (Speaker{0.25f, 0.0f, 2}));
    EXPECT_EQ(setup.speakers[2], GetSpeakerLayout(41)->speakers[2]) << "ignored, but left as it was";
}

TEST(SpeakerLayouts, TableHoldsFortyTwoPlausibleLayouts)
{
    int32_t lfCount35 = 0;
    for (int32_t id = 0; id < SPEAKER_LAYOUT_COUNT; ++id)
    {
        const SpeakerLayout* layout = GetSpeakerLayout(id);
        // A fatal check, because the lines below read through the pointer. The name is checked the
        // same way before a std::string is built from it, which must not happen with null.
        ASSERT_NE(layout, nullptr) << id;
        // A layout's position in the table has to equal its id, since lookups go by id.
        EXPECT_EQ(layout->id, id);
        ASSERT_NE(layout->name, nullptr);
        for (int32_t k = 0; k < layout->count; ++k)
        {
            const Speaker& s = layout->speakers[k];
            SCOPED_TRACE(std::string(layout->name) + " speaker " + std::to_string(k));
            EXPECT_GE(s.x, 0.0f);
            EXPECT_LE(s.x, 1.0f);
            EXPECT_GE(s.y, 0.0f);
            EXPECT_LE(s.y, 1.0f);
            EXPECT_STRNE(GetSpeakerLabel(s.role), "?");
            if (s.role == SPEAKER_ROLE_LF)
            {
                EXPECT_EQ(s.x, 0.0f) << "every LF speaker sits at (0, 0)";
                EXPECT_EQ(s.y, 0.0f);
                if (id == 35)
                    ++lfCount35;
            }
        }
    }
    EXPECT_EQ(lfCount35, 2) << "\"10.2 surround th\" has two LF speakers";
    EXPECT_EQ(GetSpeakerLayout(42), nullptr);
    EXPECT_EQ(GetSpeakerLayout(-1), nullptr);

    struct Named
    {
        int32_t id;
        const char* name;
        int32_t count;
    };
    for (const Named& n : {Named{0, "1.1", 2}, Named{16, "5.1 cinema", 6}, Named{27, "7.0 hepta", 7},
                           Named{35, "10.2 surround th", 12}, Named{41, "16.0 theater surround", 16}})
    {
        EXPECT_STREQ(GetSpeakerLayout(n.id)->name, n.name);
        EXPECT_EQ(GetSpeakerLayout(n.id)->count, n.count);
    }
}

// Roles count from 1, so role 1 is labels[0], "LF", and role 19 is labels[18], "C3". The values 0
// and 20 sit just outside and give "?", not a null pointer.
TEST(SpeakerLayouts, LabelsByRole)
{
    const char* labels[] = {"LF", "L",  "R",  "C",  "S",  "LS", "RS", "CS", "L2", "R2",
                            "L3", "R3", "LC", "RC", "LH", "RH", "CC", "C2", "C3"};
    for (int32_t role = 1; role <= 19; ++role)
        EXPECT_STREQ(GetSpeakerLabel(role), labels[role - 1]) << role;
    for (int32_t role : {0, 20, -1, 255})
        EXPECT_STREQ(GetSpeakerLabel(role), "?") << role;
}

TEST(SpeakerLayouts, CountsFromPatchesAreLimited)
{
    SpeakerSetup setup;
    setup.count = 1000;
    EXPECT_EQ(setup.CountInUse(), 16);
    setup.count = -4;
    EXPECT_EQ(setup.CountInUse(), 0);
    // The index is checked against the capacity and not the count: the count is still -4 here, yet
    // index 15 yields the last record.
    EXPECT_EQ(setup.At(16), nullptr);
    EXPECT_EQ(setup.At(-1), nullptr);
    EXPECT_EQ(setup.At(15), &setup.speakers[15]);
}
