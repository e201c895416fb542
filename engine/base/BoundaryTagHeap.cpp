/*
 * Hands out memory in 16-byte units from regions the caller adds. Each block header carries its
 * own size and that of the block before it, so Free can reach both neighbours and merge with them.
 * Free blocks sit in an AVL tree by size, with further blocks of the same size in a list on the
 * tree node. The block freed last, or left over by a split, stays outside the tree as the deferred
 * block until a later Allocate or Free deals with it. Tags or links that do not fit mark the heap
 * damaged, after which Allocate and Free refuse to work.
 */
#include "engine/base/BoundaryTagHeap.h"

#include "engine/base/MemoryAlerts.h"

#include <cstddef>
#include <set>

// The header and payload words of a block, as seen while it is free. An
// allocated block uses only the two size words; an end marker is header only.
struct BoundaryTagHeap::Block
{
    uint32_t prevWord; // previous block's size, flag A in bit 31
    uint32_t sizeWord; // this block's size, flag B in bit 31
    Block* third;      // tree node: first list member; list member: next member
    Block* first;      // tree node: left child; list member: itself
    Block* second;     // tree node: right child; list member: previous (node or member)
};

namespace
{
constexpr uint32_t SIZE_MASK = 0x7FFFFFFFu;
constexpr uint32_t FLAG = 0x80000000u;
// Deeper than any AVL tree over 31-bit sizes can grow (about 45 levels); a
// longer descent means the links form a cycle.
constexpr int MAX_DEPTH = 64;

using Block = BoundaryTagHeap::Block;

// Shorthand over the raw words, kept in this file so that the header exposes
// nothing of the layout.
uint32_t SizeOf(const Block* b) noexcept
{
    return b->sizeWord & SIZE_MASK;
}
uint32_t PrevSizeOf(const Block* b) noexcept
{
    return b->prevWord & SIZE_MASK;
}
void SetSize(Block* b, uint32_t units) noexcept
{
    b->sizeWord = (b->sizeWord & FLAG) | units;
}
void SetPrevSize(Block* b, uint32_t units) noexcept
{
    b->prevWord = (b->prevWord & FLAG) | units;
}
bool IsAllocated(const Block* b) noexcept
{
    // Both flags clear means allocated. A free block has at least one set whatever its balance,
    // because SetBalance never clears both.
    return ((b->prevWord | b->sizeWord) & FLAG) == 0;
}
void MarkFree(Block* b) noexcept
{
    b->prevWord |= FLAG;
    b->sizeWord |= FLAG;
}
void MarkAllocated(Block* b) noexcept
{
    b->prevWord &= SIZE_MASK;
    b->sizeWord &= SIZE_MASK;
}
// AVL balance of a tree node: height(right) - height(left).
int Balance(const Block* b) noexcept
{
    bool a = (b->prevWord & FLAG) != 0;
    bool bFlag = (b->sizeWord & FLAG) != 0;
    if (a && bFlag)
        return 0;
    return a ? 1 : -1;
}
void SetBalance(Block* b, int balance) noexcept
{
    uint32_t a = balance >= 0 ? FLAG : 0;
    uint32_t bFlag = balance <= 0 ? FLAG : 0;
    b->prevWord = (b->prevWord & SIZE_MASK) | a;
    b->sizeWord = (b->sizeWord & SIZE_MASK) | bFlag;
}
Block* Advance(const Block* b, uint32_t units) noexcept
{
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(units) * 16u);
}
Block* Retreat(const Block* b, uint32_t units) noexcept
{
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(b) - static_cast<uintptr_t>(units) * 16u);
}
Block* HeaderOf(const void* payload) noexcept
{
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(payload) - 16u);
}
void* PayloadOf(Block* b) noexcept
{
    return reinterpret_cast<uint8_t*>(b) + 16;
}
bool IsListMember(const Block* b) noexcept
{
    return b->first == b;
}
} // namespace

// With 8-byte pointers the two size words and third fill the 16-byte header, and first and second
// fill the single payload unit of the smallest block.
static_assert(sizeof(Block) == 32, "a free block's links must fit the smallest block of 2 units");
static_assert(offsetof(Block, first) == 16, "the first two links live in the payload");

// The AVL tree of free blocks by size. It lives in the blocks themselves; the
// heap keeps only the root. The descent path is recorded on the stack, so the
// blocks need no parent links.
class BoundaryTagHeap::FreeTree
{
public:
    explicit FreeTree(BoundaryTagHeap& heap) noexcept : heap(heap) {}

    Block* Search(uint32_t key, unsigned mode) noexcept;
    bool InsertBlock(Block* b) noexcept;
    bool RemoveBlock(Block* b) noexcept;
    // Removes a tree node whose list is empty (AVL deletion).
    bool RemoveNode(Block* node) noexcept;

private:
    // node[i] is the i-th node from the root and right[i] the side on which the descent left it,
    // so level i + 1 hangs from node[i].
    struct Path
    {
        Block* node[MAX_DEPTH];
        bool right[MAX_DEPTH];
        int depth = 0;
    };

    bool Push(Path& path, Block* node, bool right) noexcept;
    bool FindPath(Block* target, Path& path) noexcept;
    void Link(const Path& path, int level, Block* child) noexcept;
    static Block* Rebalance(Block* node, int balance) noexcept;
    bool DeleteNode(Block* node, Path& path) noexcept;

    BoundaryTagHeap& heap;
};

// Walks down once, remembering the closest fit on the wanted side. With free sizes 4, 8 and 12 and
// 8 at the root, a search for 6 or greater remembers 8, goes left to 4, then right to nothing, and
// returns 8.
Block* BoundaryTagHeap::FreeTree::Search(uint32_t key, unsigned mode) noexcept
{
    Block* remembered = nullptr;
    Block* n = heap.root;
    for (int depth = 0; n; ++depth)
    {
        if (depth >= MAX_DEPTH)
        {
            heap.MarkDamaged();
            return nullptr;
        }
        if (!heap.CheckTags(n))
            return nullptr;
        uint32_t size = SizeOf(n);
        if (key == size)
        {
            if (mode & SEARCH_EQUAL)
                return n;
            // An equal size is not wanted here: the nearest smaller one is the largest in the left
            // subtree, or the remembered node if that subtree is empty.
            if (mode & SEARCH_SMALLER)
                n = n->first;
            else if (mode & SEARCH_GREATER)
                n = n->second;
            else
                return nullptr;
        }
        else if (key < size)
        {
            if (mode & SEARCH_GREATER)
                remembered = n;
            n = n->first;
        }
        else
        {
            if (mode & SEARCH_SMALLER)
                remembered = n;
            n = n->second;
        }
    }
    return remembered;
}

bool BoundaryTagHeap::FreeTree::Push(Path& path, Block* node, bool right) noexcept
{
    if (path.depth >= MAX_DEPTH)
    {
        heap.MarkDamaged();
        return false;
    }
    path.node[path.depth] = node;
    path.right[path.depth] = right;
    ++path.depth;
    return true;
}

// Hangs child at the given level of the path: from the heap's root at level 0, otherwise from the
// node one level up, on the side the descent took.
void BoundaryTagHeap::FreeTree::Link(const Path& path, int level, Block* child) noexcept
{
    if (level == 0)
        heap.root = child;
    else if (path.right[level - 1])
        path.node[level - 1]->second = child;
    else
        path.node[level - 1]->first = child;
}

// Takes a balance of 2 or -2, which the flags cannot hold, so it comes as an argument. Returns the
// new top of the subtree, which the caller must link in.
Block* BoundaryTagHeap::FreeTree::Rebalance(Block* node, int balance) noexcept
{
    if (balance > 0)
    {
        Block* r = node->second;
        int rb = Balance(r);
        // Single rotation. A balanced r occurs only in deletion; the subtree then keeps its height
        // and the two nodes end at 1 and -1, otherwise both end at 0.
        if (rb >= 0)
        {
            node->second = r->first;
            r->first = node;
            SetBalance(node, rb == 0 ? 1 : 0);
            SetBalance(r, rb == 0 ? -1 : 0);
            return r;
        }
        // r leans the other way, so its left child rises above both and gives one subtree to each.
        // If rl leaned right, node gets the shorter one and ends at -1; if it leaned left, r does
        // and ends at 1.
        Block* rl = r->first;
        int lb = Balance(rl);
        node->second = rl->first;
        r->first = rl->second;
        rl->first = node;
        rl->second = r;
        SetBalance(node, lb == 1 ? -1 : 0);
        SetBalance(r, lb == -1 ? 1 : 0);
        SetBalance(rl, 0);
        return rl;
    }
    Block* l = node->first;
    int lb = Balance(l);
    if (lb <= 0)
    {
        node->first = l->second;
        l->second = node;
        SetBalance(node, lb == 0 ? -1 : 0);
        SetBalance(l, lb == 0 ? 1 : 0);
        return l;
    }
    Block* lr = l->second;
    int rb = Balance(lr);
    node->first = lr->second;
    l->second = lr->first;
    lr->second = node;
    lr->first = l;
    SetBalance(node, rb == -1 ? 1 : 0);
    SetBalance(l, rb == 1 ? -1 : 0);
    SetBalance(lr, 0);
    return lr;
}

// Writes nothing until the descent has ended, so damage found on the way leaves the tree as it
// was.
bool BoundaryTagHeap::FreeTree::InsertBlock(Block* b) noexcept
{
    uint32_t size = SizeOf(b);
    Path path;
    Block* n = heap.root;
    while (n)
    {
        if (!heap.CheckTags(n))
            return false;
        uint32_t nodeSize = SizeOf(n);
        if (size == nodeSize)
        {
            // Same size: b goes to the front of the node's list.
            MarkFree(b);
            // Marks b as a list member; second points back to the node so that b can later be
            // unlinked without a search.
            b->first = b;
            b->second = n;
            b->third = n->third;
            if (n->third)
                n->third->second = b;
            n->third = b;
            return true;
        }
        bool right = size > nodeSize;
        if (!Push(path, n, right))
            return false;
        n = right ? n->second : n->first;
    }

    // A balance of 0 sets both flags, so this also marks the block free.
    SetBalance(b, 0);
    b->first = nullptr;
    b->second = nullptr;
    b->third = nullptr;
    Link(path, path.depth, b);
    for (int i = path.depth - 1; i >= 0; --i)
    {
        Block* node = path.node[i];
        // Adds the growth of the side the path took. A result of 0 means the shorter side caught
        // up and the height is unchanged; 1 or -1 means this subtree grew, so its parent must be
        // adjusted too.
        int balance = Balance(node) + (path.right[i] ? 1 : -1);
        if (balance == 0)
        {
            SetBalance(node, 0);
            break;
        }
        if (balance == 1 || balance == -1)
        {
            SetBalance(node, balance);
            continue;
        }
        Link(path, i, Rebalance(node, balance));
        // A rotation after an insertion restores the subtree's former height, so nothing above it
        // changes.
        break;
    }
    return true;
}

// Rebuilds the way from the root to target, which the blocks do not store. The descent goes by
// size, so target must still have the size it was indexed under.
bool BoundaryTagHeap::FreeTree::FindPath(Block* target, Path& path) noexcept
{
    uint32_t size = SizeOf(target);
    Block* n = heap.root;
    while (n && n != target)
    {
        if (!heap.CheckTags(n))
            return false;
        uint32_t nodeSize = SizeOf(n);
        if (nodeSize == size)
            break; // another node of this size: target is not in the tree
        bool right = size > nodeSize;
        if (!Push(path, n, right))
            return false;
        n = right ? n->second : n->first;
    }
    if (n != target)
    {
        heap.MarkDamaged();
        return false;
    }
    return true;
}

bool BoundaryTagHeap::FreeTree::RemoveBlock(Block* b) noexcept
{
    if (IsListMember(b))
    {
        Block* previous = b->second;
        Block* next = b->third;
        previous->third = next; // a node's list head and a member's next share the word
        if (next)
            next->second = previous;
        return true;
    }
    Path path;
    if (!FindPath(b, path))
        return false;
    if (Block* heir = b->third)
    {
        // The first list member takes the node's place in the tree.
        Block* rest = heir->third;
        // Overwriting first also ends the heir's time as a list member.
        heir->first = b->first;
        heir->second = b->second;
        heir->third = rest;
        if (rest)
            rest->second = heir;
        // The heir has the same place and subtrees, so the balance carries over and no rotation is
        // needed.
        SetBalance(heir, Balance(b));
        Link(path, path.depth, heir);
        return true;
    }
    return DeleteNode(b, path);
}

bool BoundaryTagHeap::FreeTree::RemoveNode(Block* node) noexcept
{
    Path path;
    if (!FindPath(node, path))
        return false;
    return DeleteNode(node, path);
}

bool BoundaryTagHeap::FreeTree::DeleteNode(Block* node, Path& path) noexcept
{
    Block* left = node->first;
    Block* right = node->second;
    if (left && right)
    {
        // Balanced or right-heavy: the in-order successor takes the node's
        // place; left-heavy: the predecessor. The path runs on down to the
        // replacement's parent, and the replacement's own slot shrinks.
        int level = path.depth;
        bool useSuccessor = Balance(node) >= 0;
        if (!Push(path, node, useSuccessor))
            return false;
        Block* heir = useSuccessor ? right : left;
        while (useSuccessor ? heir->first : heir->second)
        {
            if (!Push(path, heir, !useSuccessor))
                return false;
            heir = useSuccessor ? heir->first : heir->second;
        }
        bool directChild = path.depth - 1 == level;
        if (useSuccessor)
        {
            if (!directChild)
            {
                // The heir has no child on the side the descent followed, so its one possible
                // child takes its slot under its parent.
                path.node[path.depth - 1]->first = heir->second;
                heir->second = right;
            }
            heir->first = left;
        }
        else
        {
            if (!directChild)
            {
                path.node[path.depth - 1]->second = heir->first;
                heir->first = left;
            }
            heir->second = right;
        }
        SetBalance(heir, Balance(node));
        // The heir now stands where node stood, so the walk back up must adjust the heir's balance
        // and not that of the removed node.
        path.node[level] = heir;
        Link(path, level, heir);
    }
    else
    {
        Link(path, path.depth, left ? left : right);
    }

    for (int i = path.depth - 1; i >= 0; --i)
    {
        Block* n = path.node[i];
        int balance = Balance(n) + (path.right[i] ? -1 : 1);
        // The node was level before: one side got shorter but the height is the same, so the nodes
        // above are not affected.
        if (balance == 1 || balance == -1)
        {
            SetBalance(n, balance);
            break;
        }
        if (balance == 0)
        {
            SetBalance(n, 0);
            continue;
        }
        Block* taller = balance > 0 ? n->second : n->first;
        // Read before Rebalance rewrites the flags.
        int tallerBalance = Balance(taller);
        Link(path, i, Rebalance(n, balance));
        if (tallerBalance == 0)
            break; // a single rotation over a balanced child keeps the height
    }
    return true;
}

// Reports only the first finding. Reset leaves the mark in place.
void BoundaryTagHeap::MarkDamaged() noexcept
{
    if (damaged)
        return;
    damaged = true;
    ReportMemoryCorruption();
}

// Compares the block's size with the copy in the header behind it. An end marker has size 0 and
// fails, so callers must test for it first.
bool BoundaryTagHeap::CheckTags(const Block* block) noexcept
{
    uint32_t size = SizeOf(block);
    if (size < 2 || PrevSizeOf(Advance(block, size)) != size)
    {
        MarkDamaged();
        return false;
    }
    return true;
}

void BoundaryTagHeap::FlushDeferred() noexcept
{
    // Callers must have a deferred block and must look at damaged afterwards, since the answer of
    // the insertion is not passed on.
    Block* d = deferred;
    deferred = nullptr;
    FreeTree(*this).InsertBlock(d);
}

void BoundaryTagHeap::AddRegion(void* start, uint32_t units) noexcept
{
    // Three units are the least: a block of two and the end marker. The upper limit keeps units -
    // 1 within 31 bits.
    if (damaged || units < 3 || units > SIZE_MASK + 1u || (reinterpret_cast<uintptr_t>(start) & 15u) != 0)
        return;
    if (root && !CheckTags(root))
        return;
    auto* first = static_cast<Block*>(start);
    // A previous size of 0 marks the start of a region and a size of 0 its end. A region of 64
    // units becomes a block of 63 and the marker.
    first->prevWord = 0;
    first->sizeWord = units - 1;
    Block* end = Advance(first, units - 1);
    end->prevWord = units - 1;
    end->sizeWord = 0;
    FreeTree(*this).InsertBlock(first);
}

void* BoundaryTagHeap::Allocate(uint32_t payloadUnits) noexcept
{
    if (damaged)
        return nullptr;
    if (root && !CheckTags(root))
        return nullptr;
    // Puts the deferred block into the tree so that the search can find it.
    if (deferred)
    {
        if (!CheckTags(deferred))
            return nullptr;
        FlushDeferred();
        if (damaged)
            return nullptr;
    }
    if (payloadUnits >= SIZE_MASK)
        return nullptr;
    // One unit for the header, but not less than the smallest block: 0 or 1 payload units need 2,
    // and 5 need 6.
    uint32_t wanted = payloadUnits + 1 < 2 ? 2 : payloadUnits + 1;

    FreeTree tree(*this);
    Block* node = tree.Search(wanted, SEARCH_EQUAL | SEARCH_GREATER);
    if (!node)
        return nullptr;
    // A list member is preferred because taking it leaves the tree's shape as it is.
    Block* block = node->third;
    if (block)
    {
        // Take the most recently freed member of this size.
        node->third = block->third;
        if (block->third)
            block->third->second = node;
    }
    else
    {
        if (!tree.RemoveNode(node))
            return nullptr;
        block = node;
    }

    MarkAllocated(block);
    uint32_t size = SizeOf(block);
    uint32_t rest = size - wanted;
    // A block of 10 for a wanted 6 leaves a free block of 4. A rest of 1 is too small for a block
    // and stays with the caller as an extra payload unit.
    if (rest >= 2)
    {
        SetSize(block, wanted);
        Block* remainder = Advance(block, wanted);
        remainder->prevWord = wanted;
        remainder->sizeWord = rest;
        MarkFree(remainder);
        SetPrevSize(Advance(remainder, rest), rest);
        deferred = remainder;
    }
    return PayloadOf(block);
}

// Merges the block with its free neighbours and holds the run as the deferred block. Adjacent
// blocks freed one after another thus grow one run that does not enter the tree in between.
void BoundaryTagHeap::Free(void* payload) noexcept
{
    if (damaged || !payload)
        return;
    lastRunUnits = 0;
    Block* b = HeaderOf(payload);
    if (!CheckTags(b))
        return;
    if (!IsAllocated(b))
    {
        MarkDamaged(); // freed twice, or not a block of this heap
        return;
    }
    if (root && !CheckTags(root))
        return;

    // Check every neighbour before the first write, so that damage found
    // here leaves the heap exactly as it was.
    Block* previous = nullptr;
    if (PrevSizeOf(b) != 0)
    {
        previous = Retreat(b, PrevSizeOf(b));
        if (SizeOf(previous) != PrevSizeOf(b))
        {
            MarkDamaged();
            return;
        }
        if (!CheckTags(previous))
            return;
    }
    Block* next = Advance(b, SizeOf(b));
    bool nextIsEnd = SizeOf(next) == 0;
    if (!nextIsEnd && !CheckTags(next))
        return;
    if (deferred && deferred != previous && deferred != next && !CheckTags(deferred))
        return;

    FreeTree tree(*this);
    auto runReachesEnd = [this](Block* run, Block* end)
    {
        lastRunEnd = end;
        // A run that starts its region counts the end marker too, so the whole region is reported:
        // 63 + 1 = 64 units.
        lastRunUnits = SizeOf(run) + (PrevSizeOf(run) == 0 ? 1u : 0u);
    };

    Block* run = b;
    if (previous)
    {
        bool merge = false;
        // The deferred block is not in the tree, so clearing the pointer is all the removal it
        // needs.
        if (previous == deferred)
        {
            deferred = nullptr;
            merge = true;
        }
        else if (!IsAllocated(previous))
        {
            // Must come before the sizes change, because the tree finds a block by its size.
            if (!tree.RemoveBlock(previous))
                return;
            merge = true;
        }
        if (merge)
        {
            SetSize(previous, SizeOf(previous) + SizeOf(b));
            SetPrevSize(next, SizeOf(previous));
            run = previous;
        }
    }

    if (nextIsEnd)
        runReachesEnd(run, next);
    else
    {
        bool merge = false;
        if (next == deferred)
        {
            deferred = nullptr;
            merge = true;
        }
        else if (!IsAllocated(next))
        {
            if (!tree.RemoveBlock(next))
                return;
            merge = true;
        }
        if (merge)
        {
            Block* after = Advance(next, SizeOf(next));
            SetSize(run, SizeOf(run) + SizeOf(next));
            SetPrevSize(after, SizeOf(run));
            if (SizeOf(after) == 0)
                runReachesEnd(run, after);
        }
    }

    // Still set only if it touched neither side of the freed block; it moves into the tree to make
    // room for the new run.
    if (deferred)
    {
        FlushDeferred();
        if (damaged)
            return;
    }
    // Sets both flags, since a block taken from the tree may carry only one of them as its
    // balance.
    MarkFree(run);
    deferred = run;
}

uint32_t BoundaryTagHeap::GetLargestFree() noexcept
{
    if (damaged)
        return 0;
    if (root && !CheckTags(root))
        return 0;
    uint32_t largest = 0;
    if (root)
    {
        // No 31-bit size reaches this key, so the search runs down the right side to the largest
        // node.
        Block* n = FreeTree(*this).Search(0xFFFFFFFFu, SEARCH_SMALLER);
        if (damaged)
            return 0;
        if (n)
            largest = SizeOf(n);
    }
    if (deferred)
    {
        if (!CheckTags(deferred))
            return 0;
        if (SizeOf(deferred) > largest)
            largest = SizeOf(deferred);
    }
    // The header's unit is taken off: a largest free block of 63 gives 62.
    return largest > 0 ? largest - 1 : 0;
}

// Forgets the free blocks without touching the regions' memory; a region must be added again
// before Allocate can succeed.
void BoundaryTagHeap::Reset() noexcept
{
    root = nullptr;
    deferred = nullptr;
    lastRunUnits = 0;
    lastRunEnd = nullptr;
}

// Makes no check, so the pointer must come from Allocate. The answer may be one more than was
// asked for.
uint32_t BoundaryTagHeap::GetPayloadUnits(const void* payload) const noexcept
{
    return SizeOf(HeaderOf(payload)) - 1;
}

// Looks in the tree alone, so the deferred block is not considered. The sizes include the header,
// and 0 means none was found.
uint32_t BoundaryTagHeap::SearchSize(uint32_t key, unsigned mode) noexcept
{
    if (damaged)
        return 0;
    Block* n = FreeTree(*this).Search(key, mode);
    return n ? SizeOf(n) : 0;
}

// Works only while the region is one free run and that run is the deferred block, as right after
// the Free that completed it; a mismatch marks the heap damaged. The run is not in the tree, so
// dropping the pointers is enough.
bool BoundaryTagHeap::RemoveRegion(uint32_t units) noexcept
{
    if (damaged)
        return false;
    if (!lastRunEnd || SizeOf(lastRunEnd) != 0 || PrevSizeOf(lastRunEnd) == 0)
    {
        MarkDamaged();
        return false;
    }
    Block* last = Retreat(lastRunEnd, PrevSizeOf(lastRunEnd));
    if (!CheckTags(last))
        return false;
    if (last != deferred || PrevSizeOf(last) != 0 || SizeOf(last) + 1 != units)
    {
        MarkDamaged();
        return false;
    }
    deferred = nullptr;
    lastRunEnd = nullptr;
    lastRunUnits = 0;
    return true;
}

// Changes nothing and answers an empty string if all is consistent, otherwise the first fault
// found. The first pass walks the regions and collects their free blocks; the second walks the
// tree and its lists and must find exactly those.
std::string BoundaryTagHeap::Verify(std::span<const Region> regions) const
{
    if (damaged)
        return "the heap has reported damage";

    std::set<const Block*> freeBlocks;
    for (const Region& region : regions)
    {
        const Block* b = static_cast<const Block*>(region.start);
        uint32_t expectedPrevious = 0;
        bool previousFree = false;
        uint64_t walked = 0;
        for (;;)
        {
            if (PrevSizeOf(b) != expectedPrevious)
                return "a block's previous-size tag disagrees with the block before it";
            uint32_t size = SizeOf(b);
            if (size == 0)
            {
                walked += 1;
                break;
            }
            if (size < 2)
                return "a block smaller than two units";
            walked += size;
            // Equality fails as well, since the end marker still needs a unit.
            if (walked >= region.units)
                return "a block runs past the end of its region";
            bool isFree = !IsAllocated(b) || b == deferred;
            if (isFree && previousFree)
                return "two adjacent free blocks";
            if (isFree)
                freeBlocks.insert(b);
            previousFree = isFree;
            expectedPrevious = size;
            b = Advance(b, size);
        }
        if (walked != region.units)
            return "the blocks of a region do not add up to its size";
    }

    std::set<const Block*> indexed;
    if (deferred)
    {
        if (!freeBlocks.count(deferred))
            return "the deferred block is not a free block of any region";
        indexed.insert(deferred);
    }

    std::string fault;
    auto fail = [&fault](const char* text)
    {
        fault = text;
        return -1;
    };
    // Returns the height of the subtree, or -1 after recording a fault.
    auto verifySubtree = [&](auto& self, const Block* node, uint64_t below, uint64_t above, int depth) -> int
    {
        if (!node)
            return 0;
        if (depth >= MAX_DEPTH)
            return fail("the tree is deeper than any AVL tree can be");
        uint32_t size = SizeOf(node);
        if (!freeBlocks.count(node) || node == deferred || indexed.count(node))
            return fail("a tree node that is not a free block, or indexed twice");
        if (IsAllocated(node) || IsListMember(node))
            return fail("a tree node carries the marks of an allocated block or a list member");
        // The bounds are exclusive and narrow on the way down, so a second node of the same size
        // fails too.
        if (size <= below || size >= above)
            return fail("tree order broken, or two nodes of one size");
        indexed.insert(node);
        const Block* previous = node;
        for (const Block* m = node->third; m; m = m->third)
        {
            if (!freeBlocks.count(m) || indexed.count(m))
                return fail("a list member that is not a free block, or listed twice");
            if (!IsListMember(m) || m->second != previous || SizeOf(m) != size ||
                (m->prevWord & m->sizeWord & FLAG) == 0)
                return fail("a broken size list");
            indexed.insert(m);
            previous = m;
        }
        int leftHeight = self(self, node->first, below, size, depth + 1);
        if (leftHeight < 0)
            return -1;
        int rightHeight = self(self, node->second, size, above, depth + 1);
        if (rightHeight < 0)
            return -1;
        int balance = rightHeight - leftHeight;
        if (balance < -1 || balance > 1)
            return fail("the tree is out of AVL balance");
        if (balance != Balance(node))
            return fail("a node's balance flags disagree with its subtrees");
        return 1 + (leftHeight > rightHeight ? leftHeight : rightHeight);
    };
    if (verifySubtree(verifySubtree, root, 0, uint64_t(1) << 32, 0) < 0)
        return fault;
    // Each indexed block was found in freeBlocks first, so equal counts mean equal sets.
    if (indexed.size() != freeBlocks.size())
        return "a free block is neither in the tree nor the deferred block";
    return {};
}
