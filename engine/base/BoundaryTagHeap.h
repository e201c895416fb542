#pragma once

// Free-space index of one memory pool: boundary-tagged blocks in 16-byte
// units over one region per pool chunk, free blocks indexed by size in an AVL
// tree for best fit, equal sizes chained in a list under their tree node.
//
// Block layout (all sizes in 16-byte units, a block's size includes its
// header; regions and payloads are 16-byte aligned):
//
//   header  bytes 0..3   bits 0..30 size of the previous block (0: first of
//                        its region), bit 31 flag A
//           bytes 4..7   bits 0..30 size of this block (0: the region's end
//                        marker), bit 31 flag B
//           bytes 8..15  third link of a free block (unused while allocated)
//   payload bytes 16..   caller data; while free, two links at 16 and 24
//
// A free block needs three links (tree node: left child, right child, first
// list member; list member: a self link that marks it as a member, previous,
// next). On a 64-bit machine two of them fill the one payload unit of the
// smallest block, so the third lives in the header's otherwise unused bytes
// 8..15. The smallest block therefore stays 2 units (32 bytes) and every unit
// count of the design holds as on a 32-bit machine.
//
// Flags: both clear = allocated; tree nodes encode their AVL balance (both
// set: balanced; A only: right subtree taller; B only: left taller); list
// members and the deferred block have both set. Every operation checks the
// boundary tags of the blocks it visits (a block's size must equal the
// previous size recorded after it). On damage it reports "ERROR: memory
// corruption!" once, stops, and from then on refuses all work (allocations
// answer null, frees are ignored): the structures can no longer be trusted and
// writing through them would spread the damage.
//
// No lock: the owning pool serialises every call.

#include <cstdint>
#include <span>
#include <string>

class BoundaryTagHeap
{
public:
    static constexpr uint32_t UNIT_BYTES = 16;

    // Mode bits of a tree search.
    static constexpr unsigned SEARCH_EQUAL = 1;   // an equal size may be returned
    static constexpr unsigned SEARCH_SMALLER = 2; // look for a smaller size
    static constexpr unsigned SEARCH_GREATER = 4; // look for a greater size

    struct Region
    {
        void* start;
        uint32_t units;
    };

    BoundaryTagHeap() noexcept = default;
    BoundaryTagHeap(const BoundaryTagHeap&) = delete;
    BoundaryTagHeap& operator=(const BoundaryTagHeap&) = delete;

    // Lays out units x 16 bytes at start (16-byte aligned) as one free block
    // of units - 1 and an end marker, and indexes the block. Regions of fewer
    // than 3 units hold no usable block and are ignored.
    void AddRegion(void* start, uint32_t units) noexcept;

    // Best fit for payloadUnits units of payload (a block of payloadUnits + 1,
    // at least 2; a remainder of one unit stays with the block). Null when no
    // free block is large enough or the heap is damaged.
    void* Allocate(uint32_t payloadUnits) noexcept;

    // Returns a block and merges it with its free neighbours. Sets
    // LastRunUnits() when the merged run reaches its region's end.
    void Free(void* payload) noexcept;

    // Payload units of the largest free block; 0 when nothing is free.
    uint32_t GetLargestFree() noexcept;

    // Payload units of an allocated block.
    uint32_t GetPayloadUnits(const void* payload) const noexcept;

    // Set by the last Free: the size of the free run that ends at its
    // region's end marker, plus 1 when that run also starts the region (so it
    // equals the region's unit count exactly when the whole region is free);
    // 0 otherwise.
    uint32_t LastRunUnits() const noexcept { return lastRunUnits; }

    // Takes the region that the last Free left wholly free (LastRunUnits()
    // == units) out of the heap; its storage may then be released. False, with
    // the corruption report, when that region is not one free block.
    bool RemoveRegion(uint32_t units) noexcept;

    // Best-fit style search of the free tree (see the SEARCH_ bits); the
    // size of the node found, or 0 when none. Exposed for diagnostics.
    uint32_t SearchSize(uint32_t key, unsigned mode) noexcept;

    bool IsDamaged() const noexcept { return damaged; }

    // Forgets every region at once (their storage is about to be released),
    // leaving an empty heap. A damaged heap stays damaged.
    void Reset() noexcept;

    // Full consistency check over the given regions (every region the heap
    // holds): boundary tags, no two adjacent free blocks, every free block
    // indexed exactly once, tree order, one node per size, AVL heights and the
    // balance encoding, list links. Returns an empty text when everything
    // holds, else a description of the first fault. Control thread; slow.
    std::string Verify(std::span<const Region> regions) const;

    // The block layout above; defined and used only inside the heap's source.
    struct Block;

private:
    class FreeTree;

    bool CheckTags(const Block* block) noexcept;
    void MarkDamaged() noexcept;
    void FlushDeferred() noexcept;

    Block* root = nullptr;
    Block* deferred = nullptr;
    uint32_t lastRunUnits = 0;
    Block* lastRunEnd = nullptr; // header of the end marker the last run reached
    bool damaged = false;
};
