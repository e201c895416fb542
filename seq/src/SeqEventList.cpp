/*
 * Holds events in two doubly linked chains, main and pending. Insert appends to either under the
 * lock, and SplicePending moves the whole pending chain behind the main one. The list owns its
 * nodes and frees both chains on destruction.
 */
#include "seq/src/SeqEventList.h"

#include <new>

SeqEventList::SeqEventList()
{
    if (!lock.Create())
        throw std::bad_alloc();
}

SeqEventList::~SeqEventList()
{
    FreeChain(head);
    FreeChain(pendingHead);
    lock.Destroy();
}

void SeqEventList::FreeChain(SeqEventNode* first) noexcept
{
    while (first != nullptr)
    {
        // Read before the node is freed, since its links are cleared first.
        SeqEventNode* next = first->next;
        first->prev = first->next = nullptr;
        FreeSeqEvent(first);
        first = next;
    }
}

void SeqEventList::Insert(SeqEventNode* node, bool toPending) noexcept
{
    if (node == nullptr)
        return;
    GP_Lock guard(lock);
    SeqEventNode*& first = toPending ? pendingHead : head;
    SeqEventNode*& last = toPending ? pendingTail : tail;
    node->prev = last;
    node->next = nullptr;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    if (toPending)
        pendingCount.fetch_add(1, std::memory_order_release);
    else
        ++count;
}

void SeqEventList::SplicePending() noexcept
{
    // An empty pending chain costs one atomic load and no lock.
    if (pendingCount.load(std::memory_order_acquire) == 0)
        return;
    GP_Lock guard(lock);
    // Only the joint is relinked, whatever the length: 5 main and 3 pending events become 8, in
    // insertion order.
    pendingHead->prev = tail;
    if (tail != nullptr)
        tail->next = pendingHead;
    else
        head = pendingHead;
    tail = pendingTail;
    count += pendingCount.load(std::memory_order_relaxed);
    pendingHead = pendingTail = nullptr;
    pendingCount.store(0, std::memory_order_release);
}

SeqEventNode* SeqEventList::EventAt(int32_t index) const
{
    if (index < 0)
        return nullptr;
    SeqEventNode* node = head;
    // An index at or past the end runs off the chain and gives null.
    for (int32_t i = 0; i < index && node != nullptr; ++i)
        node = node->next;
    return node;
}
