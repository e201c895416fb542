/*
 * Tests a pool that cuts 16-byte-aligned blocks out of larger chunks: the size arithmetic, when a
 * chunk is added or dropped, alerts on failure, zeroing, use from several threads, and faulting in
 * of pages. Tests set the pool's options, such as a small chunk size, before the first allocation,
 * so that the limits are reached with few calls. Many of them call Verify after a run of
 * operations to check the heap itself besides its answers. Where system calls matter, a fake
 * memory system takes their place and must outlive the pool, which gives its chunks back when
 * destroyed.
 */
#include "engine/base/MemoryBlock.h"
#include "engine/base/MemoryPool.h"

#include "tests/engine/base/AlertRecorder.h"
#include "tests/engine/base/FakeMemorySystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Compared with the recorded alert as a whole, line break included.
const char* const PANIC =
    "PANIC: could not allocate enough memory.\nApplication is likely to become unstable";

// Reads the requested size that the pool keeps in the last four bytes of a block's payload. With 2
// units that is offset 28. The units are payload only, without the header.
int32_t StoredSize(const uint8_t* p, uint32_t units)
{
    int32_t stored;
    std::memcpy(&stored, p + units * 16 - 4, 4);
    return stored;
}
} // namespace

TEST(MemoryPool, AllocationsReserveWholeUnitsWithTheirSize)
{
    MemoryPool pool;
    struct Case
    {
        int32_t bytes;
        uint32_t units; // payload units; the block adds its 16-byte header
    };
    // The payload is the request plus 4 bytes for the size, rounded up to 16. 12 + 4 fills one
    // unit exactly, 13 + 4 = 17 needs two, 28 + 4 fills two, 29 + 4 needs three, and 1004 needs
    // 63. The cases sit on both sides of each step.
    for (Case c : {Case{1, 1}, Case{12, 1}, Case{13, 2}, Case{28, 2}, Case{29, 3}, Case{1000, 63}})
    {
        uint8_t* a = pool.Allocate(c.bytes);
        uint8_t* b = pool.Allocate(c.bytes);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        // Two equal blocks taken in a row lie side by side, so their distance is the payload plus
        // one header unit: 48 bytes for a 13-byte request.
        EXPECT_EQ(b - a, int64_t(c.units + 1) * 16) << c.bytes << " bytes";
        EXPECT_EQ(StoredSize(a, c.units), c.bytes);
    }
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    // One standard chunk of 1 MiB; all twelve blocks together take only 156 units, 2496 bytes.
    EXPECT_EQ(pool.GetTotalSize(), 1048576u);
    EXPECT_EQ(pool.Verify(), "");
}

TEST(MemoryPool, NothingForNothing)
{
    MemoryPool pool;
    EXPECT_EQ(pool.Allocate(0), nullptr);
    EXPECT_EQ(pool.Allocate(-100), nullptr);
    // A refused request must not cost a chunk.
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    // Does nothing, even in a pool that has no chunk yet.
    pool.Free(nullptr);
}

TEST(MemoryPool, StandardChunkAddedWhenTheLargestFreeBlockIsTooTight)
{
    // A 4096-byte chunk: one free block of 255 units, 254 of them payload
    // (4064 bytes). A request fits without a new chunk while b + 36 <= 4064.
    MemoryPool pool;
    pool.chunkSize = 4096;
    // Size 0 asks for a chunk of the pool's standard size, here 4096.
    pool.AddChunk(0);
    ASSERT_EQ(pool.GetChunkCount(), 1u);
    // The largest request that fits: 4028 + 36 = 4064.
    uint8_t* fits = pool.Allocate(4028);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    // Makes the chunk one whole free block again, so the next request meets the same state.
    pool.Free(fits);

    uint8_t* tight = pool.Allocate(4029);
    ASSERT_NE(tight, nullptr);
    // 4029 + 36 = 4065 is one too many. The block itself would need 253 of the 254 free units; the
    // check deliberately asks for more than the bare payload, so the second chunk is expected.
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(pool.Verify(), "");
}

TEST(MemoryPool, RequestLargerThanAChunkGetsItsOwn)
{
    MemoryPool pool;
    pool.chunkSize = 65536;
    pool.AddChunk(0);
    // 65501 + 4 = 65505, one more than the 65504 that a standard chunk allows.
    int32_t bytes = 65536 - 35; // b + 4 > chunk size - 32
    uint8_t* big = pool.Allocate(bytes);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    // b + 36 rounded up to 16: one block and the end marker, nothing more.
    EXPECT_EQ(pool.GetTotalSize(), 65536u + 65536u + 16u);
    // Writes the whole request, so that a chunk cut too short would show as damage in the Verify
    // below.
    std::memset(big, 0x3C, static_cast<size_t>(bytes));
    EXPECT_EQ(pool.Verify(), "");
    pool.Free(big); // the dedicated chunk goes back at once
    EXPECT_EQ(pool.GetChunkCount(), 1u);

    // The same request now has no way out: it fits no standard chunk, and a fixed pool may not add
    // one.
    pool.fixed = true;
    EXPECT_EQ(pool.Allocate(bytes), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
}

TEST(MemoryPool, FixedPoolAnswersNullWithoutAMessage)
{
    AlertRecorder alerts;
    MemoryPool pool;
    pool.chunkSize = 4096;
    pool.AddChunk(0);
    pool.fixed = true;
    std::vector<uint8_t*> taken;
    // Each request takes 7 payload units and a header, 128 bytes, so the 4096-byte chunk is used
    // up after at most 31 of them and the loop ends.
    while (uint8_t* p = pool.Allocate(100))
        taken.push_back(p);
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    // Running out is an expected answer in a fixed pool, so the user sees no panic box.
    EXPECT_TRUE(alerts.Texts().empty());
    for (uint8_t* p : taken)
        pool.Free(p);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.Verify(), "");
}

TEST(MemoryPool, EmptiedChunkIsDroppedButTheLastIsKept)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    MemoryPool pool;
    pool.chunkSize = 4096;
    // Takes 188 payload units and a header, 3024 bytes, and leaves about 1 KB of the chunk.
    uint8_t* first = pool.Allocate(3000);
    uint8_t* second = pool.Allocate(3000); // does not fit beside the first
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(pool.GetChunkCount(), 2u);
    uint8_t* neighbour = pool.Allocate(500); // shares the second chunk
    ASSERT_NE(neighbour, nullptr);

    pool.Free(second);
    EXPECT_EQ(pool.GetChunkCount(), 2u); // the neighbour still lives there
    // Read just before the call, so that only the release of the emptied chunk is counted.
    int releasesBefore = memory.releases;
    pool.Free(neighbour);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.GetTotalSize(), 4096u);
    EXPECT_EQ(memory.releases, releasesBefore + 1); // its storage went back to the system

    // Both chunks are empty of blocks by now, but dropping stops at the last one.
    pool.Free(first);
    EXPECT_EQ(pool.GetChunkCount(), 1u); // the only chunk stays
    EXPECT_EQ(pool.Verify(), "");
    // The kept chunk is whole again and serves 3000 bytes without going back to the system.
    EXPECT_NE(pool.Allocate(3000), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(memory.badReleases, 0);
}

TEST(MemoryPool, ChunkFailureShowsThePanicAlert)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    AlertRecorder alerts;
    MemoryPool pool;
    // -1 makes commits fail until the value is changed, where a positive number would run out.
    memory.failCommits = -1;
    EXPECT_EQ(pool.Allocate(100), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    ASSERT_EQ(alerts.Texts(), std::vector<std::string>{PANIC});
    EXPECT_EQ(alerts.Boxes()[0].buttons, std::vector<platform::BoxButton>{platform::BoxButton::OK});

    // The pool recovers once memory is back; the chunk it gets here is the one that serves the
    // small request further down.
    memory.failCommits = 0;
    ASSERT_NE(pool.Allocate(100), nullptr);
    memory.failCommits = -1;
    // With room left in the heap a failed chunk does not stop small requests.
    EXPECT_EQ(pool.Allocate(2 * 1024 * 1024), nullptr);
    EXPECT_NE(pool.Allocate(100), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    // The large request raised the second alert; the small one after it was served quietly.
    EXPECT_EQ(alerts.Texts().size(), 2u);
}

TEST(MemoryPool, ChunksAreLockedWhenLockingIsOn)
{
    FakeMemorySystem memory;
    platform::ScopedMemorySystem use(memory);
    // Has to be on before the chunks are added, since they are locked as they come in.
    SetPageLockingEnabled(true);
    MemoryPool pool;
    pool.AddChunk(0);
    pool.AddChunk(0);
    // Switched off again before the check, as the setting is global and would reach later tests.
    SetPageLockingEnabled(false);
    EXPECT_EQ(memory.locks, 2);
}

TEST(MemoryPool, ForeignPointerIsReportedAndLeftAlone)
{
    AlertRecorder alerts;
    MemoryPool pool, other;
    uint8_t* mine = pool.Allocate(64);
    uint8_t* theirs = other.Allocate(64);
    // Scribbled over, so that the pool cannot rely on anything in the payload to recognise the
    // block.
    std::memset(theirs, 0x77, 64);
    pool.Free(theirs);
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"ERROR: memory corruption!"});
    // Neither heap was changed, so the block can still be freed by its real owner at the end.
    EXPECT_EQ(other.Verify(), "");
    EXPECT_EQ(pool.Verify(), "");
    pool.Free(mine);
    other.Free(theirs);
}

TEST(MemoryPool, ReleasedPoolStartsAfresh)
{
    MemoryPool pool;
    pool.Allocate(100);
    pool.Allocate(5000);
    // Called with two blocks still out: their memory goes with the chunks, and their pointers must
    // not be used or freed afterwards.
    pool.Release();
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_EQ(pool.GetTotalSize(), 0u);
    uint8_t* p = pool.Allocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.Verify(), "");
}

TEST(MemoryPool, RandomUseReturnsEveryChunkButOne)
{
    // Fixed seeds make a failure repeatable; the messages name the seed and the step.
    for (uint32_t seed : {3u, 11u, 99u})
    {
        MemoryPool pool;
        pool.chunkSize = 16384;
        std::mt19937 rng(seed);
        struct Live
        {
            uint8_t* p;
            int32_t bytes;
            uint8_t tag;
        };
        std::vector<Live> live;
        for (int step = 0; step < 2000; ++step)
        {
            // Six steps in ten allocate, so the number of live blocks drifts upward while frees
            // still open gaps among them.
            if (live.empty() || rng() % 100 < 60)
            {
                // One request in ten may reach 40000 bytes, well beyond the 16384-byte chunk, so
                // dedicated chunks come and go among the small blocks.
                int32_t bytes = rng() % 10 == 0 ? static_cast<int32_t>(rng() % 40000) + 1
                                                : static_cast<int32_t>(rng() % 600) + 1;
                uint8_t* p = pool.Allocate(bytes);
                ASSERT_NE(p, nullptr);
                uint8_t tag = static_cast<uint8_t>(rng());
                // Fills the block with its own tag; any overlap with another block would spoil one
                // of the two.
                std::memset(p, tag, static_cast<size_t>(bytes));
                live.push_back({p, bytes, tag});
            }
            else
            {
                size_t i = rng() % live.size();
                // Checked before the block is freed, since its contents belong to the heap
                // afterwards.
                for (int32_t k = 0; k < live[i].bytes; ++k)
                    ASSERT_EQ(live[i].p[k], live[i].tag) << "seed " << seed << " step " << step;
                pool.Free(live[i].p);
                live.erase(live.begin() + static_cast<long>(i));
            }
            if (step % 50 == 0)
                ASSERT_EQ(pool.Verify(), "") << "seed " << seed << " step " << step;
        }
        // Frees in an order unrelated to allocation, so that free neighbours have to be joined
        // from either side before a chunk counts as empty.
        std::shuffle(live.begin(), live.end(), rng);
        for (Live& l : live)
            pool.Free(l.p);
        EXPECT_EQ(pool.GetChunkCount(), 1u) << "seed " << seed;
        EXPECT_EQ(pool.Verify(), "");
    }
}

TEST(MemoryPool, SharedPoolServesManyThreads)
{
    MemoryPool pool;
    pool.chunkSize = 65536;
    // Set before the first thread starts; from then on all four use the pool at the same time.
    pool.SetShared(true);
    std::vector<std::thread> threads;
    // One slot per thread, so counting needs no lock; the slots are read only after the joins.
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&pool, &faults, t]
            {
                std::mt19937 rng(static_cast<uint32_t>(t) + 1);
                std::vector<std::pair<uint8_t*, int32_t>> mine;
                for (int step = 0; step < 3000; ++step)
                {
                    if (mine.empty() || rng() % 2 == 0)
                    {
                        int32_t bytes = static_cast<int32_t>(rng() % 3000) + 1;
                        uint8_t* p = pool.Allocate(bytes);
                        // Counted and not asserted: an ASSERT in the lambda would only leave the
                        // lambda and end this thread's work. The null pointer is skipped, so it
                        // never gets into the list.
                        if (!p)
                        {
                            ++faults[t];
                            continue;
                        }
                        // Each thread writes its own byte, 1 to 4, so a block handed to two
                        // threads at once shows up as a foreign value.
                        std::memset(p, t + 1, static_cast<size_t>(bytes));
                        mine.emplace_back(p, bytes);
                    }
                    else
                    {
                        auto [p, bytes] = mine.back();
                        mine.pop_back();
                        for (int32_t k = 0; k < bytes; ++k)
                            if (p[k] != t + 1)
                            {
                                ++faults[t];
                                // One fault per damaged block is enough; the block is freed all
                                // the same.
                                break;
                            }
                        pool.Free(p);
                    }
                }
                // Returns what is left, so that the chunk count can fall to one.
                for (auto [p, bytes] : mine)
                    pool.Free(p);
            });
    // All threads have to be finished before the pool is checked and destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.Verify(), "");
}

TEST(MemoryPool, BlocksDrawOnTheirPool)
{
    MemoryPool pool;
    pool.chunkSize = 8192;
    {
        MemoryBlock a, b;
        a.SetPool(&pool);
        b.SetPool(&pool);
        ASSERT_EQ(a.Allocate(6000, true), MemoryBlock::DONE);
        // Each block takes 6032 bytes with its header, so two cannot share a chunk of 8192.
        ASSERT_EQ(b.Allocate(6000, true), MemoryBlock::DONE);
        EXPECT_EQ(pool.GetChunkCount(), 2u);
        ASSERT_EQ(a.Reallocate(100, true), MemoryBlock::DONE);
        // The 100-byte piece goes back to the pool, and the 6000 bytes of the other block change
        // owner without a new allocation.
        a.TakeOver(b);
        EXPECT_EQ(a.GetSize(), 6000u);
        EXPECT_EQ(pool.Verify(), "");
    }
    // Both blocks are gone at this point, so the pool is down to the one chunk it keeps.
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.Verify(), "");
}

// Zeroed allocations hold only zeros wherever the storage comes from: a
// block the heap reuses, one that grows over a freed block and the header
// and links the heap wrote after it, fresh chunk storage (whose first unit
// held the heap's free-block links), and a large request that the heap
// serves from an older chunk of its own, dirtied and freed but kept as the
// pool's last chunk.
TEST(MemoryPool, ZeroedAllocationsHoldOnlyZeros)
{
    // Larger than a standard chunk, so the request needs a chunk of its own.
    constexpr int32_t LARGE = MemoryPool::DEFAULT_CHUNK_SIZE + 5000;
    auto allZero = [](const uint8_t* p, int32_t bytes)
    { return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }); };
    auto dirty = [](MemoryPool& pool, int32_t bytes)
    {
        uint8_t* p = pool.Allocate(bytes);
        if (p != nullptr)
            std::memset(p, 0xA5, static_cast<size_t>(bytes));
        // Freed with the 0xA5 bytes still in place. A null pointer from a failed allocation is
        // harmless here, as Free ignores it.
        pool.Free(p);
    };
    struct Case
    {
        const char* name;
        int32_t dirtyBytes; // allocated, scribbled on and freed first; 0 none
        int32_t bytes;
    };
    for (Case c : {Case{"reused small block", 3000, 3000}, Case{"reused part of a larger block", 9000, 700},
                   Case{"freed block and the heap's words after it", 3000, 9000}, Case{"fresh chunk", 0, 5000},
                   Case{"fresh chunk of its own", 0, LARGE}, Case{"kept chunk of its own", LARGE, LARGE}})
    {
        // A new pool for each case, so that "fresh" really means no chunk was there before.
        MemoryPool pool;
        if (c.dirtyBytes > 0)
            dirty(pool, c.dirtyBytes);
        uint8_t* p = pool.AllocateZeroed(c.bytes);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_TRUE(allZero(p, c.bytes)) << c.name;
        // Rounds the request plus 4 up to whole units: 700 gives 719 / 16 = 44. The stored size
        // shares the last unit with the payload, so zeroing must not wipe it.
        EXPECT_EQ(StoredSize(p, static_cast<uint32_t>((c.bytes + 4 + 15) / 16)), c.bytes) << c.name;
        EXPECT_EQ(pool.Verify(), "") << c.name;
        pool.Free(p);
    }
    EXPECT_EQ(MemoryPool().AllocateZeroed(0), nullptr);
}

// A pool of untouched chunks takes them without their pages and faults in,
// on the allocating thread, every page a block it hands out covers: each
// block lies in pre-faulted ranges, each range lies inside its chunk's
// storage, and no page is asked for twice. A pool of present chunks asks
// for nothing.
TEST(MemoryPool, UntouchedChunksFaultInWhatTheyHandOut)
{
    // Records each block ever handed out, including those freed later, because the pages of all of
    // them must have been faulted in.
    struct Handed
    {
        uint8_t* p;
        int32_t bytes;
    };
    // The pool lives inside this lambda, so its chunks have been given back by the time the caller
    // checks the releases.
    auto runPool = [](bool untouchedChunks, FakeMemorySystem& machine, std::vector<Handed>& handed)
    {
        MemoryPool pool;
        pool.untouchedChunks = untouchedChunks;
        // The same seed in both modes gives the same sequence of requests.
        std::mt19937 random(7);
        std::vector<uint8_t*> live;
        // Small and mid-sized blocks, some freed again, then blocks larger
        // than a chunk, plain and zeroed.
        for (int i = 0; i < 600; ++i)
        {
            const int32_t bytes = 16 + static_cast<int32_t>(random() % 20000);
            // Alternates plain and zeroed requests, as both ways have to fault in the pages before
            // handing them out.
            uint8_t* p = i % 2 == 0 ? pool.Allocate(bytes) : pool.AllocateZeroed(bytes);
            ASSERT_NE(p, nullptr);
            // Leaves bytes other than zero behind for blocks that are reused after a free.
            std::memset(p, 0x5A, static_cast<size_t>(bytes));
            handed.push_back({p, bytes});
            live.push_back(p);
            if (random() % 3 == 0)
            {
                const size_t victim = random() % live.size();
                pool.Free(live[victim]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
            }
        }
        for (int32_t bytes : {MemoryPool::DEFAULT_CHUNK_SIZE + 1, 3 * MemoryPool::DEFAULT_CHUNK_SIZE + 777})
        {
            uint8_t* p = pool.AllocateZeroed(bytes);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }));
            handed.push_back({p, bytes});
            live.push_back(p);
        }
        EXPECT_EQ(pool.Verify(), "");
        // In untouched mode each commit must have been made without its pages, so the two counts
        // agree; otherwise none may be.
        EXPECT_EQ(machine.untouched.size(), untouchedChunks ? size_t(machine.commits) : 0u);
        // Checked while the chunks are alive; the pool releases them at its end.
        if (untouchedChunks)
        {
            constexpr uintptr_t PAGE = 4096;
            std::map<uintptr_t, int> asked; // page -> times pre-faulted
            for (auto [start, bytes] : machine.prefaults)
            {
                const bool inside = std::any_of(machine.untouched.begin(), machine.untouched.end(),
                                                [start = start, bytes = bytes](const auto& storage)
                                                {
                                                    return start >= storage.first &&
                                                           start + bytes <= storage.first + storage.second;
                                                });
                EXPECT_TRUE(inside) << "a range outside every chunk's storage";
                // The last page is taken from the last byte, start + bytes - 1. A range of 4096
                // bytes from address 8192 covers page 2 alone; without the - 1, page 3 would count
                // as well.
                for (uintptr_t page = reinterpret_cast<uintptr_t>(start) / PAGE;
                     page <= (reinterpret_cast<uintptr_t>(start) + bytes - 1) / PAGE; ++page)
                    ++asked[page];
            }
            for (const auto& [page, times] : asked)
                EXPECT_EQ(times, 1) << "page asked for " << times << " times";
            for (const Handed& h : handed)
                for (uintptr_t page = reinterpret_cast<uintptr_t>(h.p) / PAGE;
                     page <= (reinterpret_cast<uintptr_t>(h.p) + h.bytes - 1) / PAGE; ++page)
                    ASSERT_EQ(asked.count(page), 1u) << "a handed-out page was never faulted in";
            // 602 blocks were handed out, so fewer than 150 calls are allowed: faulting in must
            // run ahead in larger pieces and not block by block.
            EXPECT_LT(machine.prefaults.size(), handed.size() / 4) << "runs of blocks share their calls";
        }
        else
            EXPECT_TRUE(machine.prefaults.empty());
        for (uint8_t* p : live)
            pool.Free(p);
    };
    // The second round is the counterpart: with present chunks the same requests must cause no
    // pre-faulting at all.
    for (bool untouchedChunks : {true, false})
    {
        FakeMemorySystem machine;
        platform::ScopedMemorySystem use(machine);
        std::vector<Handed> handed;
        runPool(untouchedChunks, machine, handed);
        EXPECT_EQ(machine.badReleases, 0);
    }
}
