#include "seq/src/SeqXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Makes, prints and parses back a small document; the first failure's step.
std::string RoundTrip()
{
    SeqXmlDocument document;
    if (!document.Create("SEQ"))
        return "create";
    SeqXmlCursor cursor = document.Root();
    if (!cursor.AddChild("OBJ", nullptr, true) || !cursor.SetAttribute("NAME", std::string("Grüße")))
        return "edit";
    std::string text;
    if (!document.Print(text))
        return "print";
    SeqXmlDocument parsed;
    std::string error;
    if (!parsed.Parse(text.data(), text.size(), &error))
        return "parse: " + error;
    SeqXmlCursor read = parsed.Root();
    SeqXmlText name;
    if (!read.FirstChildElement() || !read.GetAttribute("NAME", name) || name.ToString() != "Grüße")
        return "read back";
    return "ok";
}
} // namespace

// The library sets itself up at the first document made under a start, stays
// up while any start holds, stops with the last one and comes up again under
// a later start; without a start documents fail instead of reaching a library
// that is not there.
TEST(SeqXml, TheLibraryServesDocumentsExactlyWhileAStartHolds)
{
    {
        SeqXmlDocument document;
        EXPECT_FALSE(document.Create("SEQ"));
        std::string error;
        EXPECT_FALSE(document.Parse("<SEQ/>", 6, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(document.IsOpen());
    }
    {
        SeqXmlScope outer;
        ASSERT_TRUE(outer.IsStarted());
        {
            SeqXmlScope inner;
            EXPECT_EQ(RoundTrip(), "ok");
        }
        // The inner start's end leaves the library up for the outer one.
        EXPECT_EQ(RoundTrip(), "ok");
    }
    {
        SeqXmlDocument document;
        EXPECT_FALSE(document.Create("SEQ"));
    }
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        SeqXmlScope again;
        EXPECT_EQ(RoundTrip(), "ok");
    }
    // A start that never made a document stops cleanly.
    EXPECT_TRUE(SeqXmlStart());
    SeqXmlStop();
}
