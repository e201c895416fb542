#pragma once

// Regions: areas of pixels for repainting and clipping. A region is a
// bounding box plus, when the area is not a plain rectangle, a list of
// rectangles kept in horizontal strips.
//
// Forms:
//   - empty: no list and an empty box (operations that produce an empty
//     region set all four bounds to 0);
//   - plain rectangle: a non-empty box and at most one node; the area is the
//     box (a single node, when present, equals it);
//   - striped: two or more nodes in strip order. A strip is a run of nodes
//     with the same top and bottom, sorted by left and not overlapping; strips
//     follow one another by increasing top and never overlap vertically. Two
//     strips that touch vertically never have the same left and right edges:
//     such strips are merged as soon as they arise.
//
// Union, Subtract and Intersect first try the answers the bounding boxes
// give (empty or disjoint operands, containment); otherwise they walk both
// operands strip by strip from top to bottom, combine each pair of strips and
// merge identical neighbouring strips on the spot, then recompute the box.
// The result may be the same object as either operand.
//
// Nodes come from one process-wide pool of fixed-size blocks with its own
// lock (GP_AcquireRegionNodePool), so regions on different threads can be
// built at once; a single region is used by one thread at a time. A node that
// cannot be had raises std::bad_alloc and leaves the operation at that point.

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>

struct GP_RegionNode
{
    GP_RegionNode* prev;
    GP_RegionNode* next;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class GP_Region
{
public:
    // ClassifyRect answers.
    static constexpr int32_t INSIDE = 0;
    static constexpr int32_t OUTSIDE = 1;
    static constexpr int32_t PARTLY = 2;

    // The empty region.
    GP_Region() = default;
    // A plain rectangle (the empty region when the rectangle is empty).
    explicit GP_Region(const GP_Rect& rect) { SetRect(rect); }
    // Returns every node to the pool.
    ~GP_Region();
    GP_Region(const GP_Region&) = delete;
    GP_Region& operator=(const GP_Region&) = delete;

    // Becomes the plain rectangle, or the empty region for an empty one.
    void SetRect(const GP_Rect& rect);
    // Becomes the empty region.
    void SetEmpty();

    // Makes the destination equal to this region, reusing its nodes.
    void CopyTo(GP_Region& destination) const;
    // Takes over the source's area; the source is left empty.
    void MoveFrom(GP_Region& source);

    static void Union(GP_Region& result, const GP_Region& a, const GP_Region& b);
    // result = a minus b.
    static void Subtract(GP_Region& result, const GP_Region& a, const GP_Region& b);
    static void Intersect(GP_Region& result, const GP_Region& a, const GP_Region& b);

    void Offset(int32_t dx, int32_t dy);
    // INSIDE, OUTSIDE (also for an empty rectangle) or PARTLY.
    int32_t ClassifyRect(const GP_Rect& rect) const;
    // Sets the box from the nodes; without nodes an empty box becomes zero.
    void RecomputeBounds();

    bool IsEmpty() const { return head == nullptr && bounds.IsEmpty(); }
    // A non-empty box with at most one node.
    bool IsPlain() const { return head == tail && !bounds.IsEmpty(); }
    const GP_RegionNode* GetHead() const { return head; }
    const GP_RegionNode* GetTail() const { return tail; }
    int32_t GetCount() const { return count; }
    const GP_Rect& GetBounds() const { return bounds; }

    // Calls visit(const GP_Rect&) for each rectangle of the area, in strip
    // order: each node, or the box of a plain region; nothing when empty.
    template <typename Visit> void ForEachRect(Visit&& visit) const
    {
        if (head == nullptr)
        {
            if (!bounds.IsEmpty())
                visit(bounds);
            return;
        }
        for (const GP_RegionNode* n = head; n != nullptr; n = n->next)
            visit(GP_Rect{n->left, n->top, n->right, n->bottom});
    }

private:
    using StripFn = void (*)(GP_Region& result, const GP_RegionNode* a, const GP_RegionNode* aEnd,
                             const GP_RegionNode* b, const GP_RegionNode* bEnd, int32_t top, int32_t bottom);

    static void Combine(GP_Region& result, const GP_Region& a, const GP_Region& b, StripFn strip, bool keepA,
                        bool keepB);
    // Runs Combine into result, through a temporary when result is an operand.
    static void CombineInto(GP_Region& result, const GP_Region& a, const GP_Region& b, StripFn strip,
                            bool keepA, bool keepB);
    static void UnionStrip(GP_Region& result, const GP_RegionNode* a, const GP_RegionNode* aEnd,
                           const GP_RegionNode* b, const GP_RegionNode* bEnd, int32_t top, int32_t bottom);
    static void SubtractStrip(GP_Region& result, const GP_RegionNode* a, const GP_RegionNode* aEnd,
                              const GP_RegionNode* b, const GP_RegionNode* bEnd, int32_t top, int32_t bottom);
    static void IntersectStrip(GP_Region& result, const GP_RegionNode* a, const GP_RegionNode* aEnd,
                               const GP_RegionNode* b, const GP_RegionNode* bEnd, int32_t top,
                               int32_t bottom);

    // Appends each rectangle of the strip [first, end) with the given rows.
    void AppendNonOverlap(const GP_RegionNode* first, const GP_RegionNode* end, int32_t top, int32_t bottom);
    void Append(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Merges the strip that begins after oldTail into prevStrip when they
    // match (see Coalesce); prevStrip follows the result's last strip.
    void Settle(GP_RegionNode* oldTail, GP_RegionNode*& prevStrip);
    GP_RegionNode* Coalesce(GP_RegionNode* prevStrip, GP_RegionNode* curStrip);
    void RemoveTail();
    void FreeNodes();
    // Returns every node and sets the box to zero.
    void Clear();

    GP_RegionNode* head = nullptr;
    GP_RegionNode* tail = nullptr;
    int32_t count = 0;
    GP_Rect bounds;
};

// Counts a user of the node pool; the first creates it. True when ready.
bool GP_AcquireRegionNodePool();
// Counts a user down; the last releases the pool's memory once no node is
// out. Nothing when no user is counted.
void GP_ReleaseRegionNodePool();
// Returns one node to the pool, under the pool's lock.
void GP_FreeRegionNode(GP_RegionNode* node);
