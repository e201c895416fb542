/*
 * Tests a block of bytes and its 16-byte-aligned variant: result codes, contents across
 * reallocation, handing storage from one block to another, and page locking. A fixture runs the
 * basic checks twice, on system storage and on a pool. A fake memory system, installed for the
 * length of a test, fails commits on request, counts releases and locks, and lists the events in
 * order. Contents are checked with a counting byte pattern, in which a lost, shifted or
 * overwritten byte stands out. The page locking switch and the low-memory warning are global
 * state, so tests have to set them and put them back.
 */
#include "engine/base/AlignedMemoryBlock.h"
#include "engine/base/MemoryBlock.h"
#include "engine/base/MemoryPool.h"

#include "tests/engine/base/AlertRecorder.h"
#include "tests/engine/base/FakeMemorySystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Compared with the recorded alert as a whole, so a change of wording has to be made here too.
const char* const LOW_MEMORY = "WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!";

// Byte i becomes first + i modulo 256, so the pattern repeats every 256 bytes in larger blocks.
void Fill(MemoryBlock& block, uint8_t first)
{
    for (uint32_t i = 0; i < block.GetSize(); ++i)
        block.GetData()[i] = static_cast<uint8_t>(first + i);
}

// The caller names the number of bytes, since often only the front of a block is expected to carry
// the pattern; it must not exceed the block's size.
bool HoldsFill(const MemoryBlock& block, uint8_t first, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        if (block.GetData()[i] != static_cast<uint8_t>(first + i))
            return false;
    return true;
}

// Page locking switched on for one test.
class PageLocking
{
public:
    PageLocking()
    {
        // Arming belongs to the switch: an earlier test may have used up the one warning, and the
        // number of alerts would then depend on the test order.
        SetPageLockingEnabled(true);
        ArmLowMemoryWarning();
    }
    // Runs even when a failed ASSERT leaves the test early, so locking does not stay on for the
    // tests that follow.
    ~PageLocking() { SetPageLockingEnabled(false); }
};

// Runs a check once on a block without a pool and once on a block of a pool.
class MemoryBlockSources : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            block.SetPool(&pool);
    }
    // The order of these members matters. They are destroyed from the last to the first: the block
    // returns its storage to the pool, the pool its chunks to the fake, and only then is the fake
    // uninstalled and destroyed.
    FakeMemorySystem memory;
    platform::ScopedMemorySystem useMemory{memory};
    MemoryPool pool;
    MemoryBlock block;
};
} // namespace

TEST_P(MemoryBlockSources, ResultCodes)
{
    // Reallocate does not stand in for a first Allocate; on an empty block it says so and leaves
    // it empty.
    EXPECT_EQ(block.Reallocate(64, true), MemoryBlock::NOT_ALLOCATED);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.Allocate(0, true), MemoryBlock::FAILED);
    EXPECT_EQ(block.Allocate(-8, true), MemoryBlock::FAILED);
    EXPECT_FALSE(block.IsAllocated());

    ASSERT_EQ(block.Allocate(100, true), MemoryBlock::DONE);
    EXPECT_EQ(block.GetSize(), 100u);
    Fill(block, 7);
    uint8_t* data = block.GetData();
    // A second Allocate is refused even though 50 bytes would fit; pointer, size and contents stay
    // as they are.
    EXPECT_EQ(block.Allocate(50, true), MemoryBlock::ALREADY_ALLOCATED);
    EXPECT_EQ(block.GetData(), data);
    EXPECT_EQ(block.GetSize(), 100u);
    EXPECT_TRUE(HoldsFill(block, 7, 100));

    // Size 0 frees the block and counts as success, unlike Allocate(0), which fails.
    EXPECT_EQ(block.Reallocate(0, true), MemoryBlock::DONE);
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(memory.badReleases, 0);
}

TEST_P(MemoryBlockSources, ReallocateKeepsContentsAndZeroesOnlyGrowth)
{
    if (GetParam())
    {
        // Leave stale bytes in the pool where the grown block will land.
        MemoryBlock dirty;
        dirty.SetPool(&pool);
        // The 0xEE bytes stay behind in the pool when this block is destroyed at the closing
        // brace. 4096 bytes have room for both the 40-byte and the 3000-byte piece that follow.
        ASSERT_EQ(dirty.Allocate(4096, false), MemoryBlock::DONE);
        std::memset(dirty.GetData(), 0xEE, 4096);
    }
    // No zeroing asked for, as Fill writes all 40 bytes anyway.
    ASSERT_EQ(block.Allocate(40, false), MemoryBlock::DONE);
    Fill(block, 1);
    ASSERT_EQ(block.Reallocate(3000, true), MemoryBlock::DONE);
    EXPECT_EQ(block.GetSize(), 3000u);
    EXPECT_TRUE(HoldsFill(block, 1, 40));
    // Bytes 40 to 2999 were not part of the old block, so they must read zero even over stale pool
    // memory.
    for (uint32_t i = 40; i < 3000; ++i)
        ASSERT_EQ(block.GetData()[i], 0) << "byte " << i;

    // Shrinking keeps the front of the contents; the zero flag must not touch the bytes that
    // remain.
    ASSERT_EQ(block.Reallocate(10, true), MemoryBlock::DONE);
    EXPECT_EQ(block.GetSize(), 10u);
    EXPECT_TRUE(HoldsFill(block, 1, 10));
    if (GetParam())
        EXPECT_EQ(pool.Verify(), "");
}

TEST_P(MemoryBlockSources, FailedReallocateKeepsTheBlock)
{
    ASSERT_EQ(block.Allocate(64, true), MemoryBlock::DONE);
    Fill(block, 9);
    uint8_t* data = block.GetData();
    if (GetParam())
        pool.fixed = true; // no more chunks: a larger piece cannot be had
    else
        memory.failCommits = 1;
    // 2 MiB is more than a default pool chunk of 1 MiB holds, so the chunk that already serves the
    // 64 bytes cannot help out.
    EXPECT_EQ(block.Reallocate(2 * 1024 * 1024, true), MemoryBlock::FAILED);
    EXPECT_EQ(block.GetData(), data);
    EXPECT_EQ(block.GetSize(), 64u);
    EXPECT_TRUE(HoldsFill(block, 9, 64));
}

// Bool() supplies false and true; the names make a failing run readable as System or Pool.
INSTANTIATE_TEST_SUITE_P(Source, MemoryBlockSources, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Pool" : "System"; });

TEST(MemoryBlock, InjectedCommitFailure)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    MemoryBlock block;
    memory.failCommits = 1;
    EXPECT_EQ(block.Allocate(64, true), MemoryBlock::FAILED);
    EXPECT_FALSE(block.IsAllocated());
    // The injected failure is used up. Success here shows that a failed Allocate leaves the block
    // empty and ready for another try.
    EXPECT_EQ(block.Allocate(64, true), MemoryBlock::DONE);
}

TEST(MemoryBlock, TakeOverMovesStorageWithoutReleasingIt)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    MemoryBlock source, target;
    ASSERT_EQ(source.Allocate(32, true), MemoryBlock::DONE);
    ASSERT_EQ(target.Allocate(16, true), MemoryBlock::DONE);
    Fill(source, 3);
    // Remembered to prove that the storage itself changes hands and is not copied.
    uint8_t* taken = source.GetData();

    target.TakeOver(source);
    EXPECT_EQ(memory.releases, 1); // the target's own storage only
    EXPECT_FALSE(source.IsAllocated());
    EXPECT_EQ(target.GetData(), taken);
    EXPECT_EQ(target.GetSize(), 32u);
    EXPECT_TRUE(HoldsFill(target, 3, 32));
    target.TakeOver(target); // taking over itself changes nothing
    EXPECT_EQ(target.GetData(), taken);
    EXPECT_EQ(memory.badReleases, 0);
}

TEST(MemoryBlock, CopyFromCopiesTheCommonPart)
{
    MemoryBlock small, large, empty;
    ASSERT_EQ(small.Allocate(8, true), MemoryBlock::DONE);
    ASSERT_EQ(large.Allocate(20, true), MemoryBlock::DONE);
    Fill(large, 50);
    // Copies 8 bytes, the smaller of 8 and 20; the target keeps its size.
    small.CopyFrom(large);
    EXPECT_TRUE(HoldsFill(small, 50, 8));
    Fill(small, 90);
    large.CopyFrom(small);
    EXPECT_TRUE(HoldsFill(large, 90, 8));
    // Just past the copied part: still the first pattern, 50 + 8 = 58.
    EXPECT_EQ(large.GetData()[8], 58);
    empty.CopyFrom(large); // nothing to copy into
    EXPECT_FALSE(empty.IsAllocated());
}

// The constructor's argument decides whether the destructor gives the storage back.
TEST(MemoryBlock, DestructorReleasesOnlyWhenAsked)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    {
        MemoryBlock owning(true);
        ASSERT_EQ(owning.Allocate(10, true), MemoryBlock::DONE);
    }
    EXPECT_EQ(memory.releases, 1);
    {
        MemoryBlock borrowing(false);
        ASSERT_EQ(borrowing.Allocate(10, true), MemoryBlock::DONE);
    }
    // Still the one release of the first block; the second left its storage allocated.
    EXPECT_EQ(memory.releases, 1);
    EXPECT_EQ(memory.LiveCount(), 1u); // the fake returns it at its end
}

TEST(MemoryBlock, PageLockingOffOrEmptyLocksNothing)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    MemoryBlock block;
    // Set explicitly because the switch is global.
    SetPageLockingEnabled(false);
    ASSERT_EQ(block.Allocate(100, true), MemoryBlock::DONE);
    // Returns true although nothing was locked: with locking off there is nothing that could fail,
    // so callers have to ask IsLocked for the actual state.
    EXPECT_TRUE(block.LockPages());
    EXPECT_FALSE(block.IsLocked());

    PageLocking locking;
    MemoryBlock empty;
    // Locking is on from here, but a block without storage has no pages to lock, and the fake sees
    // no call.
    EXPECT_TRUE(empty.LockPages());
    EXPECT_EQ(memory.locks, 0);

    // Beyond the process's lock limit locking is off for the range: no
    // failure and no warning.
    AlertRecorder alerts;
    memory.lockResult = platform::PageLockResult::NOT_ALLOWED;
    EXPECT_TRUE(block.LockPages());
    EXPECT_FALSE(block.IsLocked());
    EXPECT_TRUE(alerts.Texts().empty());
}

TEST(MemoryBlock, FailedLocksWarnOncePerArming)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    PageLocking locking;
    AlertRecorder alerts;
    MemoryBlock a, b;
    ASSERT_EQ(a.Allocate(100, true), MemoryBlock::DONE);
    ASSERT_EQ(b.Allocate(100, true), MemoryBlock::DONE);
    memory.lockResult = platform::PageLockResult::FAILED;

    EXPECT_FALSE(a.LockPages());
    // The second failure is reported to its caller as well, but the user is not shown another box.
    EXPECT_FALSE(b.LockPages());
    // An ASSERT, because the next line reads Boxes()[0] and needs an entry there.
    ASSERT_EQ(alerts.Texts(), std::vector<std::string>{LOW_MEMORY});
    ASSERT_EQ(alerts.Boxes()[0].buttons, std::vector<platform::BoxButton>{platform::BoxButton::OK});

    ArmLowMemoryWarning(); // the next patch load
    EXPECT_FALSE(a.LockPages());
    EXPECT_EQ(alerts.Texts().size(), 2u);
    EXPECT_FALSE(a.IsLocked());
    EXPECT_EQ(a.GetSize(), 100u); // the block stays usable
}

TEST(MemoryBlock, LockedSystemStorageIsUnlockedBeforeItGoes)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    PageLocking locking;
    MemoryBlock block;
    ASSERT_EQ(block.Allocate(100, true), MemoryBlock::DONE);
    ASSERT_TRUE(block.LockPages());
    ASSERT_TRUE(block.IsLocked());

    // Cleared before each step, so the list holds the events of that one call.
    memory.events.clear();
    ASSERT_EQ(block.Reallocate(200, true), MemoryBlock::DONE);
    // The new storage is committed before the old is released, as the contents must be copied
    // across; the lock is then taken again on the new storage.
    EXPECT_EQ(memory.events, (std::vector<std::string>{"unlock", "commit", "release", "lock"}));
    EXPECT_TRUE(block.IsLocked());

    // A failed move keeps the storage locked as before.
    memory.events.clear();
    memory.failCommits = 1;
    EXPECT_EQ(block.Reallocate(400, true), MemoryBlock::FAILED);
    // No release this time: the commit failed, so the old storage stays and gets back the lock
    // that was lifted at the start.
    EXPECT_EQ(memory.events, (std::vector<std::string>{"unlock", "commit", "lock"}));
    EXPECT_TRUE(block.IsLocked());

    memory.events.clear();
    block.Free();
    EXPECT_EQ(memory.events, (std::vector<std::string>{"unlock", "release"}));
    EXPECT_EQ(memory.badReleases, 0);
}

TEST(AlignedMemoryBlock, DataLiesOnA16ByteBoundary)
{
    FakeMemorySystem memory;
    memory.misalign = true; // system storage 8 bytes past a boundary
    platform::ScopedMemorySystem use(memory);
    AlignedMemoryBlock block;
    ASSERT_EQ(block.Allocate(100, true), MemoryBlock::DONE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.GetData()) % 16, 0u);
    // Raw storage 8 bytes past a boundary needs another 8 to reach the next one.
    EXPECT_EQ(block.GetData() - block.GetRawData(), 8);
    EXPECT_EQ(block.GetSize(), 100u);
    // 100 usable bytes plus 16 spare. The shift is at most 15, so the usable part always fits;
    // here it ends at 8 + 100 = 108.
    EXPECT_EQ(block.GetRawSize(), 116u);
    EXPECT_TRUE(block.IsAllocated());
    std::memset(block.GetData(), 0x11, 100); // the whole usable part is ours
    block.Free();
    EXPECT_FALSE(block.IsAllocated());
    EXPECT_EQ(block.GetData(), nullptr);
    EXPECT_EQ(memory.badReleases, 0);

    // From a pool: exactly the requested size, already aligned.
    MemoryPool pool;
    // Declared after the pool, so it is destroyed first and can still return its storage.
    AlignedMemoryBlock pooled;
    pooled.SetPool(&pool);
    ASSERT_EQ(pooled.Allocate(100, true), MemoryBlock::DONE);
    // Pool memory starts on a boundary already, so there is no shift and no spare is added.
    EXPECT_EQ(pooled.GetData(), pooled.GetRawData());
    EXPECT_EQ(pooled.GetRawSize(), 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pooled.GetData()) % 16, 0u);
}

TEST(AlignedMemoryBlock, ReallocateTakeOverAndCopies)
{
    AlignedMemoryBlock a, b;
    ASSERT_EQ(a.Allocate(64, true), MemoryBlock::DONE);
    Fill(a, 20);
    // The shift to the boundary can differ in the new storage, so the contents have to follow the
    // aligned address and not the raw one.
    ASSERT_EQ(a.Reallocate(256, true), MemoryBlock::DONE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.GetData()) % 16, 0u);
    EXPECT_EQ(a.GetSize(), 256u);
    EXPECT_TRUE(HoldsFill(a, 20, 64));
    EXPECT_EQ(a.GetData()[64], 0);

    ASSERT_EQ(b.Allocate(32, true), MemoryBlock::DONE);
    // Copies the 32 bytes that both blocks have, from aligned start to aligned start.
    b.CopyFromAligned(a);
    EXPECT_TRUE(HoldsFill(b, 20, 32));
    MemoryBlock plain;
    ASSERT_EQ(plain.Allocate(8, true), MemoryBlock::DONE);
    Fill(plain, 200);
    b.CopyFrom(plain);
    EXPECT_TRUE(HoldsFill(b, 200, 8));
    // The plain block overwrote bytes 0 to 7 only; byte 8 keeps 20 + 8 = 28.
    EXPECT_EQ(b.GetData()[8], 28);

    uint8_t* aligned = a.GetData();
    b.TakeOver(a);
    EXPECT_FALSE(a.IsAllocated());
    EXPECT_EQ(a.GetRawData(), nullptr);
    // The aligned address comes across unchanged, so the shift has to move together with the raw
    // storage.
    EXPECT_EQ(b.GetData(), aligned);
    EXPECT_EQ(b.GetSize(), 256u);
}
