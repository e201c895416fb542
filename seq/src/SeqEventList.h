#pragma once

#include "gp/src/Common/GP_CriticalSection.h"
#include "seq/src/SeqEventPool.h"

#include <atomic>
#include <cstdint>

// A doubly linked list of event nodes that owns its nodes and returns them to
// the event pool when it goes. Nodes are appended to the main chain, or to a
// pending chain that the block step splices onto the main chain. The list's
// lock guards appending and splicing; walking takes no lock, so a list is
// only filled or emptied while no block step reads it.
class SeqEventList
{
public:
    // Throws std::bad_alloc when no lock can be made.
    SeqEventList();
    // Every node of both chains goes back to the pool.
    ~SeqEventList();
    SeqEventList(const SeqEventList&) = delete;
    SeqEventList& operator=(const SeqEventList&) = delete;

    // Appends an unlinked node to the end of the main chain, or of the
    // pending chain; the list owns it from now on. Control thread.
    void Insert(SeqEventNode* node, bool toPending = false) noexcept;
    // Moves the pending chain to the end of the main chain. Takes the lock
    // only when there is something to move. Audio thread.
    void SplicePending() noexcept;

    // The node at a main-chain index, walking from the head; null beyond the
    // end.
    SeqEventNode* EventAt(int32_t index) const;
    // Nodes in the main chain.
    int32_t Count() const { return count; }
    // Nodes in the pending chain.
    int32_t PendingCount() const { return pendingCount.load(std::memory_order_acquire); }
    SeqEventNode* Head() const { return head; }
    SeqEventNode* Tail() const { return tail; }

private:
    static void FreeChain(SeqEventNode* first) noexcept;

    SeqEventNode* head = nullptr;
    SeqEventNode* tail = nullptr;
    SeqEventNode* pendingHead = nullptr;
    SeqEventNode* pendingTail = nullptr;
    int32_t count = 0;
    // Written under the lock; read without it to learn whether a splice has
    // anything to do.
    std::atomic<int32_t> pendingCount{0};
    GP_CriticalSection lock;
};
