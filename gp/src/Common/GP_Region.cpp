/*
 * Keeps areas of pixels as a box plus an ordered list of rectangles and computes their union,
 * difference and intersection. The three set operations settle simple cases from the boxes and
 * hand the rest to CombineInto. From there Combine walks both operands downwards, a strip function
 * writes the rectangles of each run of shared rows, and Settle merges the new strip with the one
 * above; RecomputeBounds then derives the box. Nodes come from one shared pool, used under its
 * lock and released once neither a user nor a node is left.
 */
#include "gp/src/Common/GP_Region.h"

#include "gp/src/Common/GP_BlockPool.h"

#include <algorithm>
#include <new>

namespace
{
constexpr int32_t NODES_PER_CHUNK = 8192;

// The node pool with its user and node counts, guarded by the pool's lock.
// The lock lives from static initialisation to exit, so the pool can be set
// up and released any number of times.
struct NodePool
{
    NodePool() { pool.lock.Init(); }
    ~NodePool() { pool.Destroy(); }

    // Under the lock.
    bool SetUp()
    {
        if (pool.IsInitialised())
            return true;
        const auto nodeBytes = static_cast<int32_t>(sizeof(GP_RegionNode));
        // With 8-byte pointers a node takes 32 bytes, so the limit comes to 8192 * (32 + 8) =
        // 327680 bytes: one pointer's worth on top of each node.
        const auto limitBytes = NODES_PER_CHUNK * (nodeBytes + static_cast<int32_t>(sizeof(void*)));
        return pool.GP_BlockPoolBase::Init(nodeBytes, NODES_PER_CHUNK, limitBytes, 0);
    }

    GP_LockedBlockPool pool;
    int32_t users = 0;
    // Nodes handed out and not yet returned. While it is above zero the chunks have to stay,
    // whatever the user count says.
    int64_t live = 0;
};

// Built on the first call; the language guarantees that threads arriving together still get one
// instance.
NodePool& Pool()
{
    static NodePool instance;
    return instance;
}

// Holds the pool's lock for a scope, so the lock is also left when AllocNode throws.
class PoolLock
{
public:
    explicit PoolLock(NodePool& pool) : pool(pool) { pool.pool.lock.lock.Enter(); }
    ~PoolLock() { pool.pool.lock.lock.Leave(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    NodePool& pool;
};

// A node from the pool; throws std::bad_alloc when none can be had. A region
// used while no user holds the pool still gets its nodes: the pool is set up
// on demand and released when the last node returns.
GP_RegionNode* AllocNode()
{
    NodePool& pool = Pool();
    PoolLock lock(pool);
    if (!pool.SetUp())
        throw GP_BadAllocation();
    auto* node = static_cast<GP_RegionNode*>(pool.pool.Alloc());
    ++pool.live;
    return node;
}

// The rectangle of a plain region's box as a one-node strip that belongs to
// no list.
GP_RegionNode BoxNode(const GP_Rect& box)
{
    return GP_RegionNode{nullptr, nullptr, box.left, box.top, box.right, box.bottom};
}

// The node after the last one with first's top: the end of first's strip.
const GP_RegionNode* StripEnd(const GP_RegionNode* first)
{
    const GP_RegionNode* end = first;
    while (end != nullptr && end->top == first->top)
        end = end->next;
    return end;
}
} // namespace

bool GP_AcquireRegionNodePool()
{
    NodePool& pool = Pool();
    PoolLock lock(pool);
    // The user is counted before the set-up is tried, so a caller that got false still has to be
    // matched by a release.
    ++pool.users;
    return pool.SetUp();
}

void GP_ReleaseRegionNodePool()
{
    NodePool& pool = Pool();
    PoolLock lock(pool);
    if (pool.users == 0)
        return;
    --pool.users;
    // Nodes still out belong to regions that will return them; their chunks
    // must stay until then.
    if (pool.users == 0 && pool.live == 0)
        pool.pool.ReleaseAll();
}

void GP_FreeRegionNode(GP_RegionNode* node)
{
    if (node == nullptr)
        return;
    NodePool& pool = Pool();
    PoolLock lock(pool);
    pool.pool.Free(node);
    // The decrement stands first because && may skip its right side: the count must fall for every
    // node returned, even while users remain.
    if (--pool.live == 0 && pool.users == 0)
        pool.pool.ReleaseAll();
}

GP_Region::~GP_Region()
{
    FreeNodes();
}

// Returns the nodes but leaves the box alone; callers that need another box set it themselves, as
// Clear and SetRect do.
void GP_Region::FreeNodes()
{
    GP_RegionNode* node = head;
    while (node != nullptr)
    {
        // Read before the node goes back, since from then on its block belongs to the pool.
        GP_RegionNode* next = node->next;
        GP_FreeRegionNode(node);
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

void GP_Region::Clear()
{
    FreeNodes();
    bounds = GP_Rect{};
}

void GP_Region::SetRect(const GP_Rect& rect)
{
    FreeNodes();
    bounds = rect.IsEmpty() ? GP_Rect{} : rect;
}

void GP_Region::SetEmpty()
{
    Clear();
}

void GP_Region::Append(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Allocating comes first, so a throw leaves the links and the count as they were.
    GP_RegionNode* node = AllocNode();
    *node = GP_RegionNode{tail, nullptr, left, top, right, bottom};
    if (tail != nullptr)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

// Needs a non-empty list, because tail is followed without a test. CopyTo and Coalesce call it
// only for nodes they have counted.
void GP_Region::RemoveTail()
{
    GP_RegionNode* node = tail;
    tail = node->prev;
    if (tail != nullptr)
        tail->next = nullptr;
    else
        head = nullptr;
    --count;
    GP_FreeRegionNode(node);
}

void GP_Region::CopyTo(GP_Region& d) const
{
    if (&d == this)
        return;
    // A plain region is fully described by its box, so the copy gets no nodes even when this
    // region still has its single one.
    if (IsPlain())
    {
        d.FreeNodes();
        d.bounds = bounds;
        return;
    }
    // Existing nodes are overwritten in order, and Append takes over once they run out. With 5
    // nodes in the destination and 3 here, three are rewritten and two removed; an empty source
    // removes them all.
    GP_RegionNode* target = d.head;
    for (const GP_RegionNode* n = head; n != nullptr; n = n->next)
    {
        if (target == nullptr)
        {
            d.Append(n->left, n->top, n->right, n->bottom);
            continue;
        }
        target->left = n->left;
        target->top = n->top;
        target->right = n->right;
        target->bottom = n->bottom;
        target = target->next;
    }
    // The surplus: every node after the last one written.
    while (d.count > count)
        d.RemoveTail();
    d.bounds = bounds;
}

void GP_Region::MoveFrom(GP_Region& s)
{
    if (&s == this)
        return;
    FreeNodes();
    if (s.IsPlain())
    {
        bounds = s.bounds;
        s.Clear();
        return;
    }
    // The list changes owner without touching a node. The source's pointers have to be cleared, or
    // both destructors would return the same nodes.
    head = s.head;
    tail = s.tail;
    count = s.count;
    bounds = s.bounds;
    s.head = s.tail = nullptr;
    s.count = 0;
    s.bounds = GP_Rect{};
}

void GP_Region::Union(GP_Region& result, const GP_Region& a, const GP_Region& b)
{
    if (&a == &b || a.IsEmpty())
    {
        b.CopyTo(result);
        return;
    }
    if (b.IsEmpty())
    {
        a.CopyTo(result);
        return;
    }
    // Containment is tested only against a plain region, because the box of a striped one also
    // spans gaps that the other operand may fill.
    if (a.IsPlain() && a.bounds.Contains(b.bounds))
    {
        a.CopyTo(result);
        return;
    }
    if (b.IsPlain() && b.bounds.Contains(a.bounds))
    {
        b.CopyTo(result);
        return;
    }
    CombineInto(result, a, b, &GP_Region::UnionStrip, true, true);
}

void GP_Region::Subtract(GP_Region& result, const GP_Region& a, const GP_Region& b)
{
    if (!a.bounds.Overlaps(b.bounds))
    {
        a.CopyTo(result);
        return;
    }
    // Rows covered by a alone survive, rows covered by b alone do not, hence the two flags.
    CombineInto(result, a, b, &GP_Region::SubtractStrip, true, false);
}

void GP_Region::Intersect(GP_Region& result, const GP_Region& a, const GP_Region& b)
{
    if (!a.bounds.Overlaps(b.bounds))
    {
        result.Clear();
        return;
    }
    if (&a == &b)
    {
        a.CopyTo(result);
        return;
    }
    if (a.IsPlain() && b.IsPlain())
    {
        // Worked out into a local first, so that result may be either operand.
        GP_Rect r = a.bounds.Intersection(b.bounds);
        result.SetRect(r);
        return;
    }
    if (a.IsPlain() && a.bounds.Contains(b.bounds))
    {
        b.CopyTo(result);
        return;
    }
    if (b.IsPlain() && b.bounds.Contains(a.bounds))
    {
        a.CopyTo(result);
        return;
    }
    CombineInto(result, a, b, &GP_Region::IntersectStrip, false, false);
}

void GP_Region::CombineInto(GP_Region& result, const GP_Region& a, const GP_Region& b, StripFn strip,
                            bool keepA, bool keepB)
{
    // Combine reads the operands while it appends, so a result that is also an operand is built in
    // a temporary. If a node cannot be had, the temporary returns its nodes and the operand stays
    // as it was.
    if (&result == &a || &result == &b)
    {
        GP_Region temp;
        Combine(temp, a, b, strip, keepA, keepB);
        temp.RecomputeBounds();
        result.MoveFrom(temp);
        return;
    }
    // This has to zero the box too: when Combine appends nothing, RecomputeBounds keeps a
    // non-empty box, and the old one would come back as a plain rectangle.
    result.Clear();
    Combine(result, a, b, strip, keepA, keepB);
    result.RecomputeBounds();
}

// Finds the new strip through the tail saved before appending: it starts right after that node, or
// at head if the list was empty. When nothing was appended prevStrip stays, so the next strip is
// still compared with the last one written.
void GP_Region::Settle(GP_RegionNode* oldTail, GP_RegionNode*& prevStrip)
{
    GP_RegionNode* curStrip = oldTail != nullptr ? oldTail->next : head;
    if (curStrip == nullptr)
        return;
    prevStrip = prevStrip == nullptr ? head : Coalesce(prevStrip, curStrip);
}

// Walks both lists with r1 and r2 at the first node of the current strips and ybot as the row down
// to which the work is done. With a on rows 0 to 10 and b on rows 5 to 15, rows 0 to 5 go out as a
// alone, 5 to 10 through strip, and 10 to 15 as b alone after the loop. Rows of one operand alone
// are written only if its keep flag is set.
void GP_Region::Combine(GP_Region& result, const GP_Region& a, const GP_Region& b, StripFn strip, bool keepA,
                        bool keepB)
{
    GP_RegionNode boxA = BoxNode(a.bounds);
    GP_RegionNode boxB = BoxNode(b.bounds);
    const GP_RegionNode* r1 = a.head != nullptr ? a.head : &boxA;
    const GP_RegionNode* r2 = b.head != nullptr ? b.head : &boxB;
    int32_t ybot = std::min(r1->top, r2->top);
    GP_RegionNode* prevStrip = nullptr;

    while (r1 != nullptr && r2 != nullptr)
    {
        const GP_RegionNode* r1End = StripEnd(r1);
        const GP_RegionNode* r2End = StripEnd(r2);
        int32_t ytop;
        if (r1->top < r2->top)
        {
            if (keepA)
            {
                // An earlier round may have used part of this strip, so it resumes at ybot. With a
                // on rows 0 to 20 and b on 5 to 10 and 12 to 15, the second round writes a from 10
                // to 12.
                int32_t top = std::max(r1->top, ybot);
                int32_t bot = std::min(r1->bottom, r2->top);
                if (top < bot)
                {
                    GP_RegionNode* oldTail = result.tail;
                    result.AppendNonOverlap(r1, r1End, top, bot);
                    result.Settle(oldTail, prevStrip);
                }
            }
            ytop = r2->top;
        }
        else if (r2->top < r1->top)
        {
            if (keepB)
            {
                int32_t top = std::max(r2->top, ybot);
                int32_t bot = std::min(r2->bottom, r1->top);
                if (top < bot)
                {
                    GP_RegionNode* oldTail = result.tail;
                    result.AppendNonOverlap(r2, r2End, top, bot);
                    result.Settle(oldTail, prevStrip);
                }
            }
            ytop = r1->top;
        }
        else
        {
            ytop = r1->top;
        }

        ybot = std::min(r1->bottom, r2->bottom);
        if (ybot > ytop)
        {
            GP_RegionNode* oldTail = result.tail;
            strip(result, r1, r1End, r2, r2End, ytop, ybot);
            result.Settle(oldTail, prevStrip);
        }
        // A strip is left only when its last row is done. Both may end at ybot together, and at
        // least one does, so each round moves on.
        if (r1->bottom == ybot)
            r1 = r1End;
        if (r2->bottom == ybot)
            r2 = r2End;
    }

    // One operand ran out: the rest of the other stands alone.
    const GP_RegionNode* rest = nullptr;
    if (r1 != nullptr && keepA)
        rest = r1;
    else if (r2 != nullptr && keepB)
        rest = r2;
    if (rest == nullptr)
        return;
    const GP_RegionNode* restEnd = StripEnd(rest);
    GP_RegionNode* oldTail = result.tail;
    result.AppendNonOverlap(rest, restEnd, std::max(rest->top, ybot), rest->bottom);
    if (prevStrip != nullptr)
        result.Settle(oldTail, prevStrip);
    // Later strips are copied as they stand: only the first can be partly used or match the strip
    // above it, since neighbouring strips of one operand already differ.
    for (const GP_RegionNode* n = restEnd; n != nullptr; n = n->next)
        result.Append(n->left, n->top, n->right, n->bottom);
}

void GP_Region::AppendNonOverlap(const GP_RegionNode* first, const GP_RegionNode* end, int32_t top,
                                 int32_t bottom)
{
    for (const GP_RegionNode* n = first; n != end; n = n->next)
        Append(n->left, top, n->right, bottom);
}

// Merges two strips only if they touch and have the same rectangles side by side. Rows 0 to 10 and
// 10 to 20, both with columns 0 to 5 and 8 to 12, become two nodes with rows 0 to 20. The returned
// strip is the one to compare with next.
GP_RegionNode* GP_Region::Coalesce(GP_RegionNode* prevStrip, GP_RegionNode* curStrip)
{
    if (prevStrip == curStrip || prevStrip->bottom != curStrip->top)
        return curStrip;
    const GP_RegionNode* p = prevStrip;
    const GP_RegionNode* c = curStrip;
    for (; c != nullptr; c = c->next, p = p->next)
    {
        // Reaching curStrip here means the previous strip has fewer rectangles; not having reached
        // it after the loop means it has more.
        if (p == curStrip || p->left != c->left || p->right != c->right)
            return curStrip;
    }
    if (p != curStrip)
        return curStrip;
    // Same edges: the previous strip grows down and the current one, the
    // last strip of the list, goes.
    int32_t bottom = curStrip->bottom;
    int32_t removed = 0;
    for (GP_RegionNode* n = prevStrip; n != curStrip; n = n->next, ++removed)
        n->bottom = bottom;
    while (removed-- > 0)
        RemoveTail();
    return prevStrip;
}

// Sweeps both strips by left edge and grows the span x1 to x2 until a gap appears. Columns 0 to 10
// and 10 to 20 touch and give one rectangle, 0 to 20; with 11 to 20 there would be two. At least
// one strip must hold a rectangle, as the first is taken untested.
void GP_Region::UnionStrip(GP_Region& result, const GP_RegionNode* a, const GP_RegionNode* aEnd,
                           const GP_RegionNode* b, const GP_RegionNode* bEnd, int32_t top, int32_t bottom)
{
    // On equal lefts b's rectangle comes first.
    auto takeNext = [&]() -> const GP_RegionNode*
    {
        const GP_RegionNode* taken;
        if (a != aEnd && (b == bEnd || a->left < b->left))
        {
            taken = a;
            a = a->next;
        }
        else
        {
            taken = b;
            b = b->next;
        }
        return taken;
    };
    const GP_RegionNode* first = takeNext();
    int32_t x1 = first->left;
    int32_t x2 = first->right;
    while (a != aEnd || b != bEnd)
    {
        const GP_RegionNode* r = takeNext();
        if (r->left > x2)
        {
            result.Append(x1, top, x2, bottom);
            x1 = r->left;
            x2 = r->right;
        }
        else
        {
            x2 = std::max(x2, r->right);
        }
    }
    result.Append(x1, top, x2, bottom);
}

// x1 is the left edge of what remains of r1's rectangle. Taking 20 to 30 and 90 to 120 from 0 to
// 100 writes 0 to 20, moves x1 to 30, writes 30 to 90 and then advances r1. There r2 stays,
// because it may also reach into the next rectangle.
void GP_Region::SubtractStrip(GP_Region& result, const GP_RegionNode* r1, const GP_RegionNode* r1End,
                              const GP_RegionNode* r2, const GP_RegionNode* r2End, int32_t top,
                              int32_t bottom)
{
    int32_t x1 = r1->left;
    auto advance = [&]()
    {
        r1 = r1->next;
        if (r1 != r1End)
            x1 = r1->left;
    };
    while (r1 != r1End && r2 != r2End)
    {
        if (r2->right <= x1)
        {
            r2 = r2->next;
        }
        else if (r2->left <= x1)
        {
            if (r2->right < r1->right)
            {
                x1 = r2->right;
                r2 = r2->next;
            }
            else
            {
                advance();
            }
        }
        else if (r2->left < r1->right)
        {
            result.Append(x1, top, r2->left, bottom);
            if (r2->right < r1->right)
            {
                x1 = r2->right;
                r2 = r2->next;
            }
            else
            {
                advance();
            }
        }
        else
        {
            if (x1 < r1->right)
                result.Append(x1, top, r1->right, bottom);
            advance();
        }
    }
    // Nothing is left to subtract: the current rectangle goes out from x1, the later ones whole.
    while (r1 != r1End)
    {
        result.Append(x1, top, r1->right, bottom);
        advance();
    }
}

void GP_Region::IntersectStrip(GP_Region& result, const GP_RegionNode* r1, const GP_RegionNode* r1End,
                               const GP_RegionNode* r2, const GP_RegionNode* r2End, int32_t top,
                               int32_t bottom)
{
    while (r1 != r1End && r2 != r2End)
    {
        int32_t x1 = std::max(r1->left, r2->left);
        int32_t x2 = std::min(r1->right, r2->right);
        if (x1 < x2)
            result.Append(x1, top, x2, bottom);
        // x2 equals at least one of the right edges, so each round advances. The rectangle
        // reaching further right stays, since it may meet the next one of the other strip.
        bool r1Done = x2 == r1->right;
        bool r2Done = x2 == r2->right;
        if (r1Done)
            r1 = r1->next;
        if (r2Done)
            r2 = r2->next;
    }
}

void GP_Region::RecomputeBounds()
{
    // Without nodes the box itself is the area, so a non-empty one must be kept.
    if (head == nullptr)
    {
        if (bounds.IsEmpty())
            bounds = GP_Rect{};
        return;
    }
    GP_Rect box{head->left, head->top, head->right, head->bottom};
    for (const GP_RegionNode* n = head->next; n != nullptr; n = n->next)
    {
        box.left = std::min(box.left, n->left);
        box.top = std::min(box.top, n->top);
        box.right = std::max(box.right, n->right);
        box.bottom = std::max(box.bottom, n->bottom);
    }
    bounds = box;
}

void GP_Region::Offset(int32_t dx, int32_t dy)
{
    if (IsEmpty())
        return;
    bounds.left += dx;
    bounds.right += dx;
    bounds.top += dy;
    bounds.bottom += dy;
    for (GP_RegionNode* n = head; n != nullptr; n = n->next)
    {
        n->left += dx;
        n->right += dx;
        n->top += dy;
        n->bottom += dy;
    }
}

// y is the first row of r not yet known to be covered. With columns 0 to 100 on rows 0 to 10 and
// columns 0 to 50 on rows 10 to 20, a rectangle of columns 0 to 40 and rows 5 to 15 moves y to 10,
// then 20, and is INSIDE. Widened to column 60 it stops at y = 10 and is PARTLY.
int32_t GP_Region::ClassifyRect(const GP_Rect& r) const
{
    if (!bounds.Overlaps(r))
        return OUTSIDE;
    if (head == tail)
        return bounds.Contains(r) ? INSIDE : PARTLY;

    int32_t y = r.top;
    bool partIn = false;
    bool partOut = false;
    for (const GP_RegionNode* n = head; n != nullptr; n = n->next)
    {
        if (n->bottom <= y)
            continue;
        if (n->top > y)
        {
            partOut = true;
            if (partIn || n->top >= r.bottom)
                break;
            y = n->top;
        }
        if (n->right <= r.left)
            continue;
        if (n->left > r.left)
        {
            partOut = true;
            if (partIn)
                break;
        }
        if (n->left < r.right)
        {
            partIn = true;
            if (partOut)
                break;
        }
        if (n->right < r.right)
            break;
        // The rectangle either spans the full width of r or lies wholly to its right, so the rest
        // of its strip can be skipped by the test on bottom.
        y = n->bottom;
        if (y >= r.bottom)
            break;
    }
    if (!partIn)
        return OUTSIDE;
    return y >= r.bottom ? INSIDE : PARTLY;
}
