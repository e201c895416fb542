/*
 * Tests an array of elements kept in a memory block, in both of its modes: with a minimum capacity
 * set, the storage doubles and halves; without one, it holds exactly the elements. Constructor,
 * destructor and zero fill are watched through an element type with a live counter that all tests
 * share, so each test has to end with every element destroyed or the next counts are off. Elements
 * are numbered before a change and read back after it to show which ones stayed and in what order.
 * Other tests put a failing system or a pool under the array.
 */
#include "engine/base/MemoryBlockArray.h"
#include "engine/base/MemoryPool.h"

#include "tests/engine/base/FakeMemorySystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// An element that shows how it was made: zero is the storage's fill, -1 the
// constructor's; destructions are counted.
struct Tracked
{
    // The constructor's initializer list leaves this field out, so a test reads here what the
    // storage held before the element was made.
    int32_t fromStorage;
    int32_t fromConstructor;
    int32_t value;

    Tracked() : fromConstructor(-1) { ++live; }
    ~Tracked() { --live; }

    // Signed, so one destruction too many shows as -1.
    static inline int live = 0;
};

std::vector<int32_t> Values(const MemoryBlockArray<Tracked>& array)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        values.push_back(array.At(i)->value);
    return values;
}

// Gives each element its index as value, so that a gap in the sequence later names the element
// that was removed.
void Number(MemoryBlockArray<Tracked>& array)
{
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        array.At(i)->value = static_cast<int32_t>(i);
}
} // namespace

TEST(MemoryBlockArray, GrowthModeDoublesAndHalvesAboveItsFloor)
{
    {
        MemoryBlockArray<Tracked> array;
        array.SetMinimumCapacity(16);
        // 17 is one above the floor of 16, which takes a single doubling to 32.
        ASSERT_EQ(array.Resize(17), MemoryBlock::DONE);
        EXPECT_EQ(array.GetCount(), 17u);
        EXPECT_EQ(array.GetCapacity(), 32);
        // In this mode the byte size follows the capacity and not the count: 32 elements of 12
        // bytes are 384, though 17 exist.
        EXPECT_EQ(array.GetSize(), 32u * sizeof(Tracked));
        EXPECT_EQ(Tracked::live, 17);
        for (uint32_t i = 0; i < 17; ++i)
        {
            EXPECT_EQ(array.At(i)->fromStorage, 0);
            EXPECT_EQ(array.At(i)->fromConstructor, -1);
        }
        Number(array);

        ASSERT_EQ(array.RemoveAt(3), MemoryBlock::DONE); // 16 left: half of 32
        EXPECT_EQ(array.GetCapacity(), 16);
        EXPECT_EQ(Tracked::live, 16);
        // Only 3 is gone; 4 to 16 each moved down one place.
        std::vector<int32_t> expected = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        EXPECT_EQ(Values(array), expected);

        ASSERT_EQ(array.Resize(3), MemoryBlock::DONE); // never below the floor
        EXPECT_EQ(array.GetCapacity(), 16);
        EXPECT_EQ(Tracked::live, 3);
        // From 16 the capacity has to double twice, over 32 to 64, before 40 elements fit.
        ASSERT_EQ(array.Resize(40), MemoryBlock::DONE);
        EXPECT_EQ(array.GetCapacity(), 64);
        // The 37 new elements have no value assigned yet, so the list is cut to the three numbered
        // ones before comparing.
        std::vector<int32_t> kept = Values(array);
        kept.resize(3);
        EXPECT_EQ(kept, (std::vector<int32_t>{0, 1, 2}));
        for (uint32_t i = 3; i < 40; ++i) // places that held removed elements come back clean
            ASSERT_EQ(array.At(i)->fromStorage, 0) << i;

        // The storage goes, but the floor stays in force: the capacity reads 16 although nothing
        // is allocated.
        array.RemoveAll();
        EXPECT_EQ(array.GetCount(), 0u);
        EXPECT_EQ(array.GetCapacity(), 16);
        EXPECT_FALSE(array.IsAllocated());
        EXPECT_EQ(Tracked::live, 0);
        // Leaves five live elements for the destructor at the closing brace.
        ASSERT_EQ(array.Resize(5), MemoryBlock::DONE);
    }
    EXPECT_EQ(Tracked::live, 0); // the destructor destroyed the last five
}

// An array emptied element by element has to stay able to grow; a capacity that had sunk to 0
// would stay 0 however often it doubled.
TEST(MemoryBlockArray, EmptiedGrowthArrayGrowsAgain)
{
    MemoryBlockArray<Tracked> array;
    array.SetMinimumCapacity(16);
    ASSERT_EQ(array.Resize(1), MemoryBlock::DONE);
    ASSERT_EQ(array.RemoveAt(0), MemoryBlock::DONE);
    EXPECT_EQ(array.GetCount(), 0u);
    ASSERT_EQ(array.Resize(2), MemoryBlock::DONE);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(Tracked::live, 2);
    array.RemoveAll();
}

// Without a minimum capacity the byte size is always count x 4 here: 5 give 20, 7 give 28, 6 give
// 24 and 2 give 8.
TEST(MemoryBlockArray, ExactModeHoldsExactlyTheElements)
{
    MemoryBlockArray<int32_t> array;
    // -1 stands for "no minimum capacity set", which is why the capacity is signed.
    EXPECT_EQ(array.GetCapacity(), -1);
    ASSERT_EQ(array.AllocateElements(5), MemoryBlock::DONE);
    EXPECT_EQ(array.GetSize(), 20u);
    for (uint32_t i = 0; i < 5; ++i)
        *array.At(i) = static_cast<int32_t>(10 * i);
    ASSERT_EQ(array.Resize(7), MemoryBlock::DONE);
    EXPECT_EQ(array.GetSize(), 28u);
    EXPECT_EQ(*array.At(6), 0);
    ASSERT_EQ(array.RemoveAt(0), MemoryBlock::DONE);
    EXPECT_EQ(array.GetCount(), 6u);
    EXPECT_EQ(array.GetSize(), 24u);
    // 0, 10, 20, 30, 40, 0, 0 has become 10, 20, 30, 40, 0, 0, so 40 moved from index 4 to 3.
    EXPECT_EQ(*array.At(0), 10);
    EXPECT_EQ(*array.At(3), 40);
    ASSERT_EQ(array.Resize(2), MemoryBlock::DONE);
    EXPECT_EQ(array.GetSize(), 8u);
    ASSERT_EQ(array.Resize(0), MemoryBlock::DONE);
    EXPECT_FALSE(array.IsAllocated());
    EXPECT_EQ(array.GetCount(), 0u);

    // Removing the last element frees the storage.
    ASSERT_EQ(array.Resize(1), MemoryBlock::DONE);
    ASSERT_EQ(array.RemoveAt(0), MemoryBlock::DONE);
    EXPECT_FALSE(array.IsAllocated());
}

TEST(MemoryBlockArray, FailuresLeaveTheArrayAsItWas)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    for (bool growth : {true, false})
    {
        MemoryBlockArray<Tracked> array;
        if (growth)
            array.SetMinimumCapacity(4);
        ASSERT_EQ(array.Resize(3), MemoryBlock::DONE);
        Number(array);
        // Makes the next commit fail. Nine elements exceed both the floor of 4 and the exact size
        // of 3, so either mode has to ask for new storage.
        memory.failCommits = 1;
        EXPECT_EQ(array.Resize(9), MemoryBlock::FAILED);
        EXPECT_EQ(Values(array), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(Tracked::live, 3);

        // With three elements the last valid index is 2. The refusal has to come before any
        // destructor runs, as the live count shows.
        EXPECT_EQ(array.RemoveAt(3), MemoryBlock::FAILED); // out of range
        EXPECT_EQ(Tracked::live, 3);

        // The byte-size operations of the base are not for arrays.
        MemoryBlock& base = array;
        // A size in bytes need not be whole elements: 1000 is not a multiple of 12, and the count
        // would no longer match the storage.
        EXPECT_EQ(base.Reallocate(1000, true), MemoryBlock::FAILED);
        EXPECT_EQ(array.GetCount(), 3u);
        // Empties the array first, so that the refusal below cannot come from storage that is
        // already there.
        array.RemoveAll();
        EXPECT_EQ(base.Allocate(64, true), MemoryBlock::FAILED);
        EXPECT_FALSE(array.IsAllocated());
    }
    EXPECT_EQ(memory.badReleases, 0);
}

TEST(MemoryBlockArray, ElementsFromAPool)
{
    // Declared outside the inner scope because the array gives its storage back to the pool when
    // it is destroyed.
    MemoryPool pool;
    {
        MemoryBlockArray<Tracked> array;
        array.SetPool(&pool);
        array.SetMinimumCapacity(16);
        // Nine sizes, 1, 38, 75 and so on up to 297, carry the array through several moves within
        // the pool.
        for (uint32_t n = 1; n <= 300; n += 37)
        {
            ASSERT_EQ(array.Resize(n), MemoryBlock::DONE);
            EXPECT_EQ(pool.Verify(), "");
        }
        EXPECT_EQ(Tracked::live, 297); // the last size: 1 + 8 x 37
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(pool.Verify(), "");
}
