/*
 * Looks up resources by module, type and number, and checks that a table registered for one scope
 * hides the linked entry only that long.
 */
#include "platform/resources/PF_Resources.h"

#include <gtest/gtest.h>

#include <string>

TEST(PF_Resources, FilesLinkedByTheBuildAreFoundByTypeAndId)
{
    const unsigned char* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(platform::FindResource(platform::CurrentModule(), "txt", 5, data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "Quaverly resource\n");
    // An empty resource is still found; the return value, not the size, tells whether it exists.
    ASSERT_TRUE(platform::FindResource(platform::CurrentModule(), "BIN", 6, data, size));
    EXPECT_EQ(size, 0u);
    // Number 6 exists as BIN only, so the type is part of the key.
    EXPECT_FALSE(platform::FindResource(platform::CurrentModule(), "TXT", 6, data, size));
    EXPECT_FALSE(platform::FindResource(nullptr, "TXT", 5, data, size));
}

TEST(PF_Resources, LaterRegistrationHidesEarlierUntilRemoved)
{
    static const unsigned char other[] = {'x'};
    static const platform::ResourceEntry table[] = {{"TXT", 5, other, 1}};
    const unsigned char* data = nullptr;
    size_t size = 0;
    {
        platform::ResourceRegistrar registrar(platform::CurrentModule(), table, 1);
        ASSERT_TRUE(platform::FindResource(platform::CurrentModule(), "TXT", 5, data, size));
        EXPECT_EQ(size, 1u);
    }
    ASSERT_TRUE(platform::FindResource(platform::CurrentModule(), "TXT", 5, data, size));
    // The linked text is back: 17 characters and a newline.
    EXPECT_EQ(size, 18u);
}
