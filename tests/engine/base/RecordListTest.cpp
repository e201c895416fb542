/*
 * Exercises a record pool that stores its records in chunks and links the taken ones in the order
 * they were taken. Resize sets the capacity, Take searches for a free record from nextFree onwards
 * and appends it, and Release unlinks it. ListedIndexes walks the links and checks them against
 * last and count. The resize tests hold the pool to one promise: a listed record keeps its address
 * and index while the capacity changes around it.
 */
#include "engine/base/RecordList.h"

#include "platform/rt/PF_Realtime.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

// Deriving from RecordTail of itself lets the links point to Item, so a walk reaches payload
// without a cast.
struct Item : RecordTail<Item>
{
    int32_t payload = 7; // a default the pool must restore
};

// Walks the list from first to last and answers the indexes, checking the
// back links on the way.
std::vector<int32_t> ListedIndexes(const RecordList<Item>& list)
{
    std::vector<int32_t> out;
    const Item* previous = nullptr;
    for (const Item* r = list.first; r != nullptr; r = r->next)
    {
        EXPECT_EQ(r->prev, previous);
        EXPECT_EQ(r->free, 0);
        out.push_back(r->index);
        previous = r;
    }
    // An empty list leaves previous null, so last must be null as well.
    EXPECT_EQ(list.last, previous);
    EXPECT_EQ(static_cast<int32_t>(out.size()), list.count);
    return out;
}

TEST(RecordList, TakeSearchesOnFromTheLastTakenAndWrapsToTheStart)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(12));
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(list.Take()->index, i);
    // Ten takes leave nextFree at 10, so the freed record 3 has to wait until 10 and 11 are gone.
    list.Release(list.At(3));
    EXPECT_EQ(list.Take()->index, 10) << "the search runs from nextFree first";
    EXPECT_EQ(list.Take()->index, 11);
    EXPECT_EQ(list.Take()->index, 3) << "only then from the start";
    EXPECT_EQ(list.Take(), nullptr) << "a full pool gives nothing";
    EXPECT_EQ(list.count, 12);
    EXPECT_EQ(ListedIndexes(list), (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3}));

    // Emptied, the list starts at record 0 whatever nextFree says; the next
    // search starts at 1.
    for (int32_t i = 0; i < 12; ++i)
        list.Release(list.At(i));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.Take()->index, 0);
    EXPECT_EQ(list.nextFree, 1);
    EXPECT_EQ(list.Take()->index, 1);
}

TEST(RecordList, ReleaseUnlinksAnyRecordAndIgnoresAFreeOne)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(5));
    for (int32_t i = 0; i < 5; ++i)
        list.Take();
    // Take sets this flag, so it is cleared here to show that Release does not.
    list.changed = false;
    list.Release(list.At(2)); // middle
    list.Release(list.At(0)); // first
    list.Release(list.At(4)); // last
    EXPECT_EQ(ListedIndexes(list), (std::vector<int32_t>{1, 3}));
    list.Release(list.At(4)); // already free: nothing changes
    EXPECT_EQ(list.count, 2);
    EXPECT_FALSE(list.changed) << "only Take marks the list changed";
    // The fifth take had already wrapped nextFree from the end of the pool to 0.
    EXPECT_EQ(list.nextFree, 0) << "release leaves nextFree alone";
    list.ReleaseAll();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.At(1)->free, 1);
    EXPECT_EQ(list.At(3)->next, nullptr);
}

TEST(RecordList, GrowingAppendsAChunkAndKeepsEveryRecordInPlace)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(32));
    std::vector<Item*> before;
    for (int32_t i = 0; i < 32; ++i)
        before.push_back(list.At(i));
    before[5]->payload = 99;
    list.Take();
    // Growth adds a second chunk of 48 records behind the first 32, so pointers into the first
    // stay valid.
    ASSERT_TRUE(list.Resize(80));
    EXPECT_EQ(list.capacity, 80);
    EXPECT_EQ(list.ChunkCount(), 2);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(list.At(i), before[i]);
    EXPECT_EQ(before[5]->payload, 99) << "existing records are not touched";
    for (int32_t i = 32; i < 80; ++i)
    {
        EXPECT_EQ(list.At(i)->index, i);
        EXPECT_EQ(list.At(i)->free, 1);
        EXPECT_EQ(list.At(i)->payload, 7);
    }
    EXPECT_EQ(list.count, 1);

    ASSERT_TRUE(list.Resize(32)); // back: the second chunk goes
    EXPECT_EQ(list.ChunkCount(), 1);
    EXPECT_EQ(list.capacity, 32);
}

TEST(RecordList, ShrinkingInsideAChunkKeepsItAndGrowingAgainReusesItsRecords)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(80));
    // Only whole chunks can go, so the chunk of 80 stays and records 50 to 79 exist beyond the
    // capacity.
    ASSERT_TRUE(list.Resize(50));
    EXPECT_EQ(list.ChunkCount(), 1);
    EXPECT_EQ(list.capacity, 50);
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_NE(list.Take(), nullptr);
    EXPECT_EQ(list.Take(), nullptr) << "records beyond the capacity are never taken";

    // Growing to 60 must not give two records the same index.
    ASSERT_TRUE(list.Resize(60));
    EXPECT_EQ(list.ChunkCount(), 1);
    std::set<int32_t> seen;
    for (Item* r = list.Take(); r != nullptr; r = list.Take())
        EXPECT_TRUE(seen.insert(r->index).second) << r->index;
    EXPECT_EQ(seen, (std::set<int32_t>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
    // 80 records already exist, so this growth adds only 20.
    ASSERT_TRUE(list.Resize(100));
    EXPECT_EQ(list.TotalRecords(), 100);
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(list.At(i)->index, i);
}

TEST(RecordList, AShrinkKeepsTheChunkOfARecordStillListed)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(16));
    ASSERT_TRUE(list.Resize(48));
    list.Take();
    Item* late = nullptr;
    // Record 40 lies in the second chunk, which holds 16 to 47, so that chunk must outlive the
    // shrink to 10.
    for (int32_t i = 1; i <= 40; ++i)
        late = list.Take();
    ASSERT_EQ(late->index, 40);
    ASSERT_TRUE(list.Resize(10));
    EXPECT_EQ(list.capacity, 10);
    EXPECT_EQ(list.ChunkCount(), 2) << "record 40 is still listed";
    EXPECT_EQ(list.At(40), late);
    for (int32_t i = 40; i >= 0; --i)
        list.Release(list.At(i));
    // With nothing listed any more, the second chunk can go.
    ASSERT_TRUE(list.Resize(8));
    EXPECT_EQ(list.ChunkCount(), 1);
}

TEST(RecordList, TakeAndReleaseAllocateNothing)
{
    RecordList<Item> list;
    ASSERT_TRUE(list.Resize(64));
    // Starts after Resize, which has to allocate, so only Take and Release run inside the scope.
    platform::RealtimeScope realtime;
    for (int32_t round = 0; round < 3; ++round)
    {
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_NE(list.Take(), nullptr);
        // Release moves first on, so reading it again each turn empties the list from the front.
        while (list.first != nullptr)
            list.Release(list.first);
    }
}

} // namespace
