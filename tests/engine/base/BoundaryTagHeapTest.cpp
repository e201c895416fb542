/*
 * Tests a heap that carves blocks out of memory regions handed to it, counted in units of 16
 * bytes. A block is one header unit plus its payload, and a region gives up one more unit to an
 * end marker. The tests lay out blocks, free them and check what merged, which block is handed out
 * next and whether Verify, which returns an empty string for a sound heap, still agrees. Damage is
 * expected to raise one message box, which AlertRecorder answers and records, and to stop the heap
 * from then on.
 */
#include "engine/base/BoundaryTagHeap.h"

#include "tests/engine/base/AlertRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{

const char* const CORRUPTION = "ERROR: memory corruption!";

// Region storage for the heap, 16-byte aligned.
class RegionStore
{
public:
    explicit RegionStore(uint32_t units)
        : units(units), memory(static_cast<uint8_t*>(std::aligned_alloc(16, size_t(units) * 16)), &std::free)
    {
        // The fill is not zero, so a heap that counted on cleared storage would be found out.
        std::memset(memory.get(), 0xA5, size_t(units) * 16);
    }
    uint8_t* Start() const { return memory.get(); }
    BoundaryTagHeap::Region Region() const { return {memory.get(), units}; }
    bool Contains(const void* p) const
    {
        auto* b = static_cast<const uint8_t*>(p);
        return b >= memory.get() && b < memory.get() + size_t(units) * 16;
    }
    // A full copy of the bytes, so comparing two snapshots reveals even one changed byte anywhere
    // in the region.
    std::vector<uint8_t> Snapshot() const { return {memory.get(), memory.get() + size_t(units) * 16}; }

    const uint32_t units;

private:
    std::unique_ptr<uint8_t, decltype(&std::free)> memory;
};

uint8_t* Payload(void* p)
{
    return static_cast<uint8_t*>(p);
}

} // namespace

TEST(BoundaryTagHeap, FreshRegionOffersAllButHeaderAndEndMarker)
{
    for (uint32_t units : {3u, 4u, 100u, 65536u})
    {
        RegionStore region(units);
        BoundaryTagHeap heap;
        EXPECT_EQ(heap.GetLargestFree(), 0u);
        heap.AddRegion(region.Start(), units);
        // At 3 units, the smallest region that can hold a block, the header and the end marker
        // leave one payload unit.
        EXPECT_EQ(heap.GetLargestFree(), units - 2) << units << " units";
        BoundaryTagHeap::Region r = region.Region();
        EXPECT_EQ(heap.Verify({&r, 1}), "");
        // The whole payload can be taken at once, from the region's start.
        EXPECT_EQ(heap.Allocate(units - 2), region.Start() + 16);
        EXPECT_EQ(heap.Allocate(0), nullptr);
    }
    // Too small to hold a block: ignored.
    RegionStore tiny(2);
    BoundaryTagHeap heap;
    heap.AddRegion(tiny.Start(), 2);
    EXPECT_EQ(heap.GetLargestFree(), 0u);
}

TEST(BoundaryTagHeap, BlockSizesFollowTheRequest)
{
    RegionStore region(64);
    BoundaryTagHeap heap;
    heap.AddRegion(region.Start(), 64);

    void* smallest = heap.Allocate(0); // a header and one payload unit
    EXPECT_EQ(heap.GetPayloadUnits(smallest), 1u);
    void* three = heap.Allocate(3);
    EXPECT_EQ(heap.GetPayloadUnits(three), 3u);
    EXPECT_EQ(Payload(three) - Payload(smallest), 32); // adjacent: 2 units, then the next block
    // Left: 63 - 2 - 4 = 57 units. Asking for 55 payload units (56) would
    // leave one unit, which cannot be a block: the request gets all 57.
    void* rest = heap.Allocate(55);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.GetPayloadUnits(rest), 56u);
    EXPECT_EQ(heap.GetLargestFree(), 0u);
    EXPECT_EQ(heap.Allocate(0), nullptr);
    BoundaryTagHeap::Region r = region.Region();
    EXPECT_EQ(heap.Verify({&r, 1}), "");
}

TEST(BoundaryTagHeap, BestFitPrefersTheExactSize)
{
    // Free blocks of 5, 8 and 12 units, kept apart by allocated separators.
    RegionStore region(200);
    BoundaryTagHeap heap;
    heap.AddRegion(region.Start(), 200);
    std::map<int, void*> holes;
    for (int size : {12, 8, 5})
    {
        // The sizes here include the header, so Allocate gets one less: 11 payload units make the
        // block of 12.
        holes[size] = heap.Allocate(size - 1);
        heap.Allocate(0);
    }
    void* last = heap.Allocate(0);
    heap.Allocate(0);
    // Taking the rest leaves no large free block that could serve the requests below in place of
    // the holes.
    heap.Allocate(heap.GetLargestFree()); // the rest of the region
    for (auto& [size, p] : holes)
        heap.Free(p);
    heap.Free(last); // the newest free block waits outside the tree; the holes are in it
    // SearchSize works in whole block units, header included, and returns 0 when no block in the
    // tree qualifies. Allocate further down takes payload units, so Allocate(7) is the request for
    // the block of 8.
    EXPECT_EQ(heap.SearchSize(8, BoundaryTagHeap::SEARCH_EQUAL | BoundaryTagHeap::SEARCH_GREATER), 8u);
    EXPECT_EQ(heap.SearchSize(9, BoundaryTagHeap::SEARCH_EQUAL | BoundaryTagHeap::SEARCH_GREATER), 12u);
    EXPECT_EQ(heap.SearchSize(8, BoundaryTagHeap::SEARCH_GREATER), 12u);
    EXPECT_EQ(heap.SearchSize(8, BoundaryTagHeap::SEARCH_SMALLER), 5u);
    EXPECT_EQ(heap.SearchSize(0xFFFFFFFFu, BoundaryTagHeap::SEARCH_SMALLER), 12u);
    EXPECT_EQ(heap.SearchSize(13, BoundaryTagHeap::SEARCH_EQUAL | BoundaryTagHeap::SEARCH_GREATER), 0u);
    EXPECT_EQ(heap.Allocate(7), holes[8]);
    EXPECT_EQ(heap.Allocate(4), holes[5]);
    // 5 payload units need a block of 6. The blocks of 5 and 8 are taken by now, so the 12 is cut
    // into 6 and 6.
    EXPECT_EQ(heap.Allocate(5), holes[12]); // split: the remainder stays free
    BoundaryTagHeap::Region r = region.Region();
    EXPECT_EQ(heap.Verify({&r, 1}), "");
}

TEST(BoundaryTagHeap, EqualSizesComeBackNewestFirst)
{
    RegionStore region(100);
    BoundaryTagHeap heap;
    heap.AddRegion(region.Start(), 100);
    void* blocks[3];
    for (void*& b : blocks)
    {
        b = heap.Allocate(2);
        // Without a separator the freed neighbours would merge; with it all three stay at 3 units
        // and compete as equals.
        heap.Allocate(0); // separator
    }
    heap.Allocate(heap.GetLargestFree());
    for (void* b : blocks)
        heap.Free(b);
    BoundaryTagHeap::Region r = region.Region();
    EXPECT_EQ(heap.Verify({&r, 1}), "");
    // The first freed is the tree node; the later ones hang in its list,
    // the most recent in front. The node goes last.
    EXPECT_EQ(heap.Allocate(2), blocks[2]);
    EXPECT_EQ(heap.Allocate(2), blocks[1]);
    EXPECT_EQ(heap.Allocate(2), blocks[0]);
    EXPECT_EQ(heap.Verify({&r, 1}), "");
}

TEST(BoundaryTagHeap, FreeMergesWithBothNeighbours)
{
    RegionStore region(100);
    BoundaryTagHeap heap;
    heap.AddRegion(region.Start(), 100);
    void* a = heap.Allocate(3);
    void* b = heap.Allocate(3);
    void* c = heap.Allocate(3);
    void* fence = heap.Allocate(0);
    heap.Allocate(heap.GetLargestFree());
    heap.Free(a);
    heap.Free(c);
    // b goes last so that it finds free blocks on both sides: 4 + 4 + 4 units become 12, of which
    // 11 are payload.
    heap.Free(b);
    EXPECT_EQ(heap.GetLargestFree(), 11u); // three blocks of 4 units as one
    EXPECT_EQ(heap.LastRunUnits(), 0u);    // the run does not reach the region end
    BoundaryTagHeap::Region r = region.Region();
    EXPECT_EQ(heap.Verify({&r, 1}), "");
    EXPECT_EQ(heap.Allocate(11), a);
    (void)fence;
}

TEST(BoundaryTagHeap, RandomisedSequencesKeepEveryInvariant)
{
    // Fixed seeds make a failing sequence repeatable, and the messages name the seed that led to
    // it.
    for (uint32_t seed : {1u, 2u, 7u, 42u, 2024u})
    {
        std::vector<std::unique_ptr<RegionStore>> stores;
        std::vector<BoundaryTagHeap::Region> regions;
        BoundaryTagHeap heap;
        for (uint32_t units : {4096u, 1000u, 257u})
        {
            stores.push_back(std::make_unique<RegionStore>(units));
            regions.push_back(stores.back()->Region());
            heap.AddRegion(stores.back()->Start(), units);
        }
        auto regionOf = [&](void* p)
        {
            for (size_t i = 0; i < stores.size(); ++i)
                if (stores[i]->Contains(p))
                    return static_cast<int>(i);
            return -1;
        };

        struct Live
        {
            void* p;
            // The byte that fills the whole payload. It is checked just before the block is freed,
            // which reveals heap writes into live storage and blocks that overlap.
            uint8_t tag;
            uint32_t bytes;
        };
        std::vector<Live> live;
        // Number of live blocks in each region; when it drops to zero the region must have merged
        // back into one free run.
        std::vector<int> perRegion(stores.size(), 0);
        std::mt19937 rng(seed);
        auto checkAndFree = [&](size_t index)
        {
            Live l = live[index];
            for (uint32_t i = 0; i < l.bytes; ++i)
                ASSERT_EQ(Payload(l.p)[i], l.tag) << "payload overwritten, seed " << seed;
            int region = regionOf(l.p);
            heap.Free(l.p);
            // LastRunUnits counts the header and the end marker too, so the emptied region of 257
            // units reports 257, not the 255 of its payload.
            if (--perRegion[region] == 0)
                EXPECT_EQ(heap.LastRunUnits(), stores[region]->units)
                    << "emptied region " << region << ", seed " << seed;
            live.erase(live.begin() + static_cast<long>(index));
        };

        for (int step = 0; step < 3000; ++step)
        {
            if (live.empty() || rng() % 100 < 55)
            {
                uint32_t units;
                uint32_t kind = rng() % 10;
                if (kind < 5)
                    units = std::vector<uint32_t>{0, 1, 2, 3, 5, 8}[rng() % 6];
                else if (kind < 9)
                    units = rng() % 61;
                else
                    units = rng() % 901;
                void* p = heap.Allocate(units);
                // Null is a legal answer when no free block is large enough; the heap is still
                // verified after such a step.
                if (p)
                {
                    int region = regionOf(p);
                    ASSERT_GE(region, 0);
                    ASSERT_GE(heap.GetPayloadUnits(p), std::max(units, 1u));
                    // One unit more than asked is legal: a remainder of a single unit cannot be a
                    // block, so the request keeps it.
                    ASSERT_LE(heap.GetPayloadUnits(p), std::max(units, 1u) + 1);
                    uint8_t tag = static_cast<uint8_t>(rng());
                    // The size comes from the heap, not from the request, so a granted extra unit
                    // is filled and checked as well.
                    uint32_t bytes = heap.GetPayloadUnits(p) * 16;
                    std::memset(p, tag, bytes);
                    live.push_back({p, tag, bytes});
                    ++perRegion[region];
                }
            }
            else
                checkAndFree(rng() % live.size());
            ASSERT_EQ(heap.Verify(regions), "") << "seed " << seed << ", step " << step;
        }

        // Free the rest in a random order: each region ends as one block.
        std::shuffle(live.begin(), live.end(), rng);
        while (!live.empty())
        {
            checkAndFree(live.size() - 1);
            ASSERT_EQ(heap.Verify(regions), "") << "seed " << seed;
        }
        EXPECT_EQ(heap.GetLargestFree(), 4094u);
        // The sizes fall, so each request has one place to go: 4094 fits only the first region,
        // then 998 only the second, then 255 the third.
        for (auto& store : stores)
            EXPECT_EQ(heap.Allocate(store->units - 2), store->Start() + 16) << "seed " << seed;
    }
}

TEST(BoundaryTagHeap, DamageIsReportedOnceAndStopsTheHeap)
{
    struct Case
    {
        const char* name;
        // Damages the heap around the allocated blocks a and b (a before b)
        // and returns the block to free.
        void* (*damage)(BoundaryTagHeap& heap, void* a, void* b);
    };
    const Case cases[] = {
        {"size tag of the freed block",
         [](BoundaryTagHeap&, void* a, void*) -> void*
         {
             // The header is the 16 bytes before the payload. Its first word records the size of
             // the preceding block, and the word at offset 4 holds the block's own size.
             Payload(a)[-16 + 4] ^= 0x01; // size word of a's header
             return a;
         }},
        {"previous-size tag after the freed block",
         [](BoundaryTagHeap&, void*, void* b) -> void*
         {
             Payload(b)[-16] ^= 0x02; // b's record of a's size
             // a takes one header and 3 payload units, so its payload starts 4 units, or 64 bytes,
             // before that of b and this returns a.
             return b == nullptr ? nullptr : static_cast<uint8_t*>(b) - 16 * 4;
         }},
        {"freed twice",
         [](BoundaryTagHeap& heap, void* a, void*) -> void*
         {
             heap.Free(a);
             return a;
         }},
        {"pointer into the middle of a block",
         [](BoundaryTagHeap&, void* a, void*) -> void*
         {
             // A block at a + 32 would have its header at a + 16, inside the 48 bytes cleared
             // here, so the heap finds zeros where the tags should be.
             std::memset(a, 0, 48);
             return Payload(a) + 32;
         }},
    };
    for (const Case& c : cases)
    {
        RegionStore region(64);
        BoundaryTagHeap heap;
        heap.AddRegion(region.Start(), 64);
        void* a = heap.Allocate(3);
        void* b = heap.Allocate(3);
        heap.Allocate(5);
        AlertRecorder alerts;
        void* target = c.damage(heap, a, b);
        // Taken after the damage is done, so the comparisons cover only what the heap itself
        // writes from here on.
        std::vector<uint8_t> before = region.Snapshot();

        heap.Free(target);
        EXPECT_EQ(alerts.Texts(), std::vector<std::string>{CORRUPTION}) << c.name;
        EXPECT_TRUE(heap.IsDamaged()) << c.name;
        EXPECT_EQ(region.Snapshot(), before) << c.name << ": the heap wrote after the report";

        // A damaged heap refuses all further work, silently.
        EXPECT_EQ(heap.Allocate(0), nullptr);
        heap.Free(b);
        EXPECT_EQ(heap.GetLargestFree(), 0u);
        EXPECT_EQ(region.Snapshot(), before) << c.name;
        EXPECT_EQ(alerts.Texts().size(), 1u) << c.name;
    }
}

TEST(BoundaryTagHeap, WhollyFreeRegionCanBeRemoved)
{
    RegionStore first(128), second(64);
    BoundaryTagHeap heap;
    heap.AddRegion(first.Start(), 128);
    heap.AddRegion(second.Start(), 64);
    // Fill the first region so that the next blocks land in the second.
    void* filler = heap.Allocate(126);
    ASSERT_TRUE(first.Contains(filler));
    void* x = heap.Allocate(10);
    void* y = heap.Allocate(20);
    ASSERT_TRUE(second.Contains(x) && second.Contains(y));
    heap.Free(x);
    EXPECT_EQ(heap.LastRunUnits(), 0u);
    heap.Free(y);
    EXPECT_EQ(heap.LastRunUnits(), 64u);
    // RemoveRegion gets a size and no address, so it is called straight after the Free that
    // emptied the region, whose run LastRunUnits has just reported as all 64 units.
    ASSERT_TRUE(heap.RemoveRegion(64));

    // The second region is gone: nothing is taken from it or written to it.
    std::memset(second.Start(), 0x5A, 64 * 16);
    std::vector<uint8_t> poisoned = second.Snapshot();
    heap.Free(filler);
    EXPECT_EQ(heap.GetLargestFree(), 126u);
    void* again = heap.Allocate(30);
    EXPECT_TRUE(first.Contains(again));
    heap.Free(again);
    EXPECT_EQ(second.Snapshot(), poisoned);
    BoundaryTagHeap::Region r = first.Region();
    EXPECT_EQ(heap.Verify({&r, 1}), "");
}

TEST(BoundaryTagHeap, RemovingARegionThatIsNotFreeIsDamage)
{
    RegionStore region(64);
    BoundaryTagHeap heap;
    heap.AddRegion(region.Start(), 64);
    void* a = heap.Allocate(3);
    heap.Allocate(3);
    heap.Free(a); // the run does not reach the end marker
    AlertRecorder alerts;
    // The free run ends at the allocated block behind a, so the call must return false and report
    // damage instead of dropping a region still in use.
    EXPECT_FALSE(heap.RemoveRegion(64));
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>{CORRUPTION});
}
