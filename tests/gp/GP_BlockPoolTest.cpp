/*
 * Checks how the block pool sizes, grows and shrinks its chunks, and that the blocks it hands out
 * are distinct, aligned and undisturbed by their neighbours. The tests drive a subclass that
 * passes chunk requests on to the real pool and notes the block count of each, so growth can be
 * compared with a plain list of numbers. A pool goes through Init, then Alloc and Free, then
 * ReleaseAll, after which Init may be called again. The last test covers the variant that carries
 * its own lock.
 */
#include "gp/src/Common/GP_BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
// A heap pool that records its chunks, so tests see how it grows and shrinks.
class RecordingPool : public GP_BlockPool
{
public:
    // Releasing here, not in the base destructor, matters: by then virtual calls would no longer
    // reach this FreeChunk, and the records it writes to would be gone.
    ~RecordingPool() override { ReleaseAll(); }

    std::vector<int32_t> allocatedCounts; // blocks per chunk, in order of allocation
    std::vector<int32_t> freedCounts;
    // Maps each chunk to the bytes asked for it. FreeChunk gets only the pointer, so it finds the
    // size here.
    std::map<void*, size_t> live;
    // While set, chunk requests fail as if memory had run out, and nothing is recorded.
    bool refuse = false;

    // Works back from a chunk's bytes to its blocks by taking off the header and, for the 32-byte
    // prefix, the room for alignment. With a stride of 56, 2240 bytes after the header are 40
    // blocks.
    int32_t CountOf(size_t bytes) const
    {
        size_t extra = (PrefixBytes() == 32) ? 32 - alignof(std::max_align_t) : 0;
        return static_cast<int32_t>((bytes - ChunkHeaderBytes() - extra) / Stride());
    }

protected:
    void* AllocChunk(size_t bytes) override
    {
        if (refuse)
            return nullptr;
        void* p = GP_BlockPool::AllocChunk(bytes);
        live[p] = bytes;
        allocatedCounts.push_back(CountOf(bytes));
        return p;
    }
    void FreeChunk(void* chunk) noexcept override
    {
        // The size has to be looked up before the entry is erased, since operator[] would then
        // insert a size of 0.
        freedCounts.push_back(CountOf(live[chunk]));
        live.erase(chunk);
        GP_BlockPool::FreeChunk(chunk);
    }
};

// The lock-block pool's settings on x86_64: a 48-byte lock block plus an
// 8-byte prefix gives a stride of 56, so a 20480-byte chunk limit allows 365
// blocks per chunk.
constexpr int32_t LOCK_BLOCK_BYTES = 48;
} // namespace

TEST(GP_BlockPool, LockBlockSettingsDoubleUpToTheLimit)
{
    RecordingPool pool;
    ASSERT_TRUE(pool.Init(LOCK_BLOCK_BYTES, 40, 20480, 0));
    EXPECT_EQ(pool.Stride(), 56);
    EXPECT_EQ(pool.ChunkBlockLimit(), 365);
    std::vector<void*> blocks;
    // Chunks double from 40 to 320. The next would be 640, which the limit cuts to 365, and the
    // one extra block forces a sixth chunk of the same size.
    for (int i = 0; i < 40 + 80 + 160 + 320 + 365 + 1; ++i)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.allocatedCounts, (std::vector<int32_t>{40, 80, 160, 320, 365, 365}));
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void* b : blocks)
        pool.Free(b);
    // Every chunk but the first went back.
    EXPECT_EQ(pool.freedCounts.size(), 5u);
    EXPECT_EQ(pool.live.size(), 1u);
}

TEST(GP_BlockPool, FreeingTheSecondChunkKeepsTheFirstAndReusesTheReleasedSize)
{
    RecordingPool pool;
    pool.Init(LOCK_BLOCK_BYTES, 40, 20480, 0);
    std::vector<void*> blocks;
    // One block more than the first chunk holds, so that a second chunk of 80 opens for it.
    for (int i = 0; i < 41; ++i)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.allocatedCounts, (std::vector<int32_t>{40, 80}));
    for (void* b : blocks)
        pool.Free(b);
    // The first chunk empties first but is kept. The second goes back when its only block, the
    // last in the list, is freed.
    EXPECT_EQ(pool.freedCounts, (std::vector<int32_t>{80}));
    EXPECT_EQ(pool.live.size(), 1u);
    // The released chunk was the largest: the next one has its size, not twice it.
    blocks.clear();
    for (int i = 0; i < 41; ++i)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.allocatedCounts, (std::vector<int32_t>{40, 80, 80}));
    for (void* b : blocks)
        pool.Free(b);
}

TEST(GP_BlockPool, PayloadsDoNotOverlap)
{
    RecordingPool pool;
    // A first chunk of 3 blocks makes the 50 blocks span more than one chunk.
    pool.Init(24, 3, 0, 0);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 50; ++i)
    {
        auto* p = static_cast<unsigned char*>(pool.Alloc());
        // Each block is filled to its last byte with its own index, so a write from a neighbour
        // shows up as a wrong value.
        std::memset(p, i, 24);
        blocks.push_back(p);
    }
    // Free every other block, allocate again, and check nothing was overwritten.
    for (size_t i = 0; i < blocks.size(); i += 2)
        pool.Free(blocks[i]);
    // Takes back as many blocks as were freed. The test writes nothing to them, so a changed byte
    // in the odd blocks could only come from the pool's own bookkeeping.
    std::vector<unsigned char*> again;
    for (int i = 0; i < 25; ++i)
        again.push_back(static_cast<unsigned char*>(pool.Alloc()));
    for (size_t i = 1; i < blocks.size(); i += 2)
        for (int k = 0; k < 24; ++k)
            ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i));
    for (auto* p : again)
        pool.Free(p);
    for (size_t i = 1; i < blocks.size(); i += 2)
        pool.Free(blocks[i]);
}

TEST(GP_BlockPool, SingleChunkPoolThrowsBadAllocationWhenFull)
{
    RecordingPool pool;
    // With SINGLE_CHUNK the pool may not grow, so the 40 blocks of the first chunk are all there
    // is.
    pool.Init(LOCK_BLOCK_BYTES, 40, 20480, GP_BlockPoolBase::SINGLE_CHUNK);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(pool.Alloc());
    try
    {
        pool.Alloc();
        FAIL() << "the 41st block must not be handed out";
    }
    catch (const std::bad_alloc& e)
    {
        // The reference keeps the what() of the type actually thrown, whose text is part of what
        // is checked.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    pool.Free(blocks.back());
    // The new block replaces the freed pointer in the list, so the loop below frees each block
    // once.
    EXPECT_NO_THROW(blocks.back() = pool.Alloc()); // room again after a free
    for (void* b : blocks)
        pool.Free(b);
}

TEST(GP_BlockPool, StridesAndAlignment)
{
    struct Case
    {
        int32_t blockBytes;
        uint32_t flags;
        int32_t stride;
    };
    // The stride is prefix plus block, rounded up to the alignment. With the 8-byte prefix, 9 + 8
    // = 17 becomes 24, while 8 + 8 stays 16. With ALIGN_32 the prefix is 32, so 33 + 32 = 65
    // becomes 96.
    const Case cases[] = {{1, 0, 16}, {0, 0, 8}, {8, 0, 16}, {9, 0, 24}, {1, GP_BlockPoolBase::ALIGN_32, 64},
                          {32, GP_BlockPoolBase::ALIGN_32, 64}, {33, GP_BlockPoolBase::ALIGN_32, 96}};
    for (const Case& c : cases)
    {
        RecordingPool pool;
        pool.Init(c.blockBytes, 5, 0, c.flags);
        EXPECT_EQ(pool.Stride(), c.stride) << "block " << c.blockBytes << " flags " << c.flags;
        std::vector<void*> blocks;
        // Twelve blocks outgrow the first chunk of 5, so alignment is checked in a later chunk
        // too.
        for (int i = 0; i < 12; ++i)
        {
            blocks.push_back(pool.Alloc());
            if (c.flags & GP_BlockPoolBase::ALIGN_32)
                EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 32, 0u);
            else
                EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % alignof(void*), 0u);
        }
        for (void* b : blocks)
            pool.Free(b);
    }
}

TEST(GP_BlockPool, LimitBelowOneBlockStillAllowsOneBlockPerChunk)
{
    RecordingPool pool;
    // The stride of 608 exceeds the limit of 500, so the limit is raised to one block. It doesn't
    // cut the first chunk, which keeps its 4 blocks; the other three get a chunk each.
    pool.Init(600, 4, 500, 0);
    EXPECT_EQ(pool.ChunkBlockLimit(), 1);
    std::vector<void*> blocks;
    for (int i = 0; i < 7; ++i)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.allocatedCounts, (std::vector<int32_t>{4, 1, 1, 1}));
    for (void* b : blocks)
        pool.Free(b);
}

TEST(GP_BlockPool, PoolWithoutFirstChunkGrowsAtFirstAlloc)
{
    RecordingPool pool;
    pool.refuse = true;
    // Init succeeds although its chunk was refused; the failure surfaces only at Alloc.
    ASSERT_TRUE(pool.Init(16, 10, 0, 0));
    EXPECT_TRUE(pool.allocatedCounts.empty());
    EXPECT_THROW(pool.Alloc(), std::bad_alloc);
    pool.refuse = false;
    void* p = pool.Alloc();
    EXPECT_NE(p, nullptr);
    // The failed tries didn't advance the growth: the first chunk obtained has the 10 blocks given
    // to Init.
    EXPECT_EQ(pool.allocatedCounts, (std::vector<int32_t>{10}));
    pool.Free(p);
}

TEST(GP_BlockPool, NullFreeAndReleaseOfAnIdlePoolDoNothing)
{
    RecordingPool pool;
    pool.ReleaseAll();
    EXPECT_FALSE(pool.IsInitialised());
    pool.Init(16, 4, 0, 0);
    pool.Free(nullptr);
    void* a = pool.Alloc();
    (void)a;
    pool.ReleaseAll(); // frees the chunk with its handed-out block
    EXPECT_TRUE(pool.live.empty());
    EXPECT_FALSE(pool.IsInitialised());
    EXPECT_TRUE(pool.Init(16, 4, 0, 0)); // may start again
}

TEST(GP_LockedBlockPool, InitMakesTheLockAndDestroyRemovesIt)
{
    GP_LockedBlockPool pool;
    ASSERT_TRUE(pool.Init(32, 8, 0, 0));
    EXPECT_TRUE(pool.lock.initialised);
    // The caller holds the pool's lock around Alloc and Free, and leaves it before Destroy takes
    // it away.
    pool.lock.lock.Enter();
    void* p = pool.Alloc();
    pool.Free(p);
    pool.lock.lock.Leave();
    pool.Destroy();
    EXPECT_FALSE(pool.lock.initialised);
    EXPECT_FALSE(pool.IsInitialised());
}
