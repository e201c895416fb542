/*
 * Checks that a value list keeps its pairs in order through Append and Join, and that a very long
 * one can be freed. The list is a chain of nodes closed by an empty one, which Nodes counts and
 * Count does not.
 */
#include "engine/patchxml/LegacyValueList.h"

#include "tests/engine/patchxml/LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::unique_ptr<LegacyValuePair> Pair(const char* name, const char* value)
{
    auto pair = std::make_unique<LegacyValuePair>();
    pair->name = String(name);
    pair->value = String(value);
    return pair;
}

size_t Nodes(const LegacyValueList& list)
{
    size_t nodes = 0;
    for (const LegacyValueList* node = &list; node != nullptr; node = node->Next())
        ++nodes;
    return nodes;
}
} // namespace

TEST(LegacyValueList, KeepsOrderAcrossAppendAndJoinWithOneEmptyNodeAtTheEnd)
{
    auto first = std::make_unique<LegacyValueList>();
    EXPECT_TRUE(first->IsEmpty());
    EXPECT_EQ(Nodes(*first), 1u);
    first->Append(Pair("a", "1"));
    // A null pair or a null list adds nothing, and neither does joining an empty list.
    first->Append(nullptr);
    first->Append(Pair("b", "2"));

    auto second = std::make_unique<LegacyValueList>();
    second->Append(Pair("c", "3"));
    second->Append(Pair("d", "4"));
    first->Join(std::move(second));
    first->Join(nullptr);
    first->Join(std::make_unique<LegacyValueList>());
    first->Append(Pair("e", "5")); // appends behind the joined pairs

    EXPECT_EQ(legacytest::Describe(first.get()), "{a=1 b=2 c=3 d=4 e=5}");
    EXPECT_EQ(first->Count(), 5);
    // Five pairs and one empty node: the joined lists leave no empty node of their own in the
    // chain.
    EXPECT_EQ(Nodes(*first), 6u);
}

TEST(LegacyValueList, AListOfAnyLengthIsFreedWithoutRecursion)
{
    auto list = std::make_unique<LegacyValueList>();
    for (int i = 0; i < 300000; ++i)
        list->Append(Pair("k", "v"));
    EXPECT_EQ(list->Count(), 300000);
    list.reset(); // a recursive teardown of this many nodes would overflow the stack
}
